/*
 * Talks to the hub over HTTP with libcurl, either for a small reply held in memory or for a file
 * that can be resumed. Each request resets the one curl handle, sets the shared options, and then
 * runs to its end in the calling thread while callbacks collect headers, store the body and watch
 * for silence. The handle, its error buffer and its watch are shared by all requests of a client,
 * so they must run one after another. Transport failures, HTTP statuses and local write errors are
 * reported in separate fields.
 */
#include "speech/models/hub_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;

namespace speech::models {

namespace {

// Ends a transfer that receives nothing for `timeout` seconds: the standard
// client's timeouts bound silence, not a whole transfer, and libcurl's own
// low-speed limit averages over a window, so a trickle never trips it.
struct SilenceWatch {
  long timeout = 10;
  // No real count is -1, so the first callback always records a change and starts the clock there.
  curl_off_t bytes = -1;
  std::chrono::steady_clock::time_point since;
  bool stalled = false;
};

// libcurl calls this regularly, even when no data moves, and aborts the transfer on a nonzero
// return. Any change in the count restarts the clock: with a timeout of 10, one byte every 9
// seconds keeps a transfer alive.
int onTransferInfo(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* watch = static_cast<SilenceWatch*>(user);
  auto now = std::chrono::steady_clock::now();
  if (received + sent != watch->bytes) {
    watch->bytes = received + sent;
    watch->since = now;
    return 0;
  }
  watch->stalled = now - watch->since > std::chrono::seconds(watch->timeout);
  return watch->stalled ? 1 : 0;
}

}  // namespace

// Owns the curl handle, so it cannot be copied: two copies would free it twice. The error buffer
// and the watch live beside it because libcurl keeps pointers to them between requests.
struct HubClient::Handle {
  CURL* curl = curl_easy_init();
  std::array<char, CURL_ERROR_SIZE> error{};
  SilenceWatch watch;
  ~Handle() { curl_easy_cleanup(curl); }
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

namespace {

// What the callbacks of one request share. It lives on the stack of the requesting method, which
// outlasts the transfer.
struct Transfer {
  HttpReply* reply = nullptr;
  std::FILE* file = nullptr;  // for a download
  std::uint64_t onDisk = 0;
  bool started = false;
  int writeError = 0;
  CURL* curl = nullptr;
  const ProgressCallback* progress = nullptr;
};

// Gets one header line at a time, without a terminating zero. Redirects bring several responses,
// and clearing at each status line keeps only the last one's headers. Names are lowered, so "ETag:
// x" is found under "etag"; a repeated name keeps its last value.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string line(data, size * count);
  if (line.starts_with("HTTP/")) transfer->reply->headers.clear();  // a new response
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    size_t first = value.find_first_not_of(" \t");
    size_t last = value.find_last_not_of(" \t\r\n");
    transfer->reply->headers[name] =
        first == std::string::npos ? "" : value.substr(first, last - first + 1);
  }
  return size * count;
}

// Writes a download's body; an error page goes to the reply's body instead.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  if (transfer->file == nullptr || (status != 200 && status != 206)) {
    // The limit of 16 MiB is tested before appending, so the last piece may pass it. Later pieces
    // are dropped but still reported as consumed, since a smaller count would make libcurl fail
    // the transfer.
    if (transfer->reply->body.size() < (1U << 24U)) transfer->reply->body.append(data, bytes);
    return bytes;
  }
  if (!transfer->started) {
    transfer->started = true;
    // The whole file, not the rest asked for: start it again.
    if (status == 200 && transfer->onDisk > 0) {
      // Buffered bytes must go out before the file is cut, or they would land in it afterwards.
      if (std::fflush(transfer->file) != 0 || ftruncate(fileno(transfer->file), 0) != 0 ||
          std::fseek(transfer->file, 0, SEEK_SET) != 0) {
        transfer->writeError = errno;
        return 0;
      }
      transfer->onDisk = 0;
    }
  }
  if (std::fwrite(data, 1, bytes, transfer->file) != bytes) {
    // A nonzero value is what marks a write failure, so EIO stands in when errno was not set.
    transfer->writeError = errno != 0 ? errno : EIO;
    return 0;
  }
  transfer->onDisk += bytes;
  // Counts the part from earlier runs too, so a resumed download does not report from zero.
  if (transfer->progress != nullptr && *transfer->progress) (*transfer->progress)(transfer->onDisk);
  return bytes;
}

// Failures before any connection exists. A timeout or a transfer broken midway does not count as
// unreachable.
bool unreachableCode(CURLcode code) {
  return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
         code == CURLE_COULDNT_RESOLVE_PROXY;
}

}  // namespace

