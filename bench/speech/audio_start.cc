// How long the audio server takes to give tuvane-speech its microphone: the
// program's own start of capture (connect, find the capture source, open the
// record stream), timed step by step, with nothing else of the program
// around it. The speech bench runs it beside the ready-line figures, so that
// a slow ready line can be told apart from a slow server.
//
// Usage: speech_audio_start [RUNS]   (default 10), against the server that
//   the environment names; prints one JSON line per run, in milliseconds:
//   {"connect":…,"source":…,"stream":…}, each step's own time.
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <thread>

#include "speech/linux/pulse/pulse_audio_engine.h"
#include "speech/linux/pulse/pulse_connection.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    auto spare = std::make_shared<speech::linux_backend::PulseConnectionSpare>();
    if (speech::linux_backend::probePulseAccess(*spare) !=
        speech::linux_backend::PulseAccess::granted) {
      std::cerr << "speech_audio_start: no audio server to connect to\n";
      return 1;
    }
    const double connect = millisecondsSince(start);
    auto engine = speech::linux_backend::makePulseAudioEngine(spare);
    start = Clock::now();
    const speech::AudioFormat format = engine->inputFormat();
    const double source = millisecondsSince(start);
    engine->installTap(1024, format, [](const speech::AudioBuffer& /*buffer*/) {});
    start = Clock::now();
    if (auto error = engine->start()) {
      std::cerr << "speech_audio_start: " << error->localizedDescription << '\n';
      return 1;
    }
    const double stream = millisecondsSince(start);
    engine->stop();
    engine.reset();
    std::cout << std::fixed << std::setprecision(2) << R"({"connect":)" << connect
              << R"(,"source":)" << source << R"(,"stream":)" << stream << "}" << std::endl;
    // As between two dictations: the server has let the source go idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return 0;
}
