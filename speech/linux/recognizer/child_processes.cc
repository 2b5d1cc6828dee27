/*
 * Reads the kernel's text files under /proc and parses them, polling where a number of children
 * has to settle.
 */
#include "speech/linux/recognizer/child_processes.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace speech::linux_backend {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<pid_t> childrenOf(pid_t process) {
  const std::string id = std::to_string(process);
  std::istringstream list(readFile("/proc/" + id + "/task/" + id + "/children"));
  std::vector<pid_t> children;
  // Extraction fails at the end of the text, so "41 57 " gives {41, 57} and an unreadable list
  // gives no children.
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

std::string statusField(pid_t process, const std::string& name) {
  std::istringstream status(readFile("/proc/" + std::to_string(process) + "/status"));
  for (std::string line; std::getline(status, line);) {
    // The colon keeps "Seccomp" from matching "Seccomp_filters:". For "Seccomp:\t2" the search
    // starts at index 8, just past the colon, skips the tab and returns "2".
    if (line.rfind(name + ":", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return "";
}

// Running out of time is not reported: a caller has to compare the result's size with count.
std::vector<pid_t> settledChildren(pid_t process, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<pid_t> children = childrenOf(process);
  while (children.size() != count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    children = childrenOf(process);
  }
  return children;
}

}  // namespace speech::linux_backend
