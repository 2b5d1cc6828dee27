#include "input/common/utf16_joiner.h"

namespace input::common {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

char32_t joined(char16_t high, char16_t low) {
  return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
         (static_cast<char32_t>(low) - 0xDC00);
}

}  // namespace

std::u32string Utf16Joiner::decode(std::span<const char16_t> units) {
  std::u32string out;
  for (char16_t unit : units) {
    if (pendingHigh_ != 0) {
      const char16_t high = pendingHigh_;
      pendingHigh_ = 0;
      if (isLow(unit)) {
        out.push_back(joined(high, unit));
        continue;
      }
      out.push_back(kReplacement);
    }
    if (isHigh(unit)) {
      pendingHigh_ = unit;
    } else if (isLow(unit)) {
      out.push_back(kReplacement);
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

std::u32string Utf16Joiner::flush() {
  std::u32string out;
  if (pendingHigh_ != 0) {
    out.push_back(kReplacement);
    pendingHigh_ = 0;
  }
  return out;
}

}  // namespace input::common
