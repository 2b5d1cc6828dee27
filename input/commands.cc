#include "input/commands.h"

#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "input/keyboard.h"
#include "input/lines.h"
#include "input/pointer.h"
#include "input/unicode.h"

namespace input {
namespace {

using Branch = void (*)(State&, const Command&, EventFlags);

// Command names in the order they are compared.
const std::array<std::pair<std::string_view, Branch>, 8> kBranches{{
    {"mouseMove", [](State& s, const Command& c, EventFlags m) { mouseMove(s, c, m); }},
    {"mouseDown", [](State& s, const Command& c, EventFlags m) { mouseButton(s, c, m, true); }},
    {"mouseUp", [](State& s, const Command& c, EventFlags m) { mouseButton(s, c, m, false); }},
    {"wheel", [](State& s, const Command& c, EventFlags) { wheel(s, c); }},
    {"keyDown", [](State& s, const Command& c, EventFlags m) { keyStroke(s, c, m, true); }},
    {"keyUp", [](State& s, const Command& c, EventFlags m) { keyStroke(s, c, m, false); }},
    {"char", [](State& s, const Command& c, EventFlags) { typeCharacter(s, c); }},
    {"text", [](State& s, const Command& c, EventFlags) { typeText(s, c); }},
}};

const std::array<std::pair<std::string_view, EventFlags>, 4> kModifiers{{
    {"shift", kFlagShift},
    {"control", kFlagControl},
    {"alt", kFlagAlternate},
    {"meta", kFlagCommand},
}};

}  // namespace

int run(EventServices& services, std::FILE* in) {
  State state(services);
  LineReader lines(in);
  while (auto line = lines.next()) {
    if (auto command = json::parseObject(*line)) handle(state, *command);
  }
  return 0;
}

void handle(State& state, const Command& command) {
  const EventFlags mods = flags(memberAt(command, "mods"));
  const std::string* name = stringAt(command, "t");
  if (name == nullptr) return;
  const std::string canonical = unicode::nfc(*name);
  for (const auto& [branchName, branch] : kBranches) {
    if (canonical == branchName) {
      branch(state, command, mods);
      return;
    }
  }
}

EventFlags flags(const json::Value* mods) {
  const auto* list = mods == nullptr ? nullptr : std::get_if<json::Array>(mods);
  if (list == nullptr || !list->onlyStrings) return 0;
  EventFlags result = 0;
  for (const std::string& name : list->strings) {
    const std::string canonical = unicode::nfc(name);
    for (const auto& [modifier, flag] : kModifiers) {
      if (canonical == modifier) result |= flag;
    }
  }
  return result;
}

}  // namespace input
