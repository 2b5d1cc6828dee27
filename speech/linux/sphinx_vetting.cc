#include "speech/linux/sphinx_vetting.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>

namespace speech::linux_backend {
namespace {

// Loading runs below the listener's own work: on a busy machine the
// microphone and the ready line come first.
constexpr int vettingNiceness = 10;

// Nothing this process prints can reach the host's pipe or the terminal, a
// crash leaves no core file behind, and `deathSignal` ends the process when
// the thread that forked it ends. False when that thread's process is
// already gone.
bool isolate(pid_t parent, int deathSignal) {
  const int null = open("/dev/null", O_RDWR);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (null >= 0) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) (void)dup2(null, fd);
    if (null > STDERR_FILENO) (void)close(null);
  }
  rlimit noCore{0, 0};
  (void)setrlimit(RLIMIT_CORE, &noCore);
  (void)prctl(PR_SET_PDEATHSIG, deathSignal);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  return getppid() == parent;                  // else it died before the death signal was set
}

// Loads the model in a child of this process; true when the child exited 0.
bool loadsInForkedChild(const SphinxModel& model) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!isolate(parent, SIGKILL)) _exit(1);
    auto loaded = SphinxDecoder::load(model);
    auto* decoder = std::get_if<std::unique_ptr<SphinxDecoder>>(&loaded);
    // _exit: the parent's buffers and exit handlers are not the child's to run.
    _exit(decoder != nullptr && (*decoder)->pronouncesItsWords() ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The files a model is made of, in the order a request names them.
template <typename Model>
auto modelPaths(Model& model) {
  return std::array{&model.acousticModel, &model.languageModel, &model.dictionary};
}

// A request names the model's paths, each ended by a NUL (no path holds
// one); the answer is one byte, 1 when the model loads.
std::string encode(const SphinxModel& model) {
  std::string request;
  for (const std::filesystem::path* path : modelPaths(model)) {
    request += path->string();
    request += '\0';
  }
  return request;
}

bool decode(const std::string& request, SphinxModel& model) {
  std::size_t start = 0;
  for (std::filesystem::path* path : modelPaths(model)) {
    const std::size_t end = request.find('\0', start);
    if (end == std::string::npos) return false;
    *path = request.substr(start, end - start);
    start = end + 1;
  }
  return start == request.size();
}

// A socket call, made again when a signal interrupted it.
template <typename Call>
ssize_t uninterrupted(Call call) {
  ssize_t result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Room for three paths of PATH_MAX bytes each, with space to spare.
constexpr std::size_t maxRequest = std::size_t{64} * 1024;

[[noreturn]] void serve(int socket) {
  for (;;) {
    std::string request(maxRequest, '\0');
    const ssize_t size =
        uninterrupted([&] { return recv(socket, request.data(), request.size(), 0); });
    if (size <= 0) _exit(0);  // the listener is gone, or closed its end
    request.resize(static_cast<std::size_t>(size));
    SphinxModel model;
    const char loads = decode(request, model) && loadsInForkedChild(model) ? 1 : 0;
    if (uninterrupted([&] { return send(socket, &loads, 1, MSG_NOSIGNAL); }) != 1) _exit(0);
  }
}

// The server's verdict on the model; nothing when the server is gone.
std::optional<bool> askServer(int socket, const SphinxModel& model) {
  const std::string request = encode(model);
  if (uninterrupted([&] { return send(socket, request.data(), request.size(), MSG_NOSIGNAL); }) !=
      static_cast<ssize_t>(request.size())) {
    return std::nullopt;
  }
  char loads = 0;
  if (uninterrupted([&] { return recv(socket, &loads, 1, 0); }) != 1) return std::nullopt;
  return loads == 1;
}

// The listener's end of the connection to the vetting server; -1 without one.
// One question at a time: the lock is held from request to answer.
struct VettingServer {
  std::mutex mutex;
  int socket = -1;
};

VettingServer& server() {
  static VettingServer instance;
  return instance;
}

}  // namespace

void startModelVetting() {
  VettingServer& vetting = server();
  const std::lock_guard lock(vetting.mutex);
  if (vetting.socket >= 0) return;
  // Datagram-like packets keep each request whole without framing of our own.
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) return;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    (void)close(ends[0]);
    (void)close(ends[1]);
    return;
  }
  if (child == 0) {
    // SIGTERM rather than SIGKILL: the server has nothing to lose, and a
    // tool watching it (valgrind) may still write its report.
    if (!isolate(parent, SIGTERM)) _exit(0);
    (void)setpriority(PRIO_PROCESS, 0, vettingNiceness);
    // Keep nothing else the host handed us open: our end of the connection
    // moves to descriptor 3 and everything above it closes.
    const int socket = ends[1] == 3 ? 3 : dup2(ends[1], 3);
    if (socket != 3) _exit(0);
    (void)close_range(4, ~0U, 0);
    serve(socket);
  }
  (void)close(ends[1]);
  vetting.socket = ends[0];
  // The server needs no reaping while we live; it ends with us.
}

bool modelLoadsInChild(const SphinxModel& model) {
  VettingServer& vetting = server();
  {
    const std::lock_guard lock(vetting.mutex);
    if (vetting.socket >= 0) {
      if (auto loads = askServer(vetting.socket, model)) return *loads;
      // The server died: from now on this process forks the children itself.
      (void)close(vetting.socket);
      vetting.socket = -1;
    }
  }
  return loadsInForkedChild(model);
}

std::variant<std::unique_ptr<SphinxDecoder>, PlatformError> loadFirstSoundModel(
    const std::vector<SphinxModel>& candidates) {
  for (const SphinxModel& candidate : candidates) {
    if (!modelLoadsInChild(candidate)) continue;
    auto loaded = SphinxDecoder::load(candidate);
    if (std::holds_alternative<std::unique_ptr<SphinxDecoder>>(loaded)) return loaded;
  }
  std::string locale =
      candidates.empty() ? std::string("this locale") : candidates.front().locale.identifier;
  return PlatformError{"PocketSphinx: no installed model for " + locale + " loads"};
}

}  // namespace speech::linux_backend
