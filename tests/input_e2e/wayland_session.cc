/*
 * Starts helper programs as the compositor's user in a headless sway and turns the lines they
 * print into events that tests can compare. Every launch goes through the fixture's environment
 * variables, so these must be set before anything here runs. The constructors of the probe and the
 * user keyboard wait for a "ready" line, and the terminal's waits a fixed time. A session replaces
 * its keyboard whenever a layout is chosen and makes that keyboard active again before text is
 * typed.
 */
#include "wayland_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace e2e {

using support::ChildProcess;

using std::chrono::milliseconds;
using std::chrono::seconds;

std::vector<std::string> asCompositorUser(std::vector<std::string> argv) {
  const char* prefix = std::getenv("TUVANE_RUN_AS");  // NOLINT(concurrency-mt-unsafe)
  std::vector<std::string> result;
  // The prefix is split at whitespace, with no quoting: "runuser -u tester --" puts four words
  // ahead of argv. An unset variable leaves argv as it is.
  std::istringstream words(prefix != nullptr ? prefix : "");
  for (std::string word; words >> word;) {
    result.push_back(word);
  }
  result.insert(result.end(), argv.begin(), argv.end());
  return result;
}

std::filesystem::path runDirectory() {
  const char* dir = std::getenv("TUVANE_RUN_DIR");  // NOLINT(concurrency-mt-unsafe)
  // There is no path to return here and callers build others from it, so the message is recorded
  // first and the whole test program then ends.
  if (dir == nullptr) {
    ADD_FAILURE() << "no TUVANE_RUN_DIR; run the test through tests/support/with.sh sway";
    std::abort();
  }
  return dir;
}

InjectorRun runInjectorAsCompositorUser(const std::string& input,
                                        const std::vector<std::string>& environment) {
  return runToEnd(asCompositorUser({stagedIn(runDirectory(), TUVANE_INPUT)}), input, environment,
                  seconds(120));
}

int swaymsg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(asCompositorUser(argv));
  child.closeInput();
  const std::string output = child.readToEnd(seconds(30));
  // No exit status within 30 seconds counts as -1, so a hang fails the check below just as an
  // error exit does.
  const int status = child.wait(seconds(30)).value_or(-1);
  EXPECT_EQ(status, 0) << "swaymsg: " << output;
  return status;
}

WaylandProbe::WaylandProbe()
    : process_(std::make_unique<ChildProcess>(
          asCompositorUser({stagedIn(runDirectory(), WAYLAND_PROBE)}))) {
  // The pointer may enter the window before it is ready: those lines tell
  // nothing the tests check.
  std::optional<std::string> line;
  // Each line gets its own 20 seconds. The loop ends at "ready W H" or when no line comes, and
  // then line is empty and the message below says "nothing".
  while (!ready_ && (line = process_->readLine(seconds(20)))) {
    ready_ = line->rfind("ready ", 0) == 0;
  }
  // A fatal assertion cannot be used in a constructor, so the object exists even after a failure
  // and tests must ask ready() before using it.
  EXPECT_TRUE(ready_) << "probe: " << line.value_or("nothing");
}

std::vector<KeyEvent> WaylandProbe::keyEvents(const Lines& lines) const {
  std::vector<KeyEvent> events;
  for (const std::string& line : starting(lines, {"key"})) {
    std::istringstream fields(line);
    std::string kind;
    std::string state;
    KeyEvent event;
    // The order is that of the probe's line: "key 30 1 61 -" is evdev code 30, pressed, keysym 61
    // in hex, no modifiers.
    fields >> kind >> event.evdev >> state >> event.keysym >> event.mods;
    event.down = state == "1";
    events.push_back(event);
  }
  return events;
}

