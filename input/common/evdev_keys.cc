#include "input/common/evdev_keys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace input::common {
namespace {

// Pairs of (virtual key code, Linux evdev code) from <linux/input-event-codes.h>.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 73> kVirtualToEvdev{{
    {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},    {7, 45},
    {8, 46},    {9, 47},    {11, 48},   {12, 16},   {13, 17},   {14, 18},   {15, 19},   {16, 21},
    {17, 20},   {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},    {23, 6},    {24, 13},
    {25, 10},   {26, 8},    {27, 12},   {28, 9},    {29, 11},   {30, 27},   {31, 24},   {32, 22},
    {33, 26},   {34, 23},   {35, 25},   {37, 38},   {38, 36},   {39, 40},   {40, 37},   {41, 39},
    {42, 43},   {43, 51},   {44, 53},   {45, 49},   {46, 50},   {47, 52},   {50, 41},   {36, 28},
    {48, 15},   {49, 57},   {51, 14},   {53, 1},    {117, 111}, {115, 102}, {119, 107}, {116, 104},
    {121, 109}, {123, 105}, {124, 106}, {125, 108}, {126, 103}, {122, 59},  {120, 60},  {99, 61},
    {118, 62},  {96, 63},   {97, 64},   {98, 65},   {100, 66},  {101, 67},  {109, 68},  {103, 87},
    {111, 88},
}};

// The named keys of <linux/input-event-codes.h> beyond the writing keys, as
// inclusive ranges: what receivers act on or report by name.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 15> kNamedKeys{{
    {0, 88},        // Escape to F12: editing, modifiers, F1-F12, the keypad, locks
    {90, 111},      // input method keys, keypad Enter, right Control and Alt, Home to Delete
    {113, 123},     // volume, Power, keypad = and comma, Pause, Scale, Hangeul, Hanja
    {125, 140},     // Meta, Compose, Stop to Calc (Undo, Copy, Paste, Find, Help, ...)
    {142, 145},     // Sleep, Wakeup, File, Send file
    {147, 159},     // Xfer to Forward (browser and launcher keys)
    {161, 169},     // Eject, media keys
    {171, 174},     // Config, Homepage, Refresh, Exit
    {177, 208},     // scroll, keypad parentheses, New, Redo, F13-F24, media keys
    {210, 210},     // Print
    {212, 213},     // Camera, Sound
    {215, 221},     // Email, Chat, Search, Connect, Finance, Sport, Shop
    {223, 239},     // Cancel, brightness, media, keyboard lights, Send, Reply, Save
    {241, 255},     // video and display keys, Wireless, Rfkill, Mic mute
    {256, 0xFFFF},  // buttons and beyond: not keys at all
}};

}  // namespace

bool isWritingKey(std::uint16_t evdevCode) {
  return (evdevCode >= 2 && evdevCode <= 13) || (evdevCode >= 16 && evdevCode <= 27) ||
         (evdevCode >= 30 && evdevCode <= 41) || (evdevCode >= 43 && evdevCode <= 53) ||
         evdevCode == 86 || evdevCode == 89 || evdevCode == 124;
}

bool mayCarryCharacters(std::uint16_t evdevCode) {
  if (isWritingKey(evdevCode)) {
    return true;
  }
  return std::none_of(kNamedKeys.begin(), kNamedKeys.end(), [evdevCode](const auto& range) {
    return evdevCode >= range.first && evdevCode <= range.second;
  });
}

std::optional<std::uint16_t> evdevKeyCode(std::uint16_t virtualKey) {
  for (const auto& [virtualCode, evdevCode] : kVirtualToEvdev) {
    if (virtualCode == virtualKey) {
      return evdevCode;
    }
  }
  return std::nullopt;
}

std::uint32_t evdevButton(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return kEvdevButtonRight;
    case MouseButton::Center:
      return kEvdevButtonMiddle;
    default:
      return kEvdevButtonLeft;
  }
}

}  // namespace input::common
