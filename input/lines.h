// Reading the command stream: lines of any length, as UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace input {

// Reads lines from a C stream it does not own. Lines have no length limit;
// reading one costs time linear in its length.
class LineReader {
 public:
  explicit LineReader(std::FILE* stream);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its terminator (a line feed, and a carriage return
  // directly before it), with ill-formed UTF-8 repaired to U+FFFD; none at
  // the end of input. A last line without a line feed is still a line. The
  // text stays valid until the next call.
  std::optional<std::string_view> next();

 private:
  std::FILE* stream;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  // Only a line that needed repair is copied, into here.
  std::string repaired;
};

}  // namespace input
