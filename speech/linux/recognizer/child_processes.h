// What the kernel says of a process's children, for the tests of the
// recognizer process and of each engine's recognizers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace speech::linux_backend {

// A whole file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The children of a process's main thread, as the kernel lists them.
std::vector<pid_t> childrenOf(pid_t process);

// The value of one line of /proc/PID/status ("Seccomp", say); empty when the
// line or the process is not there.
std::string statusField(pid_t process, const std::string& name);

// The children of the process once their count is `count`, or as they are
// after 20 s: a recognizer whose connection closed ends soon after, not at once.
std::vector<pid_t> settledChildren(pid_t process, std::size_t count);

}  // namespace speech::linux_backend
