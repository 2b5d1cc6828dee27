// A program a test starts, feeds and reads as the host would: the one way
// every C++ test launches a child (the process tests over the test backends
// and the end-to-end tests alike).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct ChildOptions {
  // Entries NAME=VALUE are set, "NAME" alone removes NAME.
  std::vector<std::string> environment;
  // Whether the child starts from this process's environment or an empty one.
  bool inheritEnvironment = true;
  // Standard error on a pipe of its own (readErrors) instead of joined with
  // standard output.
  bool separateErrors = false;
};

class ChildProcess {
 public:
  // Starts argv[0] (a path, or a name looked up in PATH) with pipes on its
  // standard streams.
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
  // Kills the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `bytes` to standard input, reading what the child writes
  // meanwhile so that neither side can block the other; false when the child
  // stopped reading first.
  bool write(std::string_view bytes);
  void closeInput();
  // The next output line without its line feed, or none at end of output or
  // when none came within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Everything the child writes until it closes its output.
  std::string readToEnd(std::chrono::milliseconds timeout);
  // Everything on the separate standard error until the child closes it.
  std::string readErrors(std::chrono::milliseconds timeout);
  // Whether the child still runs (one that has ended is reaped here, and its
  // status kept for wait).
  bool running();
  // The exit status (128 + the signal's number for a child a signal ended),
  // or none when the child did not exit within `timeout`; it is then killed.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  struct Stream {
    int fd = -1;
    std::string buffered;
  };
  // Reads what is there on the output streams, waiting at most `timeout`
  // for the first bytes; false when nothing came.
  bool fill(std::chrono::milliseconds timeout);
  // What `stream` holds once the child closes it, or when `timeout` is up.
  std::string drain(Stream& stream, std::chrono::milliseconds timeout);
  static void closeStream(int& fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  int input_ = -1;
  Stream output_;
  Stream errors_;
};

}  // namespace support
