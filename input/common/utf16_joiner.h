// UTF-16 chunks decoded into code points, with a surrogate pair that a chunk
// boundary cut in two joined again.
#pragma once

#include <span>
#include <string>

namespace input::common {

class Utf16Joiner {
 public:
  // The code points of `units`, prefixed by the pair completed from a high
  // surrogate that ended the previous chunk. A high surrogate at the end is
  // held back for the next chunk; any surrogate without its partner becomes
  // U+FFFD.
  std::u32string decode(std::span<const char16_t> units);

  // U+FFFD when a high surrogate is still held back (its partner never came),
  // else nothing; either way nothing is held afterwards.
  std::u32string flush();

 private:
  char16_t pendingHigh_ = 0;
};

}  // namespace input::common
