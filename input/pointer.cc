#include "input/pointer.h"

#include <algorithm>
#include <cmath>

#include "input/command_reads.h"
#include "input/unicode.h"

namespace input {
namespace {

constexpr double kWheelLimit = 2000;
constexpr std::int64_t kMostClicks = 3;

EventType downType(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return EventType::RightMouseDown;
    case MouseButton::Center:
      return EventType::OtherMouseDown;
    case MouseButton::Left:
      break;
  }
  return EventType::LeftMouseDown;
}

EventType upType(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return EventType::RightMouseUp;
    case MouseButton::Center:
      return EventType::OtherMouseUp;
    case MouseButton::Left:
      break;
  }
  return EventType::LeftMouseUp;
}

EventType moveType(std::optional<MouseButton> held) {
  if (!held) return EventType::MouseMoved;
  switch (*held) {
    case MouseButton::Right:
      return EventType::RightMouseDragged;
    case MouseButton::Center:
      return EventType::OtherMouseDragged;
    case MouseButton::Left:
      break;
  }
  return EventType::LeftMouseDragged;
}

double fraction(const json::Object& command, std::string_view key) {
  return std::clamp(numberAt(command, key).value_or(0.0), 0.0, 1.0);
}

// Clamped first (infinities included), then truncated toward zero, which
// keeps the value inside the signed 32-bit range.
std::int32_t wheelDelta(const json::Object& command, std::string_view key) {
  const double clamped =
      std::clamp(numberAt(command, key).value_or(0.0), -kWheelLimit, kWheelLimit);
  return static_cast<std::int32_t>(std::trunc(clamped));
}

}  // namespace

Point point(State& state, const json::Object& command) {
  const Rect bounds = state.services.mainDisplayBounds();
  return {bounds.x + fraction(command, "x") * bounds.width,
          bounds.y + fraction(command, "y") * bounds.height};
}

MouseButton button(const json::Object& command) {
  const std::string* name = stringAt(command, "button");
  if (name == nullptr) return MouseButton::Left;
  if (unicode::canonicallyEqual(*name, "right")) return MouseButton::Right;
  if (unicode::canonicallyEqual(*name, "middle")) return MouseButton::Center;
  return MouseButton::Left;
}

void mouse(State& state, EventType type, Point at, MouseButton button, std::int64_t clicks,
           EventFlags mods) {
  EventServices& services = state.services;
  EventPtr event = services.createMouseEvent(state.source.get(), type, at, button);
  if (!event) return;
  services.setClickState(*event, clicks);
  services.setFlags(*event, mods);
  services.post(*event);
  services.release(std::move(event));
}

void mouseMove(State& state, const json::Object& command, EventFlags mods) {
  state.last = point(state, command);
  const MouseButton held = state.pressed.value_or(MouseButton::Left);
  mouse(state, moveType(state.pressed), state.last, held, 1, mods);
}

void mouseButton(State& state, const json::Object& command, EventFlags mods, bool down) {
  state.last = point(state, command);
  const MouseButton chosen = button(command);
  state.pressed = down ? std::optional<MouseButton>(chosen) : std::nullopt;
  const std::int64_t clicks =
      std::clamp<std::int64_t>(wholeNumberAt(command, "clicks").value_or(1), 1, kMostClicks);
  mouse(state, down ? downType(chosen) : upType(chosen), state.last, chosen, clicks, mods);
}

void wheel(State& state, const json::Object& command) {
  EventServices& services = state.services;
  const std::int32_t dy = wheelDelta(command, "dy");
  const std::int32_t dx = wheelDelta(command, "dx");
  EventPtr event =
      services.createScrollWheelEvent(state.source.get(), kScrollUnitPixel, 2, dy, dx, 0);
  if (!event) return;
  services.post(*event);
  services.release(std::move(event));
}

}  // namespace input
