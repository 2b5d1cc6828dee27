// The half of the event services that every Linux backend shares: an event
// is a plain record filled by the create and set operations, and posting
// hands the whole record to the backend at once. A backend only says whether
// its server is still reachable, where the main display is, and how each
// kind of event reaches the server.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/event_services.h"

namespace input::common {

// One event as the logic built it.
struct RecordedEvent : Event {
  enum class Kind { Mouse, Wheel, Key };
  explicit RecordedEvent(Kind k) : kind(k) {}

  Kind kind;
  EventType mouseType = EventType::MouseMoved;
  Point point;
  MouseButton button = MouseButton::Left;
  std::int32_t vertical = 0;    // wheel pixels, positive up
  std::int32_t horizontal = 0;  // wheel pixels, positive left
  std::uint16_t virtualKey = 0;
  bool down = false;
  EventFlags flags = 0;
  // Set for the key events that carry a chunk of text.
  std::optional<std::u16string> text;
};

class RecordedEventServices : public EventServices {
 public:
  std::unique_ptr<EventSource> createSource(int stateId) override;
  EventPtr createMouseEvent(EventSource* source, EventType type, Point point,
                            MouseButton button) override;
  EventPtr createScrollWheelEvent(EventSource* source, int unit, std::uint32_t wheelCount,
                                  std::int32_t wheel1, std::int32_t wheel2,
                                  std::int32_t wheel3) override;
  EventPtr createKeyboardEvent(EventSource* source, std::uint16_t virtualKey, bool down) override;
  // Linux input stacks carry no click count: receivers count clicks from the
  // timing of repeated presses themselves.
  void setClickState(Event& event, std::int64_t clicks) override;
  void setFlags(Event& event, EventFlags flags) override;
  void setUnicodeString(Event& event, std::span<const char16_t> units) override;
  // Hands the event to beforePost, the post function of its kind, then
  // afterPost.
  void post(Event& event) override;
  void release(EventPtr event) override;

 protected:
  // False once the server is gone: no event is made or posted any more.
  virtual bool reachable() const = 0;
  virtual void postMouse(const RecordedEvent& event) = 0;
  virtual void postWheel(const RecordedEvent& event) = 0;
  virtual void postKey(const RecordedEvent& event) = 0;
  virtual void postText(const RecordedEvent& event) = 0;
  // Run around every posted event (a settle before, a flush after, say).
  virtual void beforePost() {}
  virtual void afterPost() {}
};

// Whether a mouse event type presses (true), releases (false) or only moves.
std::optional<bool> buttonTransition(EventType type);

// The evdev codes of the left modifier keys for the flags, in press order.
std::vector<std::uint16_t> modifierKeys(EventFlags flags);

}  // namespace input::common
