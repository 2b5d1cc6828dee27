#include <cstdio>

#include "input/commands.h"
#include "input/lines.h"
#include "input/wlroots/wlroots_backend.h"

int main() {
  auto services = input::wlroots::makeEventServices();
  if (!services) {
    input::LineReader lines(stdin);
    while (lines.next()) {
    }
    return 0;
  }
  return input::run(*services, stdin);
}
