// What the end-to-end suites need from a display server, so that one suite
// per behaviour runs once on each server the injector has a backend for:
// X11 (a private Xvfb) and Wayland (a private headless sway). Each server's
// fixture implements DisplaySession; displayServers() lists the servers
// compiled in, and each suite is instantiated over that list.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace e2e {

using Lines = std::vector<std::string>;

// What one run of tuvane-input did.
struct InjectorRun {
  int exitStatus = -1;
  std::string output;  // standard output and error together
};

// Runs `argv` to its end with `input` on its standard input.
InjectorRun runToEnd(const std::vector<std::string>& argv, const std::string& input,
                     const std::vector<std::string>& environment,
                     std::chrono::milliseconds timeout);

// One JSON line of the "text" command.
std::string textCommand(const std::u8string& text);

std::string readFile(const std::filesystem::path& path);

// A copy of the program at `path` in `folder`, which a server's own user can
// run even when the build folder is closed to it (a checkout under /root).
std::string stagedIn(const std::filesystem::path& folder, const std::string& path);

// The lines of `lines` that are one of the words in `prefixes` or start with
// it and a space.
Lines starting(const Lines& lines, const std::vector<std::string>& prefixes);

// A terminal running a shell that copies every byte it receives into a file:
// no line editing, no echo, Return arriving as a line feed.
class TextReceiver {
 public:
  // `terminal` is the terminal's command line up to the command it runs.
  TextReceiver(const std::filesystem::path& file, std::vector<std::string> terminal,
               const std::vector<std::string>& environment);
  virtual ~TextReceiver();
  TextReceiver(const TextReceiver&) = delete;
  TextReceiver& operator=(const TextReceiver&) = delete;

  [[nodiscard]] virtual bool ready() const;
  void clear();
  // What the terminal wrote once it reached `size` bytes, or stopped growing
  // for a few seconds.
  std::string receivedWhenAt(std::size_t size);

 private:
  std::filesystem::path file_;
  std::unique_ptr<support::ChildProcess> terminal_;
};

// A key press or release that a probe window of ours received, in the same
// terms on every server.
struct KeyEvent {
  unsigned evdev = 0;  // the physical key (X11's key code less 8)
  bool down = false;
  std::string keysym;  // in hexadecimal, as the probe read it under the keymap
  std::string mods;    // "shift+control+alt+meta" or a part of it, "-" for none
};

// A fullscreen window of ours that writes one line for each event it
// receives (x11_probe.cc, wayland_probe.cc: each server's own words).
class Probe {
 public:
  virtual ~Probe() = default;
  [[nodiscard]] virtual bool ready() const = 0;
  // Runs tuvane-input on `commands` and returns every line the probe wrote
  // for it, in order: up to the answer to a mark sent once the injector has
  // exited.
  Lines deliver(const std::string& commands);
  // The key presses and releases among `lines`.
  [[nodiscard]] virtual std::vector<KeyEvent> keyEvents(const Lines& lines) const = 0;
  // The pointer events among `lines`, in the same words on every server:
  //   "motion X Y"               the pointer moved to (X, Y) on the probe;
  //   "button CODE 1|0 MODS X Y" evdev button CODE went down (1) or up (0)
  //                              where the pointer was, MODS as in KeyEvent;
  //   "notch AXIS 1|-1"          one wheel notch down or right (1), up or
  //                              left (-1), AXIS 0 vertical, 1 horizontal;
  //   "pixels AXIS VALUE"        smooth wheel motion, same signs;
  //   "source SOURCE"            what the wheel motion came from.
  // Coordinates are printed with two decimals; a motion that does not move
  // the pointer is left out. Motions and buttons end with the buttons held
  // ("left+right", "-") on a server whose probe reports them.
  [[nodiscard]] virtual Lines pointerEvents(const Lines& lines) const = 0;
  // Whether pointer events carry the buttons held.
  [[nodiscard]] virtual bool reportsHeldButtons() const { return false; }
  // Whether the wheel's pixels and source reach the probe, besides notches.
  [[nodiscard]] virtual bool reportsWheelPixels() const { return false; }
  // Whether a command's modifier flags reach the probe as presses of the
  // modifier keys; elsewhere they are a modifier state alone.
  [[nodiscard]] virtual bool flagsArriveAsKeys() const { return false; }
  // The keyboard modifiers the probe was last told are set, where the
  // server tells it apart from key events.
  [[nodiscard]] virtual std::optional<std::string> modifiersAtEnd(const Lines& /*lines*/) const {
    return std::nullopt;
  }

 protected:
  virtual InjectorRun runInjector(const std::string& input) = 0;
  // Asks the probe to write "mark N" once it has read all events before.
  virtual void sendMark(long mark) = 0;
  // The probe's output.
  virtual support::ChildProcess& lines() = 0;

 private:
  long marks_ = 0;
};

// The tests' side of the display server they run in.
class DisplaySession {
 public:
  virtual ~DisplaySession() = default;
  // One run of tuvane-input fed `input`, as the host runs it on this server.
  virtual InjectorRun runInjector(const std::string& input,
                                  const std::vector<std::string>& environment = {}) = 0;
  // Makes `layout` ("us", "de") the keyboard layout the user types with;
  // false when that failed.
  virtual bool useLayout(const std::string& layout) = 0;
  // A terminal that has the keyboard focus.
  virtual std::unique_ptr<TextReceiver> openTerminal() = 0;
  // Our probe window, with the keyboard focus and the pointer's whole
  // display.
  virtual std::unique_ptr<Probe> openProbe() = 0;
  // Called before each text is typed: the user's own keyboard is the one the
  // server last saw used.
  virtual void beforeTyping() {}
  // The key codes held on the server now, where the server lets a client see
  // them.
  virtual std::optional<std::vector<int>> keysDown() { return std::nullopt; }
  // The pointer buttons held on the server now, where it lets a client see
  // them.
  virtual std::optional<std::vector<int>> buttonsDown() { return std::nullopt; }
  // The key codes with no symbol in the server's keymap, where typing
  // borrows such spare keys.
  virtual std::optional<std::vector<int>> emptyKeyCodes() { return std::nullopt; }
  // Whether typed text reaches clients as keys of a keymap of its own, each
  // character on a key of its own with no modifier.
  [[nodiscard]] virtual bool typesWithItsOwnKeymap() const { return false; }
};

// A display server the suites run on.
struct DisplayServer {
  std::string name;     // in test names: "x11", "wayland"
  std::string fixture;  // the private server of tests/support/: "xvfb", "sway"
  // Environments (changes to this one) in which no server of this kind can
  // be reached.
  std::vector<std::vector<std::string>> unreachable;
  // The variable through which the other kind of server would be found,
  // removed so that the injector meets only this one.
  std::string otherServer;
  // The session on the server the test runs in (started by the fixture).
  std::function<std::unique_ptr<DisplaySession>()> open;
};

inline std::ostream& operator<<(std::ostream& out, const DisplayServer* server) {
  return out << server->name;
}

// The servers whose injector backend is compiled in.
std::vector<const DisplayServer*> displayServers();
// Each server's entry, defined with its session.
const DisplayServer& x11Server();
const DisplayServer& waylandServer();

}  // namespace e2e
