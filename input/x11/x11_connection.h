// The injector's one connection to the X server, with Xlib's process-ending
// error paths replaced: a broken connection makes the backend go quiet
// instead of ending the program.
#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace input::x11 {

class Connection {
 public:
  // The display that $DISPLAY names, or null when it cannot be opened or
  // lacks the XTEST extension. Never prints.
  static std::unique_ptr<Connection> open();

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The Xlib handle; only meaningful while usable().
  Display* display() const { return display_; }
  // False once the server went away or the socket broke.
  bool usable() const;
  // Sends buffered requests.
  void flush();
  // Sends buffered requests and waits until the server has handled them.
  void sync();

 private:
  explicit Connection(Display* display);

  Display* display_;
};

}  // namespace input::x11
