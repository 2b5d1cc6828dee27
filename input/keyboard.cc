#include "input/keyboard.h"

#include <algorithm>
#include <optional>
#include <span>

#include "input/command_reads.h"
#include "input/unicode.h"

namespace input {
namespace {

constexpr std::size_t kChunkUnits = 20;
constexpr std::size_t kMostCharacters = 5000;
// A single character is pressed as a key only together with one of these.
constexpr EventFlags kShortcutFlags = kFlagControl | kFlagCommand;
// The key code of every event that carries a Unicode string.
constexpr std::uint16_t kUnicodeKey = 0;

std::optional<std::uint16_t> lookUp(const KeyCodes& keyCodes, std::string_view name) {
  const auto found = keyCodes.find(unicode::nfc(name));
  if (found != keyCodes.end()) return found->second;
  const auto lowered = keyCodes.find(unicode::nfc(unicode::lowerCase(name)));
  if (lowered != keyCodes.end()) return lowered->second;
  return std::nullopt;
}

void typeChunk(State& state, std::span<const char16_t> chunk, bool down) {
  EventServices& services = state.services;
  EventPtr event = services.createKeyboardEvent(state.source.get(), kUnicodeKey, down);
  if (!event) return;
  services.setUnicodeString(*event, chunk);
  services.post(*event);
  services.release(std::move(event));
}

}  // namespace

KeyCodes makeKeyCodes() {
  return {
      {"a", 0},          {"s", 1},          {"d", 2},        {"f", 3},       {"h", 4},
      {"g", 5},          {"z", 6},          {"x", 7},        {"c", 8},       {"v", 9},
      {"b", 11},         {"q", 12},         {"w", 13},       {"e", 14},      {"r", 15},
      {"y", 16},         {"t", 17},         {"1", 18},       {"2", 19},      {"3", 20},
      {"4", 21},         {"6", 22},         {"5", 23},       {"=", 24},      {"9", 25},
      {"7", 26},         {"-", 27},         {"8", 28},       {"0", 29},      {"]", 30},
      {"o", 31},         {"u", 32},         {"[", 33},       {"i", 34},      {"p", 35},
      {"l", 37},         {"j", 38},         {"'", 39},       {"k", 40},      {";", 41},
      {"\\", 42},        {",", 43},         {"/", 44},       {"n", 45},      {"m", 46},
      {".", 47},         {"`", 50},         {"Enter", 36},   {"Tab", 48},    {"Space", 49},
      {"Backspace", 51}, {"Escape", 53},    {"Delete", 117}, {"Home", 115},  {"End", 119},
      {"PageUp", 116},   {"PageDown", 121}, {"Left", 123},   {"Right", 124}, {"Down", 125},
      {"Up", 126},       {"F1", 122},       {"F2", 120},     {"F3", 99},     {"F4", 118},
      {"F5", 96},        {"F6", 97},        {"F7", 98},      {"F8", 100},    {"F9", 101},
      {"F10", 109},      {"F11", 103},      {"F12", 111},
  };
}

void key(State& state, std::string_view name, bool down, EventFlags mods) {
  const auto code = lookUp(state.keyCodes, name);
  if (!code) return;
  EventServices& services = state.services;
  EventPtr event = services.createKeyboardEvent(state.source.get(), *code, down);
  if (!event) return;
  services.setFlags(*event, mods);
  services.post(*event);
  services.release(std::move(event));
}

void type(State& state, std::string_view text) {
  const std::u16string units = unicode::toUtf16(text);
  const std::span<const char16_t> all(units);
  for (std::size_t start = 0; start < all.size(); start += kChunkUnits) {
    const auto chunk = all.subspan(start, std::min(kChunkUnits, all.size() - start));
    typeChunk(state, chunk, true);
    typeChunk(state, chunk, false);
  }
}

void keyStroke(State& state, const json::Object& command, EventFlags mods, bool down) {
  const std::string* name = stringAt(command, "key");
  if (name == nullptr) return;
  if (unicode::isOneCharacter(*name) && (mods & kShortcutFlags) == 0) return;
  key(state, *name, down, mods);
}

void typeCharacter(State& state, const json::Object& command) {
  const std::string* text = stringAt(command, "key");
  if (text == nullptr) return;
  if (unicode::isOneCharacter(*text) && !unicode::canonicallyEqual(*text, " ")) {
    type(state, *text);
  }
}

void typeText(State& state, const json::Object& command) {
  const std::string* text = stringAt(command, "text");
  if (text == nullptr) return;
  type(state,
       std::string_view(*text).substr(0, unicode::prefixOfCharacters(*text, kMostCharacters)));
}

}  // namespace input
