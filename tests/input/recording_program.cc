// The backend of tuvane-input-recording: the shipped entry runs over the
// recording service, which writes its log, one call per line, to the file
// named by TUVANE_INPUT_RECORDING when the program ends. Only this test
// program reads that variable.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "input/event_services.h"
#include "tests/fakes/recording_events.h"

namespace {

class DumpingRecorder : public fakes::RecordingEvents {
 public:
  explicit DumpingRecorder(std::string path) : path(std::move(path)) {}
  ~DumpingRecorder() override {
    if (path.empty()) return;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return;
    for (const std::string& line : log()) {
      if (std::fputs(line.c_str(), file) < 0 || std::fputc('\n', file) == EOF) break;
    }
    (void)std::fclose(file);
  }
  DumpingRecorder(const DumpingRecorder&) = delete;
  DumpingRecorder& operator=(const DumpingRecorder&) = delete;

 private:
  std::string path;
};

}  // namespace

std::unique_ptr<input::EventServices> input::makeEventServices() {
  // Read once at start-up, before any other thread could exist.
  const char* path = std::getenv("TUVANE_INPUT_RECORDING");  // NOLINT(concurrency-mt-unsafe)
  return std::make_unique<DumpingRecorder>(path == nullptr ? "" : path);
}
