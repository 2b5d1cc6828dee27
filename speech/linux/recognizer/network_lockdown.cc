#include "speech/linux/recognizer/network_lockdown.h"

#include <seccomp.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

namespace speech::linux_backend {

bool lockDownNetwork() {
  using Filter = std::unique_ptr<void, decltype(&seccomp_release)>;
  // Everything not named below stays allowed: the point is the network, and
  // a list of what decoding needs would break with the next libc.
  const Filter filter(seccomp_init(SCMP_ACT_ALLOW), &seccomp_release);
  if (!filter) return false;
  const bool built =
      seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1,
                       SCMP_A0(SCMP_CMP_NE, AF_UNIX)) == 0 &&
      seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(io_uring_setup), 0) == 0;
  // The filter also asks the kernel for no_new_privs, so that no program
  // this process could run gains privileges the filter would not bind.
  return built && seccomp_load(filter.get()) == 0;
}

}  // namespace speech::linux_backend
