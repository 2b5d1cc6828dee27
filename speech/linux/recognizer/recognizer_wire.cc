/*
 * Frames each message as one packet, its kind byte first, so the reader needs no length field and
 * no reassembly. All sending goes through send, which sendAudio calls once per chunk; receive
 * splits a packet back into kind and payload, and decodeLoad or decodeAudio unpacks the payload.
 */
#include "speech/linux/recognizer/recognizer_wire.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace speech::linux_backend::wire {
namespace {

// A socket call, made again when a signal interrupted it.
template <typename Call>
ssize_t uninterrupted(Call call) {
  ssize_t result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// The next field of a payload, ended by a NUL; nothing when no NUL ends it.
std::optional<std::string> nextField(std::string_view payload, std::size_t& start) {
  // start moves past the NUL only on success: in "engine\0en-US\0" it goes from 0 to 7 to 13, and
  // a third call finds nothing and leaves it at 13.
  const std::size_t end = payload.find('\0', start);
  if (end == std::string_view::npos) return std::nullopt;
  std::string field(payload.substr(start, end - start));
  start = end + 1;
  return field;
}

}  // namespace

bool send(int socket, Kind kind, std::string_view payload) {
  // A transcript longer than a message is cut: it can only come from minutes
  // of speech without a pause, and the words after 64 KiB are lost rather
  // than the connection.
  payload = payload.substr(0, maxMessage - 1);
  std::string message(1, static_cast<char>(kind));
  message.append(payload);
  return uninterrupted([&] {
           // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default
           // kills the process, instead of returning an error.
           return ::send(socket, message.data(), message.size(), MSG_NOSIGNAL);
         }) == static_cast<ssize_t>(message.size());
}

bool sendAudio(int socket, std::span<const std::int16_t> samples) {
  // 10000 samples go out as 4096, 4096 and 1808; an empty span sends nothing and succeeds.
  for (std::size_t start = 0; start < samples.size(); start += maxAudioSamples) {
    const std::span<const std::int16_t> part =
        samples.subspan(start, std::min(maxAudioSamples, samples.size() - start));
    std::string payload(part.size_bytes(), '\0');
    std::memcpy(payload.data(), part.data(), part.size_bytes());
    if (!send(socket, Kind::audio, payload)) return false;
  }
  return true;
}

std::optional<Message> receive(int socket) {
  std::string buffer(maxMessage, '\0');
  const ssize_t size = uninterrupted([&] { return recv(socket, buffer.data(), buffer.size(), 0); });
  // Zero means the peer closed, as send writes at least the kind byte. The check also keeps size -
  // 1 below from wrapping.
  if (size <= 0) return std::nullopt;
  return Message{static_cast<Kind>(buffer[0]),
                 buffer.substr(1, static_cast<std::size_t>(size) - 1)};
}

std::string encodeLoad(const Load& load) {
  std::string payload;
  for (const std::string& field :
       {load.model.engine, load.model.language, std::string(load.style.punctuate ? "p" : "-")}) {
    payload += field;
    payload += '\0';
  }
  for (const std::filesystem::path& file : load.model.files) {
    payload += file.string();
    payload += '\0';
  }
  return payload;
}

std::optional<Load> decodeLoad(std::string_view payload) {
  std::size_t start = 0;
  auto engine = nextField(payload, start);
  auto language = nextField(payload, start);
  auto style = nextField(payload, start);
  if (!engine || engine->empty() || !language || !style || (*style != "p" && *style != "-")) {
    return std::nullopt;
  }
  Load load{{*engine, {}, *language}, {*style == "p"}};
  // A load without files ends right after its style, so the loop may not run at all.
  while (start < payload.size()) {
    auto file = nextField(payload, start);
    if (!file) return std::nullopt;
    load.model.files.emplace_back(*file);
  }
  return load;
}

std::vector<std::int16_t> decodeAudio(std::string_view payload) {
  // The division drops an odd trailing byte: 5 bytes give 2 samples.
  std::vector<std::int16_t> samples(payload.size() / sizeof(std::int16_t));
  std::memcpy(samples.data(), payload.data(), samples.size() * sizeof(std::int16_t));
  return samples;
}

}  // namespace speech::linux_backend::wire
