#include "input/common/recorded_events.h"

#include <array>
#include <utility>

#include "input/common/evdev_keys.h"

namespace input::common {
namespace {

class RecordedSource : public EventSource {};

}  // namespace

std::unique_ptr<EventSource> RecordedEventServices::createSource(int /*stateId*/) {
  return reachable() ? std::make_unique<RecordedSource>() : nullptr;
}

EventPtr RecordedEventServices::createMouseEvent(EventSource* /*source*/, EventType type,
                                                 Point point, MouseButton button) {
  if (!reachable()) {
    return nullptr;
  }
  auto event = std::make_unique<RecordedEvent>(RecordedEvent::Kind::Mouse);
  event->mouseType = type;
  event->point = point;
  event->button = button;
  return event;
}

EventPtr RecordedEventServices::createScrollWheelEvent(EventSource* /*source*/, int /*unit*/,
                                                       std::uint32_t /*wheelCount*/,
                                                       std::int32_t wheel1, std::int32_t wheel2,
                                                       std::int32_t /*wheel3*/) {
  if (!reachable()) {
    return nullptr;
  }
  auto event = std::make_unique<RecordedEvent>(RecordedEvent::Kind::Wheel);
  event->vertical = wheel1;
  event->horizontal = wheel2;
  return event;
}

EventPtr RecordedEventServices::createKeyboardEvent(EventSource* /*source*/,
                                                    std::uint16_t virtualKey, bool down) {
  if (!reachable()) {
    return nullptr;
  }
  auto event = std::make_unique<RecordedEvent>(RecordedEvent::Kind::Key);
  event->virtualKey = virtualKey;
  event->down = down;
  return event;
}

void RecordedEventServices::setClickState(Event& /*event*/, std::int64_t /*clicks*/) {}

void RecordedEventServices::setFlags(Event& event, EventFlags flags) {
  static_cast<RecordedEvent&>(event).flags = flags;
}

void RecordedEventServices::setUnicodeString(Event& event, std::span<const char16_t> units) {
  static_cast<RecordedEvent&>(event).text = std::u16string(units.begin(), units.end());
}

void RecordedEventServices::post(Event& event) {
  if (!reachable()) {
    return;
  }
  beforePost();
  const auto& e = static_cast<const RecordedEvent&>(event);
  switch (e.kind) {
    case RecordedEvent::Kind::Mouse:
      postMouse(e);
      break;
    case RecordedEvent::Kind::Wheel:
      postWheel(e);
      break;
    case RecordedEvent::Kind::Key:
      e.text ? postText(e) : postKey(e);
      break;
  }
  afterPost();
}

void RecordedEventServices::release(EventPtr /*event*/) {}

std::optional<bool> buttonTransition(EventType type) {
  switch (type) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
      return true;
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp:
      return false;
    default:
      return std::nullopt;
  }
}

std::vector<std::uint16_t> modifierKeys(EventFlags flags) {
  static constexpr std::array<std::pair<EventFlags, std::uint16_t>, 4> kKeys{{
      {kFlagShift, kEvdevLeftShift},
      {kFlagControl, kEvdevLeftControl},
      {kFlagAlternate, kEvdevLeftAlt},
      {kFlagCommand, kEvdevLeftMeta},
  }};
  std::vector<std::uint16_t> keys;
  for (const auto& [flag, key] : kKeys) {
    if ((flags & flag) != 0) {
      keys.push_back(key);
    }
  }
  return keys;
}

}  // namespace input::common
