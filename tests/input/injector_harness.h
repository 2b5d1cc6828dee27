// Runs the injector's loop over given input bytes with the recording event
// service, the way the program does over its standard input.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "input/commands.h"
#include "tests/fakes/recording_events.h"

namespace testing_input {

// Feeds `bytes` as standard input to one run of the loop over `events`;
// returns the loop's exit status.
inline int runInput(fakes::RecordingEvents& events, std::string_view bytes) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  int status = -1;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
    std::rewind(file);
    status = input::run(events, file);
  }
  (void)std::fclose(file);
  return status;
}

// The calls after start-up (which creates the one source), without the
// display-bounds queries: what was made and posted.
inline std::vector<std::string> eventCalls(const fakes::RecordingEvents& events) {
  std::vector<std::string> calls;
  for (std::size_t i = 1; i < events.log().size(); ++i) {
    if (events.log()[i] != "bounds") calls.push_back(events.log()[i]);
  }
  return calls;
}

// The log of one run over `bytes`, after start-up and without bounds queries.
inline std::vector<std::string> callsFor(std::string_view bytes) {
  fakes::RecordingEvents events;
  runInput(events, bytes);
  return eventCalls(events);
}

}  // namespace testing_input
