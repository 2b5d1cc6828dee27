/*
 * Shows how far a download has come, as a bar on a terminal or as separate lines elsewhere. The
 * constructor settles which of the two it is; update() then drops reports that come too soon after
 * the last one shown, and finish() closes the bar's line once the updates are over.
 */
#include "speech/models/download_progress.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>

namespace speech::models {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto terminalInterval = std::chrono::milliseconds(200);
constexpr auto logInterval = std::chrono::seconds(5);
constexpr int barWidth = 30;

}  // namespace

// Units are decimal: 1900 bytes give "1.9 kB". Megabytes lose their decimal from 100 MB on, so
// 3100000 gives "3.1 MB" and 151000000 gives "151 MB".
std::string readableSize(std::uint64_t bytes) {
  std::array<char, 32> text{};
  if (bytes < 1000) {
    (void)std::snprintf(text.data(), text.size(), "%" PRIu64 " B", bytes);
  } else if (bytes < 1000000ULL) {
    (void)std::snprintf(text.data(), text.size(), "%.1f kB", static_cast<double>(bytes) / 1e3);
  } else if (bytes < 100ULL * 1000 * 1000) {
    (void)std::snprintf(text.data(), text.size(), "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes < 10ULL * 1000 * 1000 * 1000) {
    (void)std::snprintf(text.data(), text.size(), "%.0f MB", static_cast<double>(bytes) / 1e6);
  } else {
    (void)std::snprintf(text.data(), text.size(), "%.1f GB", static_cast<double>(bytes) / 1e9);
  }
  return text.data();
}

// The total is at least 1, so update() can divide by it. The last report counts as made at the
// start, so the first one waits a full interval unless the download is already complete.
DownloadProgress::DownloadProgress(std::FILE* out, std::string name, std::uint64_t totalBytes)
    : out_(out),
      name_(std::move(name)),
      total_(std::max<std::uint64_t>(totalBytes, 1)),
      terminal_(isatty(fileno(out)) == 1),
      started_(Clock::now()),
      lastShown_(started_) {}

void DownloadProgress::update(std::uint64_t bytesDone) {
  Clock::time_point now = Clock::now();
  bool done = bytesDone >= total_;
  if (!done && now - lastShown_ < (terminal_ ? terminalInterval : logInterval)) return;
  // Completion skips the interval but is shown once. A later report below the total clears the
  // flag, so a download that starts over can show its end again.
  if (done && finished_) return;
  finished_ = done;
  lastShown_ = now;
  shown_ = true;
  double fraction = std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(total_));
  // Cut down, not rounded: 99.9% shows as 99. At half the total the bar has 15 of its 30 places
  // filled.
  int percent = static_cast<int>(fraction * 100);
  if (terminal_) {
    int filled = static_cast<int>(fraction * barWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(barWidth, '.');
    // Back to the line's start and clear it: a shorter text leaves nothing behind.
    (void)std::fprintf(out_, "\r\033[K[%s] %3d%% %s of %s  %s", bar.c_str(), percent,
                       readableSize(bytesDone).c_str(), readableSize(total_).c_str(),
                       name_.c_str());
  } else {
    (void)std::fprintf(out_, "tuvane-models: %s: %s of %s (%d%%)\n", name_.c_str(),
                       readableSize(bytesDone).c_str(), readableSize(total_).c_str(), percent);
  }
  (void)std::fflush(out_);
}

void DownloadProgress::finish() {
  if (terminal_ && shown_) (void)std::fputc('\n', out_);
  (void)std::fflush(out_);
}

}  // namespace speech::models
