// The command stream of tuvane-input: the line loop, the modifier list and
// the dispatch.
#pragma once

#include <cstdio>

#include "input/command_reads.h"
#include "input/event_services.h"
#include "input/json.h"
#include "input/state.h"

namespace input {

// Reads commands from `in` until its end and handles each in turn; returns
// the exit status, which is always 0. Writes nothing anywhere.
int run(EventServices& services, std::FILE* in);

// Runs one command to completion; never fails.
void handle(State& state, const Command& command);

// The modifier flags of the value found under "mods" (null when absent).
EventFlags flags(const json::Value* mods);

}  // namespace input
