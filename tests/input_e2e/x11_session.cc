#include "x11_session.h"

#include <gtest/gtest.h>
// Xlib after gtest: Xlib's macros (None, Bool) clash with gtest's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <filesystem>
#include <iomanip>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/support/child_process.h"

namespace e2e {

using support::ChildProcess;

using std::chrono::milliseconds;
using std::chrono::seconds;

int runCommand(const std::vector<std::string>& argv) {
  ChildProcess child(argv);
  child.closeInput();
  const std::string output = child.readToEnd(seconds(60));
  const int status = child.wait(seconds(60)).value_or(-1);
  if (status != 0) {
    ADD_FAILURE() << argv[0] << " exited with " << status << ": " << output;
  }
  return status;
}

unsigned long keysymNamed(const char* name) { return XStringToKeysym(name); }

namespace {

// xterm with the copying shell; its window is found by its title.
class XtermReceiver : public TextReceiver {
 public:
  explicit XtermReceiver(X11Session& session)
      : TextReceiver(std::filesystem::temp_directory_path() /
                         ("tuvane-receiver-" + std::to_string(getpid()) + ".txt"),
                     {"xterm", "-u8", "-T", title(), "-geometry", "200x60+0+0", "-e"},
                     {"LC_ALL=C.UTF-8"}),
        window_(session.waitForWindow(title(), seconds(30))) {
    // With no window manager the focus follows the pointer.
    session.warpPointer(100, 100);
  }
  [[nodiscard]] bool ready() const override { return window_ != 0 && TextReceiver::ready(); }

 private:
  static std::string title() { return "tuvane-receiver-" + std::to_string(getpid()); }
  unsigned long window_ = 0;
};

}  // namespace

struct X11Session::Impl {
  Display* display = nullptr;
};

X11Session::X11Session() : impl_(new Impl) {
  impl_->display = XOpenDisplay(nullptr);
  if (impl_->display == nullptr) {
    ADD_FAILURE() << "cannot open DISPLAY; run the test through tests/support/with.sh xvfb";
    std::abort();
  }
}

X11Session::~X11Session() {
  XCloseDisplay(impl_->display);
  delete impl_;
}

InjectorRun X11Session::runInjector(const std::string& input,
                                    const std::vector<std::string>& environment) {
  return runToEnd({TUVANE_INPUT}, input, environment, seconds(120));
}

bool X11Session::useLayout(const std::string& layout) {
  const bool loaded = runCommand({"setxkbmap", layout}) == 0;
  XSync(impl_->display, False);
  return loaded;
}

std::unique_ptr<TextReceiver> X11Session::openTerminal() {
  return std::make_unique<XtermReceiver>(*this);
}

namespace {

std::vector<std::string> withOptions(const std::string& program,
                                     const std::vector<std::string>& options) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

}  // namespace

std::unique_ptr<Probe> X11Session::openProbe() { return std::make_unique<X11Probe>(*this); }

X11Probe::X11Probe(X11Session& session, const std::vector<std::string>& options)
    : session_(session), process_(withOptions(X11_PROBE, options)) {
  const auto ready = process_.readLine(seconds(20));
  if (ready.has_value() && ready->rfind("ready ", 0) == 0) {
    window_ = std::stoul(ready->substr(6));
  } else {
    ADD_FAILURE() << "probe: " << ready.value_or("nothing");
  }
}

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string result = names.empty() ? "-" : names.front();
  for (std::size_t i = 1; i < names.size(); ++i) {
    result.append("+").append(names[i]);
  }
  return result;
}

// The modifier bits of an X state in the words of the command's "mods".
std::string modifierNames(unsigned state) {
  static const std::vector<std::pair<unsigned, const char*>> kModifiers{
      {ShiftMask, "shift"}, {ControlMask, "control"}, {Mod1Mask, "alt"}, {Mod4Mask, "meta"}};
  std::vector<std::string> names;
  for (const auto& [bit, name] : kModifiers) {
    if ((state & bit) != 0) {
      names.emplace_back(name);
      state &= ~bit;
    }
  }
  if (state != 0) {  // any other bit shows, so that a check naming the mods fails
    std::ostringstream rest;
    rest << std::hex << state;
    names.push_back(rest.str());
  }
  return joined(names);
}

constexpr unsigned kButtonMasks =
    Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// The pointer buttons an X state holds, left, right, middle.
std::string heldButtonNames(unsigned state) {
  std::vector<std::string> names;
  for (const auto& [bit, name] : {std::pair{Button1Mask, "left"}, std::pair{Button3Mask, "right"},
                                  std::pair{Button2Mask, "middle"}}) {
    if ((state & bit) != 0) {
      names.emplace_back(name);
    }
  }
  return joined(names);
}

std::string position(double x, double y) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << x << " " << y;
  return out.str();
}

}  // namespace

std::vector<KeyEvent> X11Probe::keyEvents(const Lines& lines) const {
  std::vector<KeyEvent> events;
  for (const std::string& line : starting(lines, {"keydown", "keyup"})) {
    std::istringstream fields(line);
    std::string kind;
    unsigned code = 0;
    KeyEvent event;
    unsigned state = 0;
    fields >> kind >> code >> event.keysym >> std::hex >> state;
    event.evdev = code - 8;
    event.down = kind == "keydown";
    event.mods = modifierNames(state);
    events.push_back(event);
  }
  return events;
}

