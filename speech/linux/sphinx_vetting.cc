#include "speech/linux/sphinx_vetting.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace speech::linux_backend {
namespace {

// In the child: nothing it prints can reach the host's pipe or the terminal,
// and a crash leaves no core file behind.
void isolateChild() {
  const int null = open("/dev/null", O_RDWR);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (null >= 0) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) (void)dup2(null, fd);
  }
  rlimit noCore{0, 0};
  (void)setrlimit(RLIMIT_CORE, &noCore);
  // A listener killed while the child loads must not leave it behind.
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);  // NOLINT(cppcoreguidelines-pro-type-vararg)
}

}  // namespace

bool modelLoadsInChild(const SphinxModel& model) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    isolateChild();
    if (getppid() != parent) _exit(1);  // the parent died before the death signal was set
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
