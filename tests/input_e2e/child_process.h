// A program the end-to-end tests start, feed and read, as the host would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with pipes on its standard input and on its
  // standard output and error together; `environment` entries NAME=VALUE
  // are added, and "NAME" alone removes NAME.
  ChildProcess(const std::vector<std::string>& argv,
               const std::vector<std::string>& environment = {});
  // Kills the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write(std::string_view bytes);
  void closeInput();
  // The next output line without its line feed, or none at end of output or
  // when none came within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Everything the child writes until it closes its output.
  std::string readToEnd(std::chrono::milliseconds timeout);
  // The exit status, or -1 when the child did not exit within `timeout`
  // (it is then killed) or ended by a signal.
  int wait(std::chrono::milliseconds timeout);

 private:
  bool fill(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
};

}  // namespace e2e
