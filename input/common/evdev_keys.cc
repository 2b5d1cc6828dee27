#include "input/common/evdev_keys.h"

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

}  // namespace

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
