// One connection to the session bus through libdbus, held for the process's
// whole life: a remote-desktop session (mutter's or a portal's) ends when the
// connection that made it closes.
//
// libdbus rather than sd-bus: inside a Flatpak the session bus is
// xdg-dbus-proxy, which closes a connection whose authentication arrives in
// one write, as sd-bus sends it; libdbus waits for each answer of the
// handshake, as the proxy expects.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/dbus/message.h"

namespace input::dbus {

class Bus;

// A signal handler in force while this object lives; it must not outlive
// its bus.
class Watch {
 public:
  Watch(Bus& bus, std::string rule, std::function<void(DBusMessage*)> handler);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch();

 private:
  friend class Bus;
  Bus& bus_;
  std::string rule_;
  std::string path_;
  std::string interface_;
  std::string member_;
  std::function<void(DBusMessage*)> handler_;
};

class Bus {
 public:
  // How long a method call may take before it counts as failed: long enough
  // for a loaded compositor to answer, short enough that a hung one does not
  // hold the host's commands for long.
  static constexpr std::chrono::milliseconds kCallTimeout{3000};

  // The session bus of $DBUS_SESSION_BUS_ADDRESS (or $XDG_RUNTIME_DIR/bus),
  // or null when there is none. Never starts a bus of its own.
  static std::unique_ptr<Bus> openSession();

  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  ~Bus();

  // Our unique name on the bus (":1.42").
  std::string uniqueName() const;

  // Whether a connection owns `name` now. Asks the bus itself, so a service
  // that is not running is never started or waited for.
  bool hasOwner(const char* name);

  // A method call whose reply we wait for (at most `timeout`); null on any
  // error, which then marks the connection as failed if it broke.
  Message newCall(const char* destination, const std::string& path, const char* interface,
                  const char* member);
  Message call(Message& message, std::chrono::milliseconds timeout = kCallTimeout);

  // Sends a call without asking for a reply: events follow each other without
  // a round trip each, in order, since the bus keeps a sender's order.
  void send(Message& message);
  // Builds and sends such a call; false when it could not be sent.
  template <typename... Args>
  bool sendCall(const char* destination, const std::string& path, const char* interface,
                const char* member, const Args&... args) {
    Message message = newCall(destination, path, interface, member);
    if (!message || !append(message.get(), args...)) {
      return false;
    }
    send(message);
    return !broken_;
  }

  // Builds a call and waits for its reply; false on an error reply or when
  // it could not be sent. For services that would handle calls sent without
  // waiting out of order.
  template <typename... Args>
  bool callAndWait(const char* destination, const std::string& path, const char* interface,
                   const char* member, const Args&... args) {
    Message message = newCall(destination, path, interface, member);
    return message && append(message.get(), args...) && call(message) != nullptr;
  }

  // Reads a property and returns the reply (its one argument a variant):
  // a round trip, since a service answers after the calls sent before. Null
  // when it failed.
  Message getProperty(const char* destination, const std::string& path, const char* interface,
                      const char* name);
  bool readProperty(const char* destination, const std::string& path, const char* interface,
                    const char* name) {
    return getProperty(destination, path, interface, name) != nullptr;
  }

  // Calls `handler` with each `member` signal of `path` (from `sender`,
  // unless null) while the returned watch lives; null when the bus refused.
  std::unique_ptr<Watch> watchSignal(const char* sender, const std::string& path,
                                     const char* interface, const char* member,
                                     std::function<void(DBusMessage*)> handler);
  // Sets `*seen` when such a signal arrives.
  std::unique_ptr<Watch> watchSignal(const char* sender, const std::string& path,
                                     const char* interface, const char* member, bool* seen);
  // Sets `*lost` when `name` loses its owner: the service ended.
  std::unique_ptr<Watch> watchOwnerLost(const char* name, bool* lost);

  // Handles the signals that arrived, without waiting. False once the
  // connection is broken.
  bool dispatch();
  // Waits up to `timeout` for a message, then handles what arrived. False
  // when nothing arrived (or the connection broke).
  bool wait(std::chrono::milliseconds timeout);
  // Waits until everything sent has been written to the bus.
  void flush();

  bool broken() const { return broken_; }

 private:
  friend class Watch;
  explicit Bus(DBusConnection* connection);
  static DBusHandlerResult onMessage(DBusConnection* connection, DBusMessage* message, void* self);
  void checkConnected();

  DBusConnection* connection_;
  bool broken_ = false;
  bool filtered_ = false;
  std::vector<Watch*> watches_;
};

}  // namespace input::dbus
