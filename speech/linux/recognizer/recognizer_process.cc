#include "speech/linux/recognizer/recognizer_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "speech/linux/recognizer/network_lockdown.h"
#include "speech/linux/recognizer/recognizer_wire.h"

namespace speech::linux_backend {
namespace {

// A forked process keeps only `keep` (moved to descriptor 3) of what it
// inherited: nothing it prints can reach the host's pipe or the terminal, a
// crash leaves no core file behind, and `deathSignal` (unless 0) ends it when
// the thread that forked it ends. Returns descriptor 3, or -1 when the forking process
// is already gone.
int isolate(pid_t parent, int deathSignal, int keep) {
  const int null = open("/dev/null", O_RDWR);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (null >= 0) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) (void)dup2(null, fd);
    if (null > STDERR_FILENO) (void)close(null);
  }
  rlimit noCore{0, 0};
  (void)setrlimit(RLIMIT_CORE, &noCore);
  (void)prctl(PR_SET_PDEATHSIG, deathSignal);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (getppid() != parent) return -1;          // it died before the death signal was set
  const int socket = keep == 3 ? 3 : dup2(keep, 3);
  if (socket != 3) return -1;
  (void)close_range(4, ~0U, 0);
  return socket;
}

// Sends what the engine hears to the listener, as it hears it.
class WireSink final : public TranscriptSink {
 public:
  explicit WireSink(int socket) : socket_(socket) {}
  void hypothesis(const std::string& text) override {
    (void)wire::send(socket_, wire::Kind::hypothesis, text);
  }
  void utterance(const std::string& text) override {
    (void)wire::send(socket_, wire::Kind::utterance, text);
  }

 private:
  int socket_;
};

// The engine's loader for the model, or why there is none.
std::variant<std::unique_ptr<DecodingEngine>, PlatformError> loadEngine(
    const wire::Load& load, std::span<const DecodingEngineRow> engines, TranscriptSink& sink) {
  for (const DecodingEngineRow& row : engines) {
    if (row.engine == load.model.engine) return row.load(load.model, load.style, sink);
  }
  return PlatformError{"This program has no speech engine \"" + load.model.engine + "\""};
}

// The whole life of a recognizer process: load the model, prove it, then
// decode until the listener ends the audio or goes away.
[[noreturn]] void recognize(int socket, const wire::Load& load,
                            std::span<const DecodingEngineRow> engines) {
  // Before the model's files are even opened: parsing them is what could go
  // wrong, and the only way out of this process is its connection.
  if (!lockDownNetwork()) _exit(1);
  WireSink sink(socket);
  auto loaded = loadEngine(load, engines, sink);
  if (auto* error = std::get_if<PlatformError>(&loaded)) {
    (void)wire::send(socket, wire::Kind::failed, error->localizedDescription);
    _exit(1);
  }
  DecodingEngine& engine = *std::get<std::unique_ptr<DecodingEngine>>(loaded);
  if (!wire::send(socket, wire::Kind::loaded, std::to_string(engine.sampleRate()))) _exit(0);
  auto fail = [&](const PlatformError& error) {
    (void)wire::send(socket, wire::Kind::failed, error.localizedDescription);
    _exit(1);
  };
  // _exit throughout: the parent's buffers and exit handlers are not ours.
  while (auto message = wire::receive(socket)) {
    if (message->kind == wire::Kind::audio) {
      if (auto error = engine.feed(wire::decodeAudio(message->payload))) fail(*error);
    } else if (message->kind == wire::Kind::end) {
      if (auto error = engine.finish()) fail(*error);
      (void)wire::send(socket, wire::Kind::finished);
      _exit(0);
    }
  }
  _exit(0);  // the listener is gone
}

// Forks a recognizer for the model on one end of a new connection; the other
// end is returned, with the child's pid. `deathSignal` as in isolate.
std::optional<std::pair<int, pid_t>> forkRecognizer(const wire::Load& load,
                                                    std::span<const DecodingEngineRow> engines,
                                                    int deathSignal) {
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) return std::nullopt;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    const int socket = isolate(parent, deathSignal, ends[1]);
    if (socket < 0) _exit(1);
    recognize(socket, load, engines);
  }
  (void)close(ends[1]);
  if (child < 0) {
    (void)close(ends[0]);
    return std::nullopt;
  }
  return std::pair{ends[0], child};
}

// One byte of data (a connection carries no empty messages) with room for
// one descriptor: what both ends of a handover write and read. It points
// into itself, so it is never copied.
struct DescriptorMessage {
  char byte = 1;
  iovec data{&byte, 1};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr header{};

