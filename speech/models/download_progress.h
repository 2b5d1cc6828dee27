// The progress of a model's download: a bar rewritten in place on a
// terminal, a line every few seconds in a log.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace speech::models {

// Reports the bytes of one model as they arrive, on `out` (standard error).
class DownloadProgress {
 public:
  DownloadProgress(std::FILE* out, std::string name, std::uint64_t totalBytes);

  // Bytes of the model on disk so far; reported when it is time to.
  void update(std::uint64_t bytesDone);

  // Ends the bar's line on a terminal.
  void finish();

 private:
  std::FILE* out_;
  std::string name_;
  std::uint64_t total_;
  bool terminal_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastShown_;
  bool shown_ = false;
  bool finished_ = false;  // the 100% is shown
};

// A size in the units a person reads: "151 MB", "3.1 MB", "1.9 kB".
std::string readableSize(std::uint64_t bytes);

}  // namespace speech::models
