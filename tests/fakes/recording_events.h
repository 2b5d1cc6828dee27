// A test backend for the injector's event services that records every call,
// with its values, as one line of text, in call order. Doubles are written in
// their shortest exact form, so a test can compare positions exactly.
//
// Lines (eN names the N-th event made, sN the source):
//   source 1 -> s1            createSource(1) (or "-> none" when told to fail)
//   bounds                    mainDisplayBounds()
//   mouse 5 (960,540) button 0 from s1 -> e1
//   wheel unit 0 count 2 (5,0,0) from s1 -> e2
//   key 36 down from none -> e3
//   clicks e1 1 | flags e1 0x20000 | unicode e3 0078 D83D | post e1 | release e1
// A creation told to fail ends in "-> none". An event dropped without being
// released, or a call on an event this service did not make, is logged as a
// line starting with "error".
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "input/event_services.h"

namespace fakes {

enum class Creation { Source, Mouse, Wheel, Keyboard };

class RecordingEvents : public input::EventServices {
 public:
  RecordingEvents();
  ~RecordingEvents() override;
  RecordingEvents(const RecordingEvents&) = delete;
  RecordingEvents& operator=(const RecordingEvents&) = delete;

  // Makes creations of this kind return null: the n-th ones (counted from 1
  // per kind) for each n in `ordinals`, or all of them when it is empty.
  void failCreations(Creation kind, std::set<int> ordinals = {});
  // The rectangle that mainDisplayBounds reports from now on.
  void setBounds(input::Rect bounds);

  // Every call so far, one line each, in order.
  const std::vector<std::string>& log() const;
  // The lines that start with `prefix` followed by a space.
  std::vector<std::string> linesOf(const std::string& prefix) const;

  std::unique_ptr<input::EventSource> createSource(int stateId) override;
  input::Rect mainDisplayBounds() override;
  input::EventPtr createMouseEvent(input::EventSource* source, input::EventType type,
                                   input::Point point, input::MouseButton button) override;
  input::EventPtr createScrollWheelEvent(input::EventSource* source, int unit,
                                         std::uint32_t wheelCount, std::int32_t wheel1,
                                         std::int32_t wheel2, std::int32_t wheel3) override;
  input::EventPtr createKeyboardEvent(input::EventSource* source, std::uint16_t virtualKey,
                                      bool down) override;
  void setClickState(input::Event& event, std::int64_t clicks) override;
  void setFlags(input::Event& event, input::EventFlags flags) override;
  void setUnicodeString(input::Event& event, std::span<const char16_t> units) override;
  void post(input::Event& event) override;
  void release(input::EventPtr event) override;

  // Shared with the events and sources it hands out, so that they can report
  // their own misuse even after a test has dropped this service.
  struct Journal;

 private:
  bool shouldFail(Creation kind);
  input::EventPtr makeEvent(std::string description, input::EventSource* source, Creation kind);
  std::string nameOf(input::Event& event, const char* call);

  std::shared_ptr<Journal> journal;
};

}  // namespace fakes
