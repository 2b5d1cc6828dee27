#include "input/wlroots/wlroots_pointer.h"

#include <wayland-client.h>

#include <chrono>

#include "input/common/pixels.h"
#include "input/wlroots/wlroots_connection.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace input::wlroots {

VirtualPointer::VirtualPointer(Connection& connection) : connection_(connection) { follow(); }

VirtualPointer::~VirtualPointer() {
  if (pointer_ != nullptr) {
    zwlr_virtual_pointer_v1_destroy(pointer_);
  }
}

std::uint32_t VirtualPointer::now() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void VirtualPointer::follow() {
  connection_.poll();
  const Output* main = connection_.mainOutput();
  wl_output* output = main != nullptr ? main->output : nullptr;
  if (pointer_ != nullptr && output == boundTo_) {
    return;
  }
  zwlr_virtual_pointer_v1* replacement = nullptr;
  if (output != nullptr && connection_.pointerManagerVersion() >= 2) {
    replacement = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
        connection_.pointerManager(), connection_.seat(), output);
  } else {
    replacement = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
        connection_.pointerManager(), connection_.seat());
  }
  // The new pointer exists before the old one goes, so the seat never loses
  // its pointer and receivers keep theirs.
  if (pointer_ != nullptr) {
    zwlr_virtual_pointer_v1_destroy(pointer_);
  }
  pointer_ = replacement;
  boundTo_ = output;
}

Rect VirtualPointer::bounds() {
  follow();
  const Output* main = connection_.mainOutput();
  if (main == nullptr) {
    return Rect{};
  }
  return Rect{0, 0, static_cast<double>(main->width), static_cast<double>(main->height)};
}

void VirtualPointer::moveTo(Point point) {
  const Rect rect = bounds();
  if (rect.width <= 0 || rect.height <= 0) {
    return;
  }
  // The compositor places x / extent of the output's width: with the
  // width as extent, the pointer lands on exactly that pixel.
  const common::Pixel pixel = common::pixelInside(point, rect);
  zwlr_virtual_pointer_v1_motion_absolute(
      pointer_, now(), static_cast<std::uint32_t>(pixel.x), static_cast<std::uint32_t>(pixel.y),
      static_cast<std::uint32_t>(rect.width), static_cast<std::uint32_t>(rect.height));
  zwlr_virtual_pointer_v1_frame(pointer_);
}

void VirtualPointer::button(std::uint32_t code, bool down) {
  zwlr_virtual_pointer_v1_button(
      pointer_, now(), code,
      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
}

namespace {

void scroll(zwlr_virtual_pointer_v1* pointer, std::uint32_t time, std::uint32_t axis,
            std::int32_t pixels, int notches) {
  if (pixels == 0) {
    return;
  }
  // Wayland's axes grow downward and rightward, the host's upward and
  // leftward.
  const wl_fixed_t value = wl_fixed_from_int(-pixels);
  if (notches != 0) {
    zwlr_virtual_pointer_v1_axis_discrete(pointer, time, axis, value, -notches);
  } else {
    zwlr_virtual_pointer_v1_axis(pointer, time, axis, value);
  }
}

}  // namespace

void VirtualPointer::wheel(std::int32_t vertical, std::int32_t horizontal, int verticalNotches,
                           int horizontalNotches) {
  if (vertical == 0 && horizontal == 0) {
    return;
  }
  follow();
  const std::uint32_t time = now();
  zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
  scroll(pointer_, time, WL_POINTER_AXIS_VERTICAL_SCROLL, vertical, verticalNotches);
  scroll(pointer_, time, WL_POINTER_AXIS_HORIZONTAL_SCROLL, horizontal, horizontalNotches);
  zwlr_virtual_pointer_v1_frame(pointer_);
}

}  // namespace input::wlroots
