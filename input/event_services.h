// The operating-system services that tuvane-input needs, and nothing more.
//
// The injector's logic (commands, pointer, keyboard) creates and posts events
// only through this interface. The shipped program fills it with one of the
// backends in their folders (input/x11/, and the Wayland ones), chosen at
// start-up by input/event_backends.cc; the tests fill it with the recording
// service in tests/fakes/. No platform type appears in this header
// or in the logic.
//
// The calls mirror Core Graphics on macOS, for which the design was first
// written (an event source, mouse, scroll-wheel and keyboard events posted
// at the HID tap, the main display's bounds), so a macOS backend would be a
// thin layer over it; the Linux backends adapt them to their servers
// through RecordedEventServices (input/common/recorded_events.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace input {

// Modifier bits as the host sends them in "mods".
using EventFlags = std::uint64_t;
inline constexpr EventFlags kFlagShift = 0x20000;
inline constexpr EventFlags kFlagControl = 0x40000;
inline constexpr EventFlags kFlagAlternate = 0x80000;
inline constexpr EventFlags kFlagCommand = 0x100000;

// Mouse event types, numbered as on the wire of the origin platform.
enum class EventType : std::uint32_t {
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
};

enum class MouseButton : std::uint32_t { Left = 0, Right = 1, Center = 2 };

// A point in the global display space: origin at the main display's top-left
// corner, y growing downward.
struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

inline constexpr int kHidSystemState = 1;
inline constexpr int kScrollUnitPixel = 0;

// Opaque handles owned by the backend.
class EventSource {
 public:
  virtual ~EventSource() = default;
};

class Event {
 public:
  virtual ~Event() = default;
};

using EventPtr = std::unique_ptr<Event>;

// Creates, fills and posts synthetic input events. Every create may return
// null, which skips that event. Events are posted in call order.
class EventServices {
 public:
  virtual ~EventServices() = default;

  // The source of every event, or null when none can be made.
  virtual std::unique_ptr<EventSource> createSource(int stateId) = 0;
  // The main display's rectangle, asked anew on each call.
  virtual Rect mainDisplayBounds() = 0;

  virtual EventPtr createMouseEvent(EventSource* source, EventType type, Point point,
                                    MouseButton button) = 0;
  // Wheel deltas in `unit`: first wheel vertical, second horizontal.
  virtual EventPtr createScrollWheelEvent(EventSource* source, int unit, std::uint32_t wheelCount,
                                          std::int32_t wheel1, std::int32_t wheel2,
                                          std::int32_t wheel3) = 0;
  virtual EventPtr createKeyboardEvent(EventSource* source, std::uint16_t virtualKey,
                                       bool down) = 0;

  virtual void setClickState(Event& event, std::int64_t clicks) = 0;
  // The event's flags become exactly these.
  virtual void setFlags(Event& event, EventFlags flags) = 0;
  // 1 to 20 UTF-16 units, possibly starting or ending inside a surrogate pair.
  virtual void setUnicodeString(Event& event, std::span<const char16_t> units) = 0;

  // Enters the event into the input stream at the hardware level.
  virtual void post(Event& event) = 0;
  virtual void release(EventPtr event) = 0;
};

// The services of the first reachable backend compiled into the program, or
// null when none is reachable. Probing prints nothing.
std::unique_ptr<EventServices> makeEventServices();

}  // namespace input
