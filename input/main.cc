// tuvane-input: turns JSON-line commands on standard input into synthetic
// pointer and keyboard events, until standard input ends.
#include <cstdio>

#include "input/commands.h"
#include "input/event_services.h"
#include "input/lines.h"

int main() {
  auto services = input::makeEventServices();
  if (!services) {
    // Without a backend no event can be made; the host still expects the
    // program to consume its input silently and exit 0 at its end.
    input::LineReader lines(stdin);
    while (lines.next()) {
    }
    return 0;
  }
  return input::run(*services, stdin);
}
