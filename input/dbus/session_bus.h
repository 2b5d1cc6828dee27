// One connection to the session bus through sd-bus, held for the process's
// whole life: a remote-desktop session (mutter's or a portal's) ends when the
// connection that made it closes.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace input::dbus {

// Frees an sd-bus message when it goes out of scope.
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

class Bus {
 public:
  // The session bus of $DBUS_SESSION_BUS_ADDRESS (or $XDG_RUNTIME_DIR/bus),
  // or null when there is none.
  static std::unique_ptr<Bus> openSession();

  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  ~Bus();

  sd_bus* get() const { return bus_; }

  // Whether a connection owns `name` now. Asks the bus itself, so a service
  // that is not running is never started or waited for.
  bool hasOwner(const char* name);

  // A method call whose reply we wait for (at most a few seconds); null on
  // any error, which then marks the connection as failed if it broke.
  Message newCall(const char* destination, const std::string& path, const char* interface,
                  const char* member);
  Message call(Message& message);

  // Sends a call without asking for a reply: events follow each other without
  // a round trip each, in order, since the bus keeps a sender's order.
  void send(Message& message);
  // Builds and sends such a call; false when it could not be sent.
  template <typename... Args>
  bool sendCall(const char* destination, const std::string& path, const char* interface,
                const char* member, const char* types, Args... args) {
    Message message = newCall(destination, path, interface, member);
    if (!message || sd_bus_message_append(message.get(), types, args...) < 0) {
      return false;
    }
    send(message);
    return !broken_;
  }

  // Reads a property of type `type` and drops it: a round trip, since a
  // service answers after the calls sent before. False when it failed.
  bool readProperty(const char* destination, const std::string& path, const char* interface,
                    const char* name, const char* type);

  // Sets `*seen` when the `member` signal of `path` arrives (from `sender`,
  // unless null), while `*slot` is held.
  bool watchSignal(sd_bus_slot** slot, const char* sender, const std::string& path,
                   const char* interface, const char* member, bool* seen);
  // Sets `*lost` when `name` loses its owner: the service ended.
  bool watchOwnerLost(sd_bus_slot** slot, const char* name, bool* lost);

  // Handles the signals that arrived, without waiting. False once the
  // connection is broken.
  bool dispatch();
  // Waits until everything sent has been written to the bus.
  void flush();

  bool broken() const { return broken_; }

 private:
  explicit Bus(sd_bus* bus) : bus_(bus) {}
  void check(int result);

  sd_bus* bus_;
  bool broken_ = false;
};

}  // namespace input::dbus
