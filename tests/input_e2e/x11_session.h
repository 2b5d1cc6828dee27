// The tests' own view of the private X display: what the server holds, and
// the few changes a test makes to it (layout, monitors, a key the "user"
// holds).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display_session.h"

namespace e2e {

// Runs a command to its end and returns its exit status.
int runCommand(const std::vector<std::string>& argv);

// The keysym of an X keysym name such as "Return" or "adiaeresis".
unsigned long keysymNamed(const char* name);

// The probe window of x11_probe.cc. Its lines: "motion X Y STATE",
// "press|release BUTTON X Y STATE", "keydown|keyup KEYCODE KEYSYM STATE"
// (STATE the X modifier and button mask in hexadecimal), and "mark N"
// for the ClientMessage marks that close each delivery.
class X11Probe;

class X11Session : public DisplaySession {
 public:
  // Opens $DISPLAY; fails the test when it cannot.
  X11Session();
  ~X11Session() override;
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  InjectorRun runInjector(const std::string& input,
                          const std::vector<std::string>& environment = {}) override;
  // Loads an XKB layout and waits until the server has it.
  bool useLayout(const std::string& layout) override;
  // xterm, focused by the pointer (there is no window manager).
  std::unique_ptr<TextReceiver> openTerminal() override;
  std::unique_ptr<Probe> openProbe() override;
  // The key codes that are down on the server now.
  std::optional<std::vector<int>> keysDown() override;
  // The pointer buttons (1 to 5) that are down now.
  std::optional<std::vector<int>> buttonsDown() override;
  // Key codes whose keymap entry holds no symbol at all.
  std::optional<std::vector<int>> emptyKeyCodes() override;

  // Presses or releases a key as a user would, through XTEST.
  void holdKey(int keyCode, bool down);
  // Whether Caps Lock is locked on.
  bool capsLocked();
  // Sends `window` a ClientMessage carrying `mark`.
  void sendMark(unsigned long window, long mark);
  // Moves the pointer to root coordinates (x, y).
  void warpPointer(int x, int y);
  // The first viewable window whose name is `name`, waiting up to `timeout`;
  // 0 when none showed up.
  unsigned long waitForWindow(const std::string& name, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  Impl* impl_;
};

class X11Probe : public Probe {
 public:
  // `options` are the probe's own (x11_probe.cc).
  explicit X11Probe(X11Session& session, const std::vector<std::string>& options = {});
  [[nodiscard]] bool ready() const override { return window_ != 0; }
  [[nodiscard]] std::vector<KeyEvent> keyEvents(const Lines& lines) const override;
  // Wheel notches are clicks of buttons 4 to 7; the X state of each event
  // names the buttons held.
  [[nodiscard]] Lines pointerEvents(const Lines& lines) const override;
  [[nodiscard]] bool reportsHeldButtons() const override { return true; }
  // XTEST has no modifier state of its own: the injector presses the keys.
  [[nodiscard]] bool flagsArriveAsKeys() const override { return true; }

 private:
  InjectorRun runInjector(const std::string& input) override { return session_.runInjector(input); }
  // A ClientMessage, which the server queues behind the injector's events.
  void sendMark(long mark) override { session_.sendMark(window_, mark); }
  support::ChildProcess& lines() override { return process_; }

  X11Session& session_;
  support::ChildProcess process_;
  unsigned long window_ = 0;
};

}  // namespace e2e
