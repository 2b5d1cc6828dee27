#include "input/lines.h"

#include <sys/types.h>

#include <cstdlib>

#include "input/unicode.h"

namespace input {

LineReader::LineReader(std::FILE* stream) : stream(stream) {}

// getline allocates with malloc, so its buffer goes back with free.
LineReader::~LineReader() { std::free(buffer); }  // NOLINT(cppcoreguidelines-no-malloc)

std::optional<std::string_view> LineReader::next() {
  // POSIX getline grows one buffer geometrically and keeps it between lines,
  // so a line of any length is read in linear time.
  const ssize_t length = getline(&buffer, &capacity, stream);
  if (length < 0) return std::nullopt;
  auto size = static_cast<std::size_t>(length);
  if (size > 0 && buffer[size - 1] == '\n') {
    --size;
    if (size > 0 && buffer[size - 1] == '\r') --size;
  }
  const std::string_view line(buffer, size);
  if (unicode::isWellFormedUtf8(line)) return line;
  repaired = unicode::repairUtf8(std::string(line));
  return repaired;
}

}  // namespace input