// Keeps slashes and encodes the rest byte by byte: a space becomes "%20", "é" in UTF-8 becomes
// "%C3%A9". "?" and "%" are encoded too, so a path cannot begin a query and must not arrive
// already encoded.
std::string urlPath(const std::string& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || std::strchr("-._~/", c) != nullptr) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += hex[byte >> 4U];
      encoded += hex[byte & 15U];
    }
  }
  return encoded;
}

HubClient::HubClient(HubSettings settings)
    : settings_(std::move(settings)), handle_(std::make_unique<Handle>()) {}

HubClient::~HubClient() = default;

namespace {

// The options every request shares.
void setCommon(CURL* curl, const HubSettings& settings, char* errorBuffer, SilenceWatch& watch,
               long timeout) {
  // Drops the options of the previous request, such as its range or its pointers to a finished
  // Transfer, but keeps open connections for reuse.
  curl_easy_reset(curl);
  watch = SilenceWatch{timeout, -1, std::chrono::steady_clock::now(), false};
  // Without this libcurl never calls the progress function, and silence would go unnoticed.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
  const char* protocols = settings.plainHttp ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects obey the same list, so an https request cannot be led to plain http unless the
  // settings allow it.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "tuvane-models/0.1.0");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Bearer credentials, unlike a header of our own, are not sent on to
  // another host that a redirect names (CURLOPT_UNRESTRICTED_AUTH stays off).
  if (settings.token) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
    curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, settings.token->c_str());
  }
}

std::string describe(CURLcode code, const char* errorBuffer, const SilenceWatch& watch) {
  // libcurl would only say that a callback aborted the transfer; the watch knows why.
  if (code == CURLE_ABORTED_BY_CALLBACK && watch.stalled) {
    return "nothing received for " + std::to_string(watch.timeout) + " s";
  }
  return errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(code);
}

}  // namespace

HttpReply HubClient::get(const std::string& path) { return request(path, true); }

HttpReply HubClient::head(const std::string& path) { return request(path, false); }

HttpReply HubClient::request(const std::string& path, bool withBody) {
  HttpReply reply;
  // With no file set, onBody puts the body of any status into the reply.
  Transfer transfer{&reply, nullptr, 0, false, 0, handle_->curl, nullptr};
  handle_->error[0] = '\0';
  CURL* curl = handle_->curl;
  setCommon(curl, settings_, handle_->error.data(), handle_->watch, settings_.metadataTimeout);
  std::string url = settings_.endpoint + urlPath(path);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  if (withBody) {
    // Only a GET follows redirects. A HEAD returns the redirect itself, with its own status and
    // headers.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  } else {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // The size of a compressed answer would not be the file's.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
  }
  CURLcode code = curl_easy_perform(curl);
  // An HTTP error such as 404 is still CURLE_OK here and shows only in the status.
  if (code != CURLE_OK) {
    reply.transportError = describe(code, handle_->error.data(), handle_->watch);
    reply.unreachable = unreachableCode(code);
    return reply;
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

DownloadReply HubClient::download(const std::string& path, const fs::path& file,
                                  const ProgressCallback& progress) {
  DownloadReply result;
  // Append mode creates a missing file and keeps what an earlier run left, whose size then decides
  // where to resume.
  std::FILE* out = std::fopen(file.c_str(), "ab");
  if (out == nullptr) {
    result.writeError = errno;
    return result;
  }
  std::error_code error;
  std::uint64_t onDisk = fs::file_size(file, error);
  HttpReply reply;
  std::string range;
  Transfer transfer{&reply, out, error ? 0 : onDisk, false, 0, handle_->curl, &progress};
  handle_->error[0] = '\0';
  CURL* curl = handle_->curl;
  setCommon(curl, settings_, handle_->error.data(), handle_->watch, settings_.downloadTimeout);
  std::string url = settings_.endpoint + urlPath(path);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // With 1000 bytes on disk the range is "1000-", which asks for everything after them. An empty
  // file asks for the whole without a range.
  if (transfer.onDisk > 0) {
    // CURLOPT_RANGE rather than a resume offset: a server that ignores the
    // range and sends the whole file is taken as it is, not as an error.
    range = std::to_string(transfer.onDisk) + "-";
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  }
  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
  // Closing writes out what is still buffered, so a full disk may show only now. An earlier write
  // error is kept, as it came first.
  if (std::fclose(out) != 0 && transfer.writeError == 0) transfer.writeError = errno;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  result.writeError = transfer.writeError;
  // A failed write also makes libcurl return an error; it is reported as a write error only, not
  // as trouble with the network.
  if (code != CURLE_OK && result.writeError == 0) {
    result.transportError = describe(code, handle_->error.data(), handle_->watch);
    result.unreachable = unreachableCode(code);
  }
  return result;
}

}  // namespace speech::models
