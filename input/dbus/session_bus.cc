#include "input/dbus/session_bus.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace input::dbus {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// Frees a libdbus error's message when it goes out of scope.
struct Error {
  DBusError error{};
  Error() { dbus_error_init(&error); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { dbus_error_free(&error); }
};

// The session bus's address as every D-Bus client finds it. libdbus would
// fall back to starting a bus of its own (autolaunch) when there is none;
// a program that probes silently must not.
std::string sessionAddress() {
  // Read once at start-up, before any other thread exists.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");  // NOLINT(concurrency-mt-unsafe)
  if (address != nullptr && *address != '\0') {
    return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  if (runtime != nullptr && *runtime != '\0') {
    return std::string("unix:path=") + runtime + "/bus";
  }
  return {};
}

int milliseconds(std::chrono::milliseconds timeout) { return static_cast<int>(timeout.count()); }

}  // namespace

Watch::Watch(Bus& bus, std::string rule, std::function<void(DBusMessage*)> handler)
    : bus_(bus), rule_(std::move(rule)), handler_(std::move(handler)) {
  bus_.watches_.push_back(this);
}

Watch::~Watch() {
  std::erase(bus_.watches_, this);
  if (!bus_.broken_) {
    // Without an error to fill, libdbus sends the call and does not wait.
    dbus_bus_remove_match(bus_.connection_, rule_.c_str(), nullptr);
  }
}

std::unique_ptr<Bus> Bus::openSession() {
  const std::string address = sessionAddress();
  if (address.empty()) {
    return nullptr;
  }
  // libdbus would ignore SIGPIPE for the whole process; it writes with
  // MSG_NOSIGNAL anyway, and our output keeps the default.
  dbus_connection_set_change_sigpipe(FALSE);
  Error error;
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error.error);
  if (connection == nullptr) {
    return nullptr;
  }
  // A bus that goes away must not end the process: the host's commands are
  // then read and dropped.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  if (dbus_bus_register(connection, &error.error) == 0) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return nullptr;
  }
  auto bus = std::unique_ptr<Bus>(new Bus(connection));
  bus->filtered_ = dbus_connection_add_filter(connection, &Bus::onMessage, bus.get(), nullptr) != 0;
  return bus->filtered_ ? std::move(bus) : nullptr;
}

Bus::Bus(DBusConnection* connection) : connection_(connection) {}

