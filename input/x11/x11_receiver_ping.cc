#include "input/x11/x11_receiver_ping.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <span>
#include <vector>

namespace input::x11 {
namespace {

bool takesPings(Display* display, Window window, Atom ping) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0) {
    return false;
  }
  const std::span<const Atom> listed(protocols, static_cast<std::size_t>(count));
  const bool found = std::find(listed.begin(), listed.end(), ping) != listed.end();
  XFree(protocols);
  return found;
}

// The focused window or the nearest of its ancestors that takes pings: the
// focus may sit on a child of the client's top-level window, and a window
// manager's frame sits above it.
Window pingedWindow(Display* display, Atom ping) {
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  const Window root = DefaultRootWindow(display);
  while (window != None && window != PointerRoot && window != root) {
    if (takesPings(display, window, ping)) {
      return window;
    }
    Window parent = None;
    Window rootOut = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &rootOut, &parent, &children, &count) == 0) {
      return None;
    }
    if (children != nullptr) {
      XFree(children);
    }
    window = parent;
  }
  return None;
}

bool isAnswer(const XEvent& event, Atom protocols, Atom ping, Window window, long stamp) {
  return event.type == ClientMessage && event.xclient.message_type == protocols &&
         event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[0]) == ping &&
         event.xclient.data.l[1] == stamp && static_cast<Window>(event.xclient.data.l[2]) == window;
}

bool waitForAnswer(Display* display, Atom protocols, Atom ping, Window window, long stamp,
                   std::chrono::steady_clock::time_point deadline) {
  // Other events (keymap changes) go back into the queue, in their order,
  // for whoever reads it next.
  std::vector<XEvent> others;
  auto putBack = [&] {
    // XPutBackEvent puts an event at the head of the queue: the last first.
    std::reverse(others.begin(), others.end());
    for (XEvent& event : others) {
      XPutBackEvent(display, &event);
    }
  };
  while (true) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (isAnswer(event, protocols, ping, window, stamp)) {
        putBack();
        return true;
      }
      others.push_back(event);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      putBack();
      return false;
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 100)));
  }
}

}  // namespace

bool receiverCaughtUp(Display* display, std::chrono::steady_clock::time_point deadline) {
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  const Window window = pingedWindow(display, ping);
  if (window == None) {
    return false;
  }
  const Window root = DefaultRootWindow(display);
  // The answer goes to the root window, to whoever selects its structure
  // events: substructure ones from GTK and Chromium, the root's own
  // structure ones from Qt. Both masks on the root are shared, unlike
  // redirection, which belongs to the window manager.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  XSelectInput(display, root,
               attributes.your_event_mask | SubstructureNotifyMask | StructureNotifyMask);
  // Fake key events reach their receiver while the server handles our
  // requests; the round trip makes sure the ping is queued behind them.
  XSync(display, False);
  const long stamp =
      static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7FFFFFFF);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = protocols;
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(ping);
  message.xclient.data.l[1] = stamp;
  message.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &message);
  XFlush(display);
  const bool answered = waitForAnswer(display, protocols, ping, window, stamp, deadline);
  XSelectInput(display, root, attributes.your_event_mask);
  return answered;
}

}  // namespace input::x11