Lines WaylandProbe::pointerEvents(const Lines& lines) const {
  Lines events;
  // Starts empty on each call, so a position from an earlier batch of lines is not carried over.
  std::string at;  // where the pointer is, as "X Y"
  for (const std::string& line :
       starting(lines, {"enter", "motion", "button", "axis", "discrete", "source"})) {
    std::istringstream fields(line);
    std::string kind;
    std::string first;  // x, a code or an axis
    std::string second;
    fields >> kind >> first >> second;
    const std::string pair = std::string(first).append(" ").append(second);
    if (kind == "enter") {
      // Only remembered, not reported: entering shows where the pointer already was. A motion to
      // that same place is then dropped as no move.
      at = pair;
    } else if (kind == "motion") {
      if (pair != at) {
        at = pair;
        events.push_back("motion " + at);
      }
    } else if (kind == "button") {
      // The button line carries no position of its own, so the last known one is added: "button
      // 272 1 -" at 640.00 400.00 becomes "button 272 1 - 640.00 400.00".
      events.push_back(std::string(line).append(" ").append(at));
    } else if (kind == "axis") {
      events.push_back("pixels " + pair);
    } else if (kind == "discrete") {
      // One event per notch, however the compositor grouped them: "discrete 0 -2" gives "notch 0
      // -1" twice, and 0 steps give nothing.
      const int steps = std::stoi(second);
      for (int i = 0; i < std::abs(steps); ++i) {
        events.push_back(std::string("notch ").append(first).append(steps > 0 ? " 1" : " -1"));
      }
    } else {
      events.push_back(line);
    }
  }
  return events;
}

std::optional<std::string> WaylandProbe::modifiersAtEnd(const Lines& lines) const {
  const Lines mods = starting(lines, {"mods"});
  if (mods.empty()) {
    // This text matches no modifier set, so a comparison fails visibly instead of passing for "-",
    // which means none held.
    return "no modifiers line";
  }
  return mods.back().substr(std::string("mods ").size());
}

UserKeyboard::UserKeyboard(const std::string& layout)
    : process_(std::make_unique<ChildProcess>(
          asCompositorUser({stagedIn(runDirectory(), USER_KEYBOARD), layout}))) {
  // The very first line must be exactly "ready"; unlike the probe, nothing may come before it.
  const auto line = process_->readLine(seconds(20));
  ready_ = line == "ready";
  EXPECT_TRUE(ready_) << "user keyboard: " << line.value_or("nothing");
}

void UserKeyboard::activate() {
  process_->write("tap\n");
  // Waiting for the answer keeps the caller from typing before the keyboard program has dealt with
  // the tap.
  EXPECT_EQ(process_->readLine(seconds(20)), "ok");
}

FootReceiver::FootReceiver()
    : TextReceiver(
          runDirectory() / ("received-" + std::to_string(getpid()) + ".txt"),
          asCompositorUser({"foot", "--working-directory=" + runDirectory().string(), "--"}),
          {"LC_ALL=C.UTF-8", "HOME=" + runDirectory().string()}) {
  // The shell opens the file before foot has necessarily mapped its window
  // and taken the keyboard focus.
  std::this_thread::sleep_for(milliseconds(500));
}

bool WaylandSession::useLayout(const std::string& layout) {
  // Without this reset the new keyboard would be started before the assignment destroyed the old
  // one, and both would exist for a while.
  user_.reset();  // one user keyboard at a time, as a desk has
  user_ = std::make_unique<UserKeyboard>(layout);
  return user_->ready();
}

void WaylandSession::beforeTyping() {
  // Until useLayout has been called there is no user keyboard and nothing to activate.
  if (user_) {
    user_->activate();
  }
}

const DisplayServer& waylandServer() {
  // Built on the first call and kept until the program ends, so pointers to it, such as those in
  // test parameters, stay valid.
  static const DisplayServer server{
      .name = "wayland",
      .fixture = "sway",
      .unreachable = {{"WAYLAND_DISPLAY", "DISPLAY"},
                      {"WAYLAND_DISPLAY=tuvane-no-such-socket", "DISPLAY"},
                      {"WAYLAND_DISPLAY=/nonexistent/wayland-0", "DISPLAY=:9999"}},
      .otherServer = "DISPLAY",
      .open = [] { return std::make_unique<WaylandSession>(); },
  };
  return server;
}

}  // namespace e2e