  DescriptorMessage() {
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// Hands a descriptor to the other end of the socket.
bool sendDescriptor(int socket, int fd) {
  DescriptorMessage message;
  cmsghdr* header = CMSG_FIRSTHDR(&message.header);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  ssize_t sent = 0;
  do {
    sent = sendmsg(socket, &message.header, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == 1;
}

// The descriptor the other end handed over, or -1.
int receiveDescriptor(int socket) {
  DescriptorMessage message;
  ssize_t received = 0;
  do {
    received = recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  const cmsghdr* header = received == 1 ? CMSG_FIRSTHDR(&message.header) : nullptr;
  if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
    return -1;
  }
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
  return fd;
}

// The server answers each load message with the listener's end of a new
// recognizer, or with nothing (one byte, no descriptor) when none could be
// forked. It reaps nothing itself: its children are reaped as they end.
[[noreturn]] void serve(int socket, std::span<const DecodingEngineRow> engines) {
  (void)signal(SIGCHLD, SIG_IGN);
  while (auto message = wire::receive(socket)) {
    if (message->kind != wire::Kind::load) continue;
    const auto load = wire::decodeLoad(message->payload);
    // A recognizer ends by itself once the listener's end of its connection
    // closes; the death signal is for one stuck in a model's files. SIGTERM,
    // as for the server, so that a tool watching it can still report.
    const auto recognizer = load ? forkRecognizer(*load, engines, SIGTERM) : std::nullopt;
    const bool answered = recognizer ? sendDescriptor(socket, recognizer->first)
                                     : wire::send(socket, wire::Kind::gone);
    if (recognizer) (void)close(recognizer->first);
    if (!answered) break;
  }
  _exit(0);  // the listener is gone, or closed its end
}

// The listener's end of the connection to the server; -1 without one. One
// question at a time: the lock is held from request to answer. The engine
// table is set once, before any thread but the first exists.
struct Server {
  std::mutex mutex;
  int socket = -1;
  std::vector<DecodingEngineRow> engines;
};

Server& server() {
  static Server instance;
  return instance;
}

// A new recognizer's socket from the server; -1 when the server could not
// make one, nothing when the server is gone.
std::optional<int> askServer(const wire::Load& load) {
  Server& recognizers = server();
  const std::lock_guard lock(recognizers.mutex);
  if (recognizers.socket < 0) return std::nullopt;
  if (wire::send(recognizers.socket, wire::Kind::load, wire::encodeLoad(load))) {
    const int fd = receiveDescriptor(recognizers.socket);
    if (fd >= 0) return fd;
    // A reply without a descriptor means the fork failed; no reply at all
    // means the server is gone. Both leave the socket unusable to tell apart
    // cheaply, and a server that cannot fork is of no more use.
  }
  (void)close(recognizers.socket);
  recognizers.socket = -1;
  return std::nullopt;
}

}  // namespace

void startRecognizerServer(std::span<const DecodingEngineRow> engines) {
  Server& recognizers = server();
  const std::lock_guard lock(recognizers.mutex);
  if (recognizers.socket >= 0) return;
  recognizers.engines.assign(engines.begin(), engines.end());
  // Datagram-like packets keep each request whole without framing of our own.
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) return;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // SIGTERM rather than SIGKILL: the server has nothing to lose, and a
    // tool watching it (valgrind) may still write its report.
    const int socket = isolate(parent, SIGTERM, ends[1]);
    if (socket < 0) _exit(0);
    serve(socket, recognizers.engines);
  }
  (void)close(ends[1]);
  if (child < 0) {
    (void)close(ends[0]);
    return;
  }
  recognizers.socket = ends[0];
  // The server needs no reaping while we live; it ends with us.
}

std::unique_ptr<RecognizerConnection> RecognizerConnection::start(const ModelReference& model,
                                                                  TextStyle style) {
  const wire::Load load{model, style};
  if (auto fd = askServer(load)) {
    if (*fd < 0) return nullptr;
    return std::unique_ptr<RecognizerConnection>(new RecognizerConnection(*fd, -1));
  }
  // Without a server this process forks the recognizer itself, from a thread
  // that ends before the recognizer does: no death signal, then. The
  // recognizer still ends with us, since its connection closes.
  std::vector<DecodingEngineRow> engines;
  {
    const std::lock_guard lock(server().mutex);
    engines = server().engines;
  }
  auto forked = forkRecognizer(load, engines, 0);
  if (!forked) return nullptr;
  return std::unique_ptr<RecognizerConnection>(
      new RecognizerConnection(forked->first, forked->second));
}

RecognizerConnection::~RecognizerConnection() {
  // Closing our end ends the recognizer: its next read finds nobody there.
  (void)close(socket_);
  if (child_ > 0) {
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::variant<double, NotLoaded> RecognizerConnection::waitUntilLoaded() {
  auto message = wire::receive(socket_);
  if (message && message->kind == wire::Kind::failed) return NotLoaded{message->payload};
  if (!message || message->kind != wire::Kind::loaded) return NotLoaded{};
  try {
    return std::stod(message->payload);
  } catch (const std::exception&) {
    return NotLoaded{};
  }
}

std::variant<LoadedRecognizer, PlatformError> loadFirstSoundModel(
    const std::vector<ModelReference>& candidates, TextStyle style,
    const PlatformError& noneLoads) {
  for (const ModelReference& candidate : candidates) {
    auto connection = RecognizerConnection::start(candidate, style);
    if (!connection) continue;
    auto loaded = connection->waitUntilLoaded();
    if (const double* rate = std::get_if<double>(&loaded)) {
      return LoadedRecognizer{std::move(connection), *rate};
    }
  }
  return noneLoads;
}

}  // namespace speech::linux_backend
