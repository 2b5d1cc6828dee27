// The tests' side of a private headless sway (tests/support/sway.sh): how
// to start clients as the compositor's user, run tuvane-input as the host
// does, the two receivers, a probe window of ours and foot, and the session
// the suites that run on every display server use.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display_session.h"
#include "tests/support/child_process.h"

namespace e2e {

using support::ChildProcess;

// `argv` prefixed with the fixture's $TUVANE_RUN_AS, so that it runs as the
// compositor's user.
std::vector<std::string> asCompositorUser(std::vector<std::string> argv);
// A folder that user may write to ($TUVANE_RUN_DIR).
std::filesystem::path runDirectory();

// One run of tuvane-input fed `input`, as the compositor's user.
InjectorRun runInjectorAsCompositorUser(const std::string& input,
                                        const std::vector<std::string>& environment = {});

// Runs swaymsg with `args` against the fixture's compositor; its exit status.
int swaymsg(const std::vector<std::string>& args);

// Our fullscreen probe window (wayland_probe.cc). Its lines: "enter",
// "leave", "motion X Y", "button CODE STATE MODS", "axis AXIS VALUE",
// "discrete AXIS STEPS", "source SOURCE", "key CODE STATE KEYSYM MODS",
// "mods MODS" (CODE the evdev code, STATE 1 for a press, MODS such as
// "shift+control" or "-"), and "mark N" answering ours on standard input.
class WaylandProbe : public Probe {
 public:
  WaylandProbe();
  [[nodiscard]] bool ready() const override { return ready_; }
  [[nodiscard]] std::vector<KeyEvent> keyEvents(const Lines& lines) const override;
  [[nodiscard]] Lines pointerEvents(const Lines& lines) const override;
  [[nodiscard]] bool reportsWheelPixels() const override { return true; }
  [[nodiscard]] std::optional<std::string> modifiersAtEnd(const Lines& lines) const override;

 private:
  InjectorRun runInjector(const std::string& input) override {
    return runInjectorAsCompositorUser(input);
  }
  // tuvane-input waits for the compositor before it exits, so everything it
  // caused has been sent to the probe before the probe's own round trip.
  void sendMark(long mark) override { process_->write("mark " + std::to_string(mark) + "\n"); }
  ChildProcess& lines() override { return *process_; }

  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

// The user's own keyboard with a given layout (wayland_user_keyboard): the
// seat's keyboard, whose layout named keys are typed under.
class UserKeyboard {
 public:
  explicit UserKeyboard(const std::string& layout);
  bool ready() const { return ready_; }
  // Presses a key that types nothing, so that this keyboard is the seat's
  // active one again, as when the user last typed on it.
  void activate();

 private:
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

// foot running the copying shell.
class FootReceiver : public TextReceiver {
 public:
  FootReceiver();
};

class WaylandSession : public DisplaySession {
 public:
  InjectorRun runInjector(const std::string& input,
                          const std::vector<std::string>& environment = {}) override {
    return runInjectorAsCompositorUser(input, environment);
  }
  // The user's own keyboard with that layout.
  bool useLayout(const std::string& layout) override;
  std::unique_ptr<TextReceiver> openTerminal() override { return std::make_unique<FootReceiver>(); }
  std::unique_ptr<Probe> openProbe() override { return std::make_unique<WaylandProbe>(); }
  void beforeTyping() override;
  // Text is typed under a keymap the injector sends for it.
  [[nodiscard]] bool typesWithItsOwnKeymap() const override { return true; }

 private:
  std::unique_ptr<UserKeyboard> user_;
};

}  // namespace e2e
