// One string from several pieces, sized once.
//
// The fakes and tests build their log lines with this instead of
// `"literal" + std::to_string(n)`: GCC 12 inlines operator+(const char*,
// std::string&&) into an insert at position 0 and, in optimised builds, warns
// (-Wrestrict) about a memcpy overlap that cannot happen. Appending to a
// string that already has the room never takes that path.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace fakes {

// The pieces in order; temporaries passed in live until the call returns.
inline std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string joined;
  joined.reserve(size);
  for (const std::string_view piece : pieces) joined.append(piece);
  return joined;
}

}  // namespace fakes
