// x11_probe: an X client that covers the screen with one window, takes the
// keyboard focus and writes one line to standard output for every input
// event that reaches it, so tests can see what a real receiver gets.
//
//   ready WINDOW                      once mapped and focused
//   motion X Y STATE                  root coordinates, modifier/button state
//   press|release BUTTON X Y STATE
//   keydown|keyup KEYCODE KEYSYM STATE
//   mark N                            a ClientMessage carrying N (a test's
//                                     marker that everything before it arrived)
//
// STATE is the event's state mask in hexadecimal; KEYSYM the symbol the key
// gives in the event's group and level, in hexadecimal.
//
//   x11_probe --stall-ms N   stops for N ms at the first key press before
//                            reading on, as a receiver busy drawing does, so
//                            that keys and keymap changes pile up behind it
//   x11_probe --answer-pings lists _NET_WM_PING in its WM_PROTOCOLS and
//                            answers each ping when it reads it, as GTK, Qt
//                            and Chromium do
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// The probe's own copy of the keyboard map, fetched whole whenever the server
// says the mapping changed. Xlib's cached map is refreshed lazily and only for
// the key range of the first change it is told of, so a burst of rebindings
// could leave it reading new keys with old symbols.
XkbDescPtr keyboardMap = nullptr;

void fetchKeyboardMap(Display* display) {
  if (keyboardMap != nullptr) {
    XkbFreeKeyboard(keyboardMap, 0, True);
  }
  keyboardMap = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
}

KeySym symbolOf(const XKeyEvent& key) {
  KeySym symbol = NoSymbol;
  unsigned consumed = 0;
  if (keyboardMap != nullptr) {
    XkbTranslateKeyCode(keyboardMap, static_cast<KeyCode>(key.keycode), key.state, &consumed,
                        &symbol);
  }
  return symbol;
}

int xkbEventBase = -1;
std::chrono::milliseconds stall{0};
Atom wmProtocols = None;
Atom wmPing = None;

// The answer EWMH asks for: the same message, sent to the root window.
bool answerPing(Display* display, const XClientMessageEvent& message) {
  if (wmPing == None || message.message_type != wmProtocols ||
      static_cast<Atom>(message.data.l[0]) != wmPing) {
    return false;
  }
  XEvent answer{};
  answer.xclient = message;
  answer.xclient.window = DefaultRootWindow(display);
  XSendEvent(display, answer.xclient.window, False,
             SubstructureNotifyMask | SubstructureRedirectMask, &answer);
  XFlush(display);
  return true;
}

void printEvent(Display* display, const XEvent& event) {
  if (event.type == xkbEventBase) {
    // A new layout (setxkbmap) or a changed map reaches us as an XKB event.
    fetchKeyboardMap(display);
    return;
  }
  switch (event.type) {
    case MotionNotify:
      std::printf("motion %d %d %x\n", event.xmotion.x_root, event.xmotion.y_root,
                  event.xmotion.state);
      break;
    case ButtonPress:
    case ButtonRelease:
      std::printf("%s %u %d %d %x\n", event.type == ButtonPress ? "press" : "release",
                  event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root,
                  event.xbutton.state);
      break;
    case KeyPress:
    case KeyRelease: {
      if (stall.count() > 0) {
        std::this_thread::sleep_for(stall);
        stall = std::chrono::milliseconds(0);
      }
      std::printf("%s %u %lx %x\n", event.type == KeyPress ? "keydown" : "keyup",
                  event.xkey.keycode, symbolOf(event.xkey), event.xkey.state);
      break;
    }
    case MappingNotify:
      // What every Xlib client must do to see keymap changes, or it goes on
      // reading keys with the mapping it loaded first.
      XRefreshKeyboardMapping(const_cast<XMappingEvent*>(&event.xmapping));
      fetchKeyboardMap(display);
      return;
    case ClientMessage:
      if (!answerPing(display, event.xclient)) {
        std::printf("mark %ld\n", event.xclient.data.l[0]);
      }
      break;
    default:
      return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool answersPings = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--stall-ms" && i + 1 < argc) {
      stall = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (option == "--answer-pings") {
      answersPings = true;
    }
  }
  // Line-buffered, so that a test sees each event as soon as it arrives.
  if (std::setvbuf(stdout, nullptr, _IOLBF, 0) != 0) {
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    (void)std::fprintf(stderr, "x11_probe: cannot open the display\n");
    return 1;
  }
  Screen* screen = DefaultScreenOfDisplay(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                          KeyReleaseMask | StructureNotifyMask;
  Window window = XCreateWindow(
      display, RootWindowOfScreen(screen), 0, 0, static_cast<unsigned>(WidthOfScreen(screen)),
      static_cast<unsigned>(HeightOfScreen(screen)), 0, CopyFromParent, InputOutput, CopyFromParent,
      CWOverrideRedirect | CWEventMask, &attributes);
  if (answersPings) {
    wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    wmPing = XInternAtom(display, "_NET_WM_PING", False);
    XSetWMProtocols(display, window, &wmPing, 1);
  }
  XMapRaised(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) {
      break;
    }
  }
  int opcode = 0;
  int errorBase = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  if (XkbQueryExtension(display, &opcode, &xkbEventBase, &errorBase, &major, &minor)) {
    const unsigned changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
  }
  fetchKeyboardMap(display);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  std::printf("ready %lu\n", window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    printEvent(display, event);
  }
}