Lines X11Probe::pointerEvents(const Lines& lines) const {
  // Buttons 1 to 3 as evdev numbers them; 4 to 7 are the wheel's notches.
  static const std::vector<std::string> kButtons{"", "272", "274", "273"};
  static const std::vector<std::string> kNotches{"0 -1", "0 1", "1 -1", "1 1"};
  Lines events;
  std::string at;
  for (const std::string& line : starting(lines, {"motion", "press", "release"})) {
    std::istringstream fields(line);
    std::string kind;
    unsigned button = 0;
    fields >> kind;
    if (kind != "motion") {
      fields >> button;
    }
    int x = 0;
    int y = 0;
    unsigned state = 0;
    fields >> x >> y >> std::hex >> state;
    const std::string held = heldButtonNames(state);
    if (kind == "motion") {
      if (position(x, y) != at) {
        at = position(x, y);
        events.push_back(std::string("motion ").append(at).append(" ").append(held));
      }
    } else if (button >= 4 && button <= 7) {
      if (kind == "press") {
        events.push_back("notch " + kNotches[button - 4]);
      }
    } else if (button >= 1 && button <= 3) {
      at = position(x, y);
      events.push_back(std::string("button ")
                           .append(kButtons[button])
                           .append(kind == "press" ? " 1 " : " 0 ")
                           .append(modifierNames(state & ~kButtonMasks))
                           .append(" ")
                           .append(at)
                           .append(" ")
                           .append(held));
    }
  }
  return events;
}

std::optional<std::vector<int>> X11Session::keysDown() {
  char keys[32];
  XQueryKeymap(impl_->display, keys);
  std::vector<int> down;
  for (int code = 0; code < 256; ++code) {
    if ((keys[code / 8] & (1 << (code % 8))) != 0) {
      down.push_back(code);
    }
  }
  return down;
}

std::optional<std::vector<int>> X11Session::buttonsDown() {
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int x = 0;
  int y = 0;
  unsigned mask = 0;
  XQueryPointer(impl_->display, DefaultRootWindow(impl_->display), &root, &child, &rootX, &rootY,
                &x, &y, &mask);
  std::vector<int> down;
  for (int button = 1; button <= 5; ++button) {
    if ((mask & (Button1Mask << (button - 1))) != 0) {
      down.push_back(button);
    }
  }
  return down;
}

void X11Session::holdKey(int keyCode, bool down) {
  XTestFakeKeyEvent(impl_->display, static_cast<unsigned>(keyCode), down ? True : False, 0);
  XSync(impl_->display, False);
}

bool X11Session::capsLocked() {
  XkbStateRec state{};
  XkbGetState(impl_->display, XkbUseCoreKbd, &state);
  return (state.locked_mods & LockMask) != 0;
}

std::optional<std::vector<int>> X11Session::emptyKeyCodes() {
  int minCode = 0;
  int maxCode = 0;
  XDisplayKeycodes(impl_->display, &minCode, &maxCode);
  int perKey = 0;
  KeySym* map = XGetKeyboardMapping(impl_->display, static_cast<KeyCode>(minCode),
                                    maxCode - minCode + 1, &perKey);
  std::vector<int> empty;
  for (int code = minCode; code <= maxCode; ++code) {
    bool none = true;
    for (int i = 0; i < perKey; ++i) {
      none = none && map[(code - minCode) * perKey + i] == NoSymbol;
    }
    if (none) {
      empty.push_back(code);
    }
  }
  XFree(map);
  return empty;
}

void X11Session::sendMark(unsigned long window, long mark) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.format = 32;
  event.xclient.message_type = XInternAtom(impl_->display, "TUVANE_MARK", False);
  event.xclient.data.l[0] = mark;
  XSendEvent(impl_->display, window, False, NoEventMask, &event);
  XSync(impl_->display, False);
}

void X11Session::warpPointer(int x, int y) {
  XWarpPointer(impl_->display, 0, DefaultRootWindow(impl_->display), 0, 0, 0, 0, x, y);
  XSync(impl_->display, False);
}

namespace {

Window findViewable(Display* display, Window window, const std::string& name) {
  char* windowName = nullptr;
  if (XFetchName(display, window, &windowName) != 0 && windowName != nullptr) {
    const bool match = name == windowName;
    XFree(windowName);
    XWindowAttributes attributes{};
    if (match && XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      return window;
    }
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && found == 0; ++i) {
      found = findViewable(display, children[i], name);
    }
    XFree(children);
  }
  return found;
}

}  // namespace

unsigned long X11Session::waitForWindow(const std::string& name, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const Window found = findViewable(impl_->display, DefaultRootWindow(impl_->display), name);
    if (found != 0) {
      return found;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  return 0;
}

const DisplayServer& x11Server() {
  static const DisplayServer server{
      .name = "x11",
      .fixture = "xvfb",
      .unreachable = {{"DISPLAY", "WAYLAND_DISPLAY"}, {"DISPLAY=:9999", "WAYLAND_DISPLAY"}},
      .otherServer = "WAYLAND_DISPLAY",
      .open = [] { return std::make_unique<X11Session>(); },
  };
  return server;
}

}  // namespace e2e
