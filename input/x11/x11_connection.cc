#include "input/x11/x11_connection.h"

#include <X11/extensions/XTest.h>

#include <atomic>
#include <csignal>

namespace input::x11 {
namespace {

// Set from Xlib's I/O error path; never cleared, because Xlib never
// recovers a connection after such an error.
std::atomic<bool> connectionBroken{false};

// Xlib's default prints to standard error and ends the process; the
// injector must stay silent and keep reading its commands.
int ignoreProtocolError(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

int noteBrokenConnection(Display* /*display*/) {
  connectionBroken = true;
  return 0;
}

// Called where Xlib would otherwise call exit(); returning leaves the
// display marked dead, and every later request on it is dropped by Xlib.
void stayAlive(Display* /*display*/, void* /*data*/) { connectionBroken = true; }

}  // namespace

std::unique_ptr<Connection> Connection::open() {
  // Writing to a socket the server closed raises SIGPIPE, whose default
  // action would end the program before Xlib could report the error.
  (void)std::signal(SIGPIPE, SIG_IGN);
  XSetErrorHandler(ignoreProtocolError);
  XSetIOErrorHandler(noteBrokenConnection);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return nullptr;
  }
  XSetIOErrorExitHandler(display, stayAlive, nullptr);
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == False) {
    XCloseDisplay(display);
    return nullptr;
  }
  // Our own fake input must not be held up by a grab another client holds
  // on the server.
  XTestGrabControl(display, True);
  connectionBroken = false;
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display) : display_(display) {}

Connection::~Connection() {
  if (usable()) {
    XCloseDisplay(display_);
  }
}

bool Connection::usable() const { return !connectionBroken; }

void Connection::flush() {
  if (usable()) {
    XFlush(display_);
  }
}

void Connection::sync() {
  if (usable()) {
    XSync(display_, False);
  }
}

}  // namespace input::x11
