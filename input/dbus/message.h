// Typed writing and reading of D-Bus message arguments over libdbus's
// iterators: the backends name C++ types rather than signature strings, and
// a malformed reply is a false return, never a crash.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace input::dbus {

// Frees a libdbus message when it goes out of scope.
struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// An object path argument ('o'), told apart from a string ('s') by its type.
struct ObjectPath {
  std::string value;
};

// The options dictionary (a{sv}) that portal and mutter methods take last;
// every value here is of a basic type.
using OptionValue = std::variant<bool, std::int32_t, std::uint32_t, double, std::string>;
using Options = std::vector<std::pair<std::string, OptionValue>>;

// Appends arguments at the end of a message.
class MessageWriter {
 public:
  explicit MessageWriter(DBusMessage* message);

  bool add(bool value);
  bool add(std::int32_t value);
  bool add(std::uint32_t value);
  bool add(double value);
  bool add(const char* value);
  bool add(const std::string& value) { return add(value.c_str()); }
  // False for a path that is not a valid object path (libdbus would abort).
  bool add(const ObjectPath& path);
  bool add(const Options& options);

 private:
  bool addBasic(DBusMessageIter& iter, int type, const void* value);
  bool addOption(DBusMessageIter& array, const std::string& key, const OptionValue& value);

  DBusMessageIter iter_{};
};

// Appends every argument in order; false when one could not be added.
template <typename... Args>
bool append(DBusMessage* message, const Args&... args) {
  MessageWriter writer(message);
  return (writer.add(args) && ...);
}

// Reads a message's arguments in order, entering and leaving containers.
// Every read moves past the value it read.
class MessageReader {
 public:
  explicit MessageReader(DBusMessage* message);

  // The type code of the value at hand (DBUS_TYPE_STRING, ...), or
  // DBUS_TYPE_INVALID at the end of the current container.
  int type() const;
  bool atEnd() const { return type() == DBUS_TYPE_INVALID; }

  bool read(bool& value);
  bool read(std::int32_t& value);
  bool read(std::uint32_t& value);
  bool read(double& value);
  // A string, an object path or a signature.
  bool read(std::string& value);

  // Enters the value at hand when it is a container of `type` (DBUS_TYPE_ARRAY,
  // DBUS_TYPE_STRUCT, DBUS_TYPE_DICT_ENTRY or DBUS_TYPE_VARIANT).
  bool enter(int type);
  // Leaves the innermost container entered, moving past it.
  bool leave();
  // Moves past the value at hand, whatever its type.
  bool skip();

 private:
  template <typename T>
  bool readBasic(int type, T& value);

  std::vector<DBusMessageIter> stack_;
};

}  // namespace input::dbus
