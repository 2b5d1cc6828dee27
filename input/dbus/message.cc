#include "input/dbus/message.h"

namespace input::dbus {
namespace {

// The signature of each option value type, in OptionValue's order.
constexpr const char* kOptionSignatures[] = {DBUS_TYPE_BOOLEAN_AS_STRING, DBUS_TYPE_INT32_AS_STRING,
                                             DBUS_TYPE_UINT32_AS_STRING, DBUS_TYPE_DOUBLE_AS_STRING,
                                             DBUS_TYPE_STRING_AS_STRING};
constexpr int kOptionTypes[] = {DBUS_TYPE_BOOLEAN, DBUS_TYPE_INT32, DBUS_TYPE_UINT32,
                                DBUS_TYPE_DOUBLE, DBUS_TYPE_STRING};

}  // namespace

MessageWriter::MessageWriter(DBusMessage* message) {
  dbus_message_iter_init_append(message, &iter_);
}

bool MessageWriter::addBasic(DBusMessageIter& iter, int type, const void* value) {
  return dbus_message_iter_append_basic(&iter, type, value) != 0;
}

bool MessageWriter::add(bool value) {
  const dbus_bool_t flag = value ? TRUE : FALSE;
  return addBasic(iter_, DBUS_TYPE_BOOLEAN, &flag);
}

bool MessageWriter::add(std::int32_t value) { return addBasic(iter_, DBUS_TYPE_INT32, &value); }

bool MessageWriter::add(std::uint32_t value) { return addBasic(iter_, DBUS_TYPE_UINT32, &value); }

bool MessageWriter::add(double value) { return addBasic(iter_, DBUS_TYPE_DOUBLE, &value); }

bool MessageWriter::add(const char* value) {
  // libdbus aborts on a string that is not UTF-8; such text comes only from
  // a peer that broke the protocol, so refuse it here.
  return dbus_validate_utf8(value, nullptr) != 0 && addBasic(iter_, DBUS_TYPE_STRING, &value);
}

bool MessageWriter::add(const ObjectPath& path) {
  const char* value = path.value.c_str();
  return dbus_validate_path(value, nullptr) != 0 && addBasic(iter_, DBUS_TYPE_OBJECT_PATH, &value);
}

bool MessageWriter::addOption(DBusMessageIter& array, const std::string& key,
                              const OptionValue& value) {
  DBusMessageIter entry;
  DBusMessageIter variant;
  const char* name = key.c_str();
  const auto index = value.index();
  if (dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) == 0) {
    return false;
  }
  bool added = addBasic(entry, DBUS_TYPE_STRING, &name) &&
               dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, kOptionSignatures[index],
                                                &variant) != 0;
  if (added) {
    std::visit(
        [&](const auto& held) {
          using T = std::decay_t<decltype(held)>;
          if constexpr (std::is_same_v<T, bool>) {
            const dbus_bool_t flag = held ? TRUE : FALSE;
            added = addBasic(variant, kOptionTypes[index], &flag);
          } else if constexpr (std::is_same_v<T, std::string>) {
            const char* text = held.c_str();
            added = dbus_validate_utf8(text, nullptr) != 0 &&
                    addBasic(variant, kOptionTypes[index], &text);
          } else {
            added = addBasic(variant, kOptionTypes[index], &held);
          }
        },
        value);
    added = dbus_message_iter_close_container(&entry, &variant) != 0 && added;
  }
  return dbus_message_iter_close_container(&array, &entry) != 0 && added;
}

bool MessageWriter::add(const Options& options) {
  DBusMessageIter array;
  if (dbus_message_iter_open_container(&iter_, DBUS_TYPE_ARRAY, "{sv}", &array) == 0) {
    return false;
  }
  bool added = true;
  for (const auto& [key, value] : options) {
    added = added && addOption(array, key, value);
  }
  return dbus_message_iter_close_container(&iter_, &array) != 0 && added;
}

MessageReader::MessageReader(DBusMessage* message) {
  stack_.reserve(8);
  stack_.emplace_back();
  if (message == nullptr || dbus_message_iter_init(message, &stack_.back()) == 0) {
    // No arguments: an iterator at its end, which reads nothing.
    stack_.clear();
  }
}

int MessageReader::type() const {
  if (stack_.empty()) {
    return DBUS_TYPE_INVALID;
  }
  // libdbus takes the iterator as non-const but only looks at it here.
  auto iter = stack_.back();
  return dbus_message_iter_get_arg_type(&iter);
}

template <typename T>
bool MessageReader::readBasic(int type, T& value) {
  if (this->type() != type) {
    return false;
  }
  dbus_message_iter_get_basic(&stack_.back(), &value);
  dbus_message_iter_next(&stack_.back());
  return true;
}

bool MessageReader::read(bool& value) {
  dbus_bool_t flag = FALSE;
  const bool read = readBasic(DBUS_TYPE_BOOLEAN, flag);
  value = flag != 0;
  return read;
}

bool MessageReader::read(std::int32_t& value) { return readBasic(DBUS_TYPE_INT32, value); }

bool MessageReader::read(std::uint32_t& value) { return readBasic(DBUS_TYPE_UINT32, value); }

bool MessageReader::read(double& value) { return readBasic(DBUS_TYPE_DOUBLE, value); }

bool MessageReader::read(std::string& value) {
  const int kind = type();
  const char* text = nullptr;
  if ((kind != DBUS_TYPE_STRING && kind != DBUS_TYPE_OBJECT_PATH && kind != DBUS_TYPE_SIGNATURE) ||
      !readBasic(kind, text)) {
    return false;
  }
  value = text;
  return true;
}

bool MessageReader::enter(int type) {
  if (this->type() != type) {
    return false;
  }
  DBusMessageIter inner;
  dbus_message_iter_recurse(&stack_.back(), &inner);
  stack_.push_back(inner);
  return true;
}

bool MessageReader::leave() {
  if (stack_.size() < 2) {
    return false;
  }
  stack_.pop_back();
  dbus_message_iter_next(&stack_.back());
  return true;
}

bool MessageReader::skip() {
  if (atEnd()) {
    return false;
  }
  dbus_message_iter_next(&stack_.back());
  return true;
}

}  // namespace input::dbus
