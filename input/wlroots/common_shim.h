// Stand-in for the shared Linux helpers until they move out of input/x11.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/event_services.h"
#include "input/x11/x11_physical_keys.h"
#include "input/x11/x11_pixels.h"
#include "input/x11/x11_utf16.h"

namespace input::common {

inline constexpr std::uint16_t kEvdevLeftShift = 42;
inline constexpr std::uint16_t kEvdevLeftControl = 29;
inline constexpr std::uint16_t kEvdevLeftAlt = 56;
inline constexpr std::uint16_t kEvdevLeftMeta = 125;
inline constexpr std::uint32_t kEvdevButtonLeft = 0x110;
inline constexpr std::uint32_t kEvdevButtonRight = 0x111;
inline constexpr std::uint32_t kEvdevButtonMiddle = 0x112;

inline std::optional<std::uint16_t> evdevKeyCode(std::uint16_t virtualKey) {
  const auto x = x11::physicalKeyCode(virtualKey);
  if (!x) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*x - 8);
}

inline std::uint32_t evdevButton(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return kEvdevButtonRight;
    case MouseButton::Center:
      return kEvdevButtonMiddle;
    default:
      return kEvdevButtonLeft;
  }
}

using x11::Pixel;
using x11::pixelInside;
using x11::Utf16Joiner;

struct Notches {
  int vertical = 0;
  int horizontal = 0;
};

class WheelAccumulator {
 public:
  Notches notchesFor(std::int32_t vertical, std::int32_t horizontal) {
    vertical_ += vertical;
    horizontal_ += horizontal;
    Notches n{static_cast<int>(vertical_ / 53), static_cast<int>(horizontal_ / 53)};
    vertical_ -= std::int64_t{n.vertical} * 53;
    horizontal_ -= std::int64_t{n.horizontal} * 53;
    return n;
  }

 private:
  std::int64_t vertical_ = 0;
  std::int64_t horizontal_ = 0;
};

class HeldButtons {
 public:
  void press(MouseButton b) {
    std::erase(held_, b);
    held_.push_back(b);
  }
  std::vector<MouseButton> release(MouseButton b) {
    std::vector<MouseButton> out;
    if (std::erase(held_, b) > 0) {
      out.push_back(b);
    }
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
    return out;
  }
  std::vector<MouseButton> releaseAll() {
    std::vector<MouseButton> out = held_;
    held_.clear();
    return out;
  }

 private:
  std::vector<MouseButton> held_;
};

}  // namespace input::common
