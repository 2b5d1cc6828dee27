#include "tests/fakes/recording_events.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <utility>

#include "tests/fakes/concat.h"

namespace fakes {

struct RecordingEvents::Journal {
  std::vector<std::string> lines;
  int sources = 0;
  int events = 0;
  std::map<Creation, int> made;
  std::map<Creation, std::set<int>> failing;
  std::set<Creation> failingAll;
  input::Rect bounds{0, 0, 1440, 900};
};

namespace {

class RecordedSource : public input::EventSource {
 public:
  explicit RecordedSource(int id) : id(id) {}
  const int id;
};

class RecordedEvent : public input::Event {
 public:
  RecordedEvent(std::shared_ptr<RecordingEvents::Journal> journal, int id)
      : journal(std::move(journal)), id(id) {}
  ~RecordedEvent() override {
    if (!released)
      journal->lines.push_back(concat({"error e", std::to_string(id), " never released"}));
  }
  RecordedEvent(const RecordedEvent&) = delete;
  RecordedEvent& operator=(const RecordedEvent&) = delete;

  std::shared_ptr<RecordingEvents::Journal> journal;
  const int id;
  bool released = false;
};

// The shortest text that reads back as exactly this double.
std::string exact(double value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return {text.data(), result.ptr};
}

std::string sourceName(input::EventSource* source) {
  const auto* recorded = dynamic_cast<RecordedSource*>(source);
  return recorded == nullptr ? "none" : concat({"s", std::to_string(recorded->id)});
}

std::string hex(std::uint64_t value, int width) {
  std::array<char, 24> text{};
  const int length = std::snprintf(text.data(), text.size(), "%0*llX", width,
                                   static_cast<unsigned long long>(value));
  return {text.data(), static_cast<std::size_t>(length)};
}

}  // namespace

RecordingEvents::RecordingEvents() : journal(std::make_shared<Journal>()) {}

RecordingEvents::~RecordingEvents() = default;

void RecordingEvents::failCreations(Creation kind, std::set<int> ordinals) {
  if (ordinals.empty()) {
    journal->failingAll.insert(kind);
  } else {
    journal->failing[kind] = std::move(ordinals);
  }
}

void RecordingEvents::setBounds(input::Rect bounds) { journal->bounds = bounds; }

const std::vector<std::string>& RecordingEvents::log() const { return journal->lines; }

std::vector<std::string> RecordingEvents::linesOf(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& line : journal->lines) {
    if (line.rfind(prefix + " ", 0) == 0) matching.push_back(line);
  }
  return matching;
}

bool RecordingEvents::shouldFail(Creation kind) {
  const int ordinal = ++journal->made[kind];
  return journal->failingAll.contains(kind) || journal->failing[kind].contains(ordinal);
}

input::EventPtr RecordingEvents::makeEvent(std::string description, input::EventSource* source,
                                           Creation kind) {
  description.append(" from ").append(sourceName(source));
  if (shouldFail(kind)) {
    journal->lines.push_back(description + " -> none");
    return nullptr;
  }
  const int id = ++journal->events;
  journal->lines.push_back(concat({description, " -> e", std::to_string(id)}));
  return std::make_unique<RecordedEvent>(journal, id);
}

std::string RecordingEvents::nameOf(input::Event& event, const char* call) {
  auto* recorded = dynamic_cast<RecordedEvent*>(&event);
  if (recorded == nullptr) {
    journal->lines.push_back(std::string("error ") + call + " on an event made elsewhere");
    return "?";
  }
  return concat({"e", std::to_string(recorded->id)});
}

std::unique_ptr<input::EventSource> RecordingEvents::createSource(int stateId) {
  const std::string call = concat({"source ", std::to_string(stateId)});
  if (shouldFail(Creation::Source)) {
    journal->lines.push_back(call + " -> none");
    return nullptr;
  }
  const int id = ++journal->sources;
  journal->lines.push_back(concat({call, " -> s", std::to_string(id)}));
  return std::make_unique<RecordedSource>(id);
}

input::Rect RecordingEvents::mainDisplayBounds() {
  journal->lines.emplace_back("bounds");
  return journal->bounds;
}

input::EventPtr RecordingEvents::createMouseEvent(input::EventSource* source, input::EventType type,
                                                  input::Point point, input::MouseButton button) {
  return makeEvent(
      concat({"mouse ", std::to_string(static_cast<std::uint32_t>(type)), " (", exact(point.x), ",",
              exact(point.y), ") button ", std::to_string(static_cast<std::uint32_t>(button))}),
      source, Creation::Mouse);
}

input::EventPtr RecordingEvents::createScrollWheelEvent(input::EventSource* source, int unit,
                                                        std::uint32_t wheelCount,
                                                        std::int32_t wheel1, std::int32_t wheel2,
                                                        std::int32_t wheel3) {
  return makeEvent(concat({"wheel unit ", std::to_string(unit), " count ",
                           std::to_string(wheelCount), " (", std::to_string(wheel1), ",",
                           std::to_string(wheel2), ",", std::to_string(wheel3), ")"}),
                   source, Creation::Wheel);
}

input::EventPtr RecordingEvents::createKeyboardEvent(input::EventSource* source,
                                                     std::uint16_t virtualKey, bool down) {
  return makeEvent(concat({"key ", std::to_string(virtualKey), down ? " down" : " up"}), source,
                   Creation::Keyboard);
}

void RecordingEvents::setClickState(input::Event& event, std::int64_t clicks) {
  journal->lines.push_back(
      concat({"clicks ", nameOf(event, "clicks"), " ", std::to_string(clicks)}));
}

void RecordingEvents::setFlags(input::Event& event, input::EventFlags flags) {
  journal->lines.push_back(concat({"flags ", nameOf(event, "flags"), " 0x", hex(flags, 1)}));
}

void RecordingEvents::setUnicodeString(input::Event& event, std::span<const char16_t> units) {
  std::string line = concat({"unicode ", nameOf(event, "unicode")});
  for (const char16_t unit : units) line.append(" ").append(hex(unit, 4));
  journal->lines.push_back(line);
}

void RecordingEvents::post(input::Event& event) {
  journal->lines.push_back(concat({"post ", nameOf(event, "post")}));
}

void RecordingEvents::release(input::EventPtr event) {
  if (!event) {
    journal->lines.emplace_back("error release of no event");
    return;
  }
  journal->lines.push_back(concat({"release ", nameOf(*event, "release")}));
  if (auto* recorded = dynamic_cast<RecordedEvent*>(event.get())) recorded->released = true;
}

}  // namespace fakes
