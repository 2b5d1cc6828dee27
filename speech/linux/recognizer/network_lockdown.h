// Keeping a process off the network for good.
#pragma once

namespace speech::linux_backend {

// From now on this process and its children can open no socket but AF_UNIX
// ones: a seccomp filter makes every other socket() fail with EACCES, and
// io_uring, which can open sockets without that call, is refused outright.
// A filter cannot be lifted, so this lasts until the process ends. False when
// the filter could not be installed.
bool lockDownNetwork();

}  // namespace speech::linux_backend