Bus::~Bus() {
  if (filtered_) {
    dbus_connection_remove_filter(connection_, &Bus::onMessage, this);
  }
  if (!broken_) {
    dbus_connection_flush(connection_);
  }
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

std::string Bus::uniqueName() const {
  const char* name = dbus_bus_get_unique_name(connection_);
  return name != nullptr ? name : "";
}

void Bus::checkConnected() {
  if (dbus_connection_get_is_connected(connection_) == 0) {
    broken_ = true;
  }
}

bool Bus::hasOwner(const char* name) {
  Message call = newCall(kBusName, kBusPath, kBusName, "NameHasOwner");
  bool owned = false;
  if (call && append(call.get(), name)) {
    Message reply = this->call(call);
    MessageReader reader(reply.get());
    if (!reply || !reader.read(owned)) {
      owned = false;
    }
  }
  return owned;
}

Message Bus::newCall(const char* destination, const std::string& path, const char* interface,
                     const char* member) {
  // libdbus aborts on an invalid path; ours come from peers, so check first.
  if (broken_ || dbus_validate_path(path.c_str(), nullptr) == 0) {
    return nullptr;
  }
  return Message(dbus_message_new_method_call(destination, path.c_str(), interface, member));
}

Message Bus::call(Message& message, std::chrono::milliseconds timeout) {
  if (!message || broken_) {
    return nullptr;
  }
  Error error;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(
      connection_, message.get(), milliseconds(timeout), &error.error);
  checkConnected();
  return Message(reply);
}

void Bus::send(Message& message) {
  if (!message || broken_) {
    return;
  }
  dbus_message_set_no_reply(message.get(), TRUE);
  if (dbus_connection_send(connection_, message.get(), nullptr) == 0) {
    broken_ = true;
  }
  checkConnected();
}

Message Bus::getProperty(const char* destination, const std::string& path, const char* interface,
                         const char* name) {
  Message get = newCall(destination, path, "org.freedesktop.DBus.Properties", "Get");
  if (!get || !append(get.get(), interface, name)) {
    return nullptr;
  }
  return call(get);
}

std::unique_ptr<Watch> Bus::watchSignal(const char* sender, const std::string& path,
                                        const char* interface, const char* member,
                                        std::function<void(DBusMessage*)> handler) {
  if (broken_) {
    return nullptr;
  }
  std::string rule = "type='signal',";
  if (sender != nullptr) {
    rule += std::string("sender='") + sender + "',";
  }
  rule += "path='" + path + "',interface='" + interface + "',member='" + member + "'";
  auto watch = std::make_unique<Watch>(*this, rule, std::move(handler));
  watch->path_ = path;
  watch->interface_ = interface;
  watch->member_ = member;
  Error error;
  dbus_bus_add_match(connection_, rule.c_str(), &error.error);
  if (dbus_error_is_set(&error.error) != 0) {
    checkConnected();
    return nullptr;
  }
  return watch;
}

std::unique_ptr<Watch> Bus::watchSignal(const char* sender, const std::string& path,
                                        const char* interface, const char* member, bool* seen) {
  return watchSignal(sender, path, interface, member, [seen](DBusMessage*) { *seen = true; });
}

std::unique_ptr<Watch> Bus::watchOwnerLost(const char* name, bool* lost) {
  const std::string watched = name;
  auto watch = watchSignal(kBusName, kBusPath, kBusName, "NameOwnerChanged",
                           [watched, lost](DBusMessage* message) {
                             MessageReader reader(message);
                             std::string owned;
                             std::string before;
                             std::string after;
                             if (reader.read(owned) && reader.read(before) && reader.read(after) &&
                                 owned == watched && after.empty()) {
                               *lost = true;
                             }
                           });
  return watch;
}

DBusHandlerResult Bus::onMessage(DBusConnection* /*connection*/, DBusMessage* message, void* self) {
  auto* bus = static_cast<Bus*>(self);
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) {
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  // The bus delivers what any of our rules matches; each watch takes its own.
  // A copy, since a handler may end a watch.
  const std::vector<Watch*> watches = bus->watches_;
  for (Watch* watch : watches) {
    if (std::find(bus->watches_.begin(), bus->watches_.end(), watch) != bus->watches_.end() &&
        dbus_message_has_path(message, watch->path_.c_str()) != 0 &&
        dbus_message_is_signal(message, watch->interface_.c_str(), watch->member_.c_str()) != 0) {
      watch->handler_(message);
    }
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

bool Bus::dispatch() {
  if (broken_) {
    return false;
  }
  // Reads what the socket holds without blocking, then hands it out.
  dbus_connection_read_write(connection_, 0);
  while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  checkConnected();
  return !broken_;
}

bool Bus::wait(std::chrono::milliseconds timeout) {
  if (broken_) {
    return false;
  }
  // What an earlier blocking call queued first: the socket may stay quiet.
  bool arrived = dbus_connection_get_dispatch_status(connection_) == DBUS_DISPATCH_DATA_REMAINS;
  if (!arrived) {
    dbus_connection_read_write(connection_, milliseconds(timeout));
    arrived = dbus_connection_get_dispatch_status(connection_) == DBUS_DISPATCH_DATA_REMAINS;
  }
  while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  checkConnected();
  return arrived && !broken_;
}

void Bus::flush() {
  if (!broken_) {
    dbus_connection_flush(connection_);
    checkConnected();
  }
}

}  // namespace input::dbus
