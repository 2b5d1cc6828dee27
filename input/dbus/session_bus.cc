#include "input/dbus/session_bus.h"

#include <cerrno>
#include <cstdint>

namespace input::dbus {
namespace {

// Long enough for a loaded compositor to answer, short enough that a hung one
// does not hold the host's commands for long.
constexpr std::uint64_t kCallTimeoutMicroseconds = 3'000'000;

bool connectionLost(int result) {
  return result == -ECONNRESET || result == -ENOTCONN || result == -EPIPE || result == -ESHUTDOWN ||
         result == -ECONNABORTED;
}

}  // namespace

std::unique_ptr<Bus> Bus::openSession() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    return nullptr;
  }
  sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
  return std::unique_ptr<Bus>(new Bus(bus));
}

Bus::~Bus() { sd_bus_flush_close_unref(bus_); }

void Bus::check(int result) {
  if (result < 0 && (connectionLost(result) || sd_bus_is_open(bus_) <= 0)) {
    broken_ = true;
  }
}

bool Bus::hasOwner(const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result =
      sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name);
  sd_bus_error_free(&error);
  int owned = 0;
  if (result >= 0) {
    sd_bus_message_read(reply, "b", &owned);
  }
  sd_bus_message_unref(reply);
  check(result);
  return owned != 0;
}

Message Bus::newCall(const char* destination, const std::string& path, const char* interface,
                     const char* member) {
  sd_bus_message* message = nullptr;
  if (broken_ || sd_bus_message_new_method_call(bus_, &message, destination, path.c_str(),
                                                interface, member) < 0) {
    return nullptr;
  }
  return Message(message);
}

Message Bus::call(Message& message) {
  if (!message || broken_) {
    return nullptr;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call(bus_, message.get(), 0, &error, &reply);
  sd_bus_error_free(&error);
  check(result);
  return result < 0 ? nullptr : Message(reply);
}

void Bus::send(Message& message) {
  if (!message || broken_) {
    return;
  }
  sd_bus_message_set_expect_reply(message.get(), 0);
  check(sd_bus_send(bus_, message.get(), nullptr));
}

bool Bus::watchSignal(sd_bus_slot** slot, const char* sender, const std::string& path,
                      const char* interface, const char* member, bool* seen) {
  auto onSignal = [](sd_bus_message* /*message*/, void* flag, sd_bus_error* /*error*/) {
    *static_cast<bool*>(flag) = true;
    return 0;
  };
  return sd_bus_match_signal(bus_, slot, sender, path.c_str(), interface, member, onSignal, seen) >=
         0;
}

bool Bus::watchOwnerLost(sd_bus_slot** slot, const char* name, bool* lost) {
  auto onOwner = [](sd_bus_message* message, void* flag, sd_bus_error* /*error*/) {
    const char* owned = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &owned, &before, &after) >= 0 && after != nullptr &&
        *after == '\0') {
      *static_cast<bool*>(flag) = true;
    }
    return 0;
  };
  const std::string rule =
      std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
      name + "'";
  return sd_bus_add_match(bus_, slot, rule.c_str(), onOwner, lost) >= 0;
}

bool Bus::dispatch() {
  while (!broken_) {
    const int result = sd_bus_process(bus_, nullptr);
    check(result);
    if (result <= 0) {
      break;
    }
  }
  return !broken_;
}

bool Bus::readProperty(const char* destination, const std::string& path, const char* interface,
                       const char* name, const char* type) {
  if (broken_) {
    return false;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result =
      sd_bus_get_property(bus_, destination, path.c_str(), interface, name, &error, &reply, type);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  check(result);
  return result >= 0;
}

void Bus::flush() {
  if (!broken_) {
    check(sd_bus_flush(bus_));
  }
}

}  // namespace input::dbus
