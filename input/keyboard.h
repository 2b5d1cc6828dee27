// Keyboard synthesis: named keys with modifiers, and typing text as Unicode
// strings carried by keyboard events.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/event_services.h"
#include "input/json.h"
#include "input/state.h"

namespace input {

// Posts one key event for the named key with exactly `mods` as its flags; a
// name found in no row, even lower-cased, posts nothing.
void key(State& state, std::string_view name, bool down, EventFlags mods);

// Posts a key-down and a key-up event carrying each run of at most 20 UTF-16
// units of the text, in order.
void type(State& state, std::string_view text);

// "keyDown" (down) and "keyUp": a single character needs control or command
// among the modifiers to be pressed as a key.
void keyStroke(State& state, const json::Object& command, EventFlags mods, bool down);

// "char": types its "key" when that is exactly one character other than " ".
void typeCharacter(State& state, const json::Object& command);

// "text": types the first 5000 characters of its "text".
void typeText(State& state, const json::Object& command);

}  // namespace input
