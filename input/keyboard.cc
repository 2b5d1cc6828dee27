/*
 * Turns key and text commands into keyboard events posted through state.services. Named keys go
 * through lookUp() to a virtual key code, while text is cut into chunks that each travel as a
 * Unicode string on a key-down and key-up pair. keyStroke() and typeCharacter() read the same
 * "key" field but select different values from it. Missing fields, unknown names and events that
 * cannot be created are passed over silently.
 */
#include "input/keyboard.h"

#include <algorithm>
#include <optional>
#include <span>

#include "input/command_reads.h"
#include "input/unicode.h"

namespace input {
namespace {

// Counted in UTF-16 units: a text of 45 units goes out as chunks of 20, 20 and 5.
constexpr std::size_t kChunkUnits = 20;
constexpr std::size_t kMostCharacters = 5000;
// A single character is pressed as a key only together with one of these.
constexpr EventFlags kShortcutFlags = kFlagControl | kFlagCommand;
// The key code of every event that carries a Unicode string.
constexpr std::uint16_t kUnicodeKey = 0;

// The name as given wins over its lower-case form. Both are brought to NFC because the table's
// keys are, so a decomposed accent still matches.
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

// A surrogate pair can straddle two chunks. The KDE services' joiner_ carries the first half over,
// and the key-up posted in between does not flush it.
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
  // A lone "a" without Control or Command stops here; with Command it is pressed as a key. Longer
  // names pass whatever the flags.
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
  // The limit counts characters, so prefixOfCharacters() turns it into a byte length for substr()
  // and the cut does not split a UTF-8 sequence.
  type(state,
       std::string_view(*text).substr(0, unicode::prefixOfCharacters(*text, kMostCharacters)));
}

}  // namespace input
