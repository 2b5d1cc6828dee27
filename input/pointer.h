// Pointer synthesis: positions as fractions of the main display, buttons with
// the held-button state, and the wheel.
#pragma once

#include <cstdint>

#include "input/event_services.h"
#include "input/json.h"
#include "input/state.h"

namespace input {

// The command's "x" and "y" fractions (each clamped to 0...1, 0 when absent)
// mapped onto the main display's bounds, which are asked for anew.
Point point(State& state, const json::Object& command);

// The command's "button": "right", "middle", or left for anything else.
MouseButton button(const json::Object& command);

// Creates one mouse event from the state's source and, when the service made
// one, sets its click state and its flags (exactly `mods`), posts and
// releases it.
void mouse(State& state, EventType type, Point at, MouseButton button, std::int64_t clicks = 1,
           EventFlags mods = 0);

// "mouseMove": a plain move, or a drag of the held button.
void mouseMove(State& state, const json::Object& command, EventFlags mods);

// "mouseDown" (down) and "mouseUp": updates `last` and `pressed` first, then
// posts the button event with the command's click count.
void mouseButton(State& state, const json::Object& command, EventFlags mods, bool down);

// "wheel": one pixel-unit scroll event from "dy" and "dx", without flags.
void wheel(State& state, const json::Object& command);

}  // namespace input
