// tuvane-speech: speech to JSON lines on standard output.
#include <cstdio>

#include "speech/speech_services.h"
#include "speech/startup.h"

int main(int argc, char** argv) {
  // First of all, so each line reaches a host reading through a pipe as soon
  // as its line feed is written.
  (void)std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto platform = speech::makePlatform();
  speech::listenerMain(*platform, argc, argv);
}
