#include "input/command_reads.h"

#include <cmath>
#include <variant>

namespace input {

const json::Value* memberAt(const Command& command, std::string_view key) {
  const auto found = command.find(key);
  return found == command.end() ? nullptr : &found->second;
}

std::optional<double> numberAt(const Command& command, std::string_view key) {
  const auto* number = std::get_if<json::Number>(memberAt(command, key));
  if (number == nullptr) return std::nullopt;
  return number->value;
}

std::optional<std::int64_t> wholeNumberAt(const Command& command, std::string_view key) {
  const auto* number = std::get_if<json::Number>(memberAt(command, key));
  if (number == nullptr) return std::nullopt;
  if (number->integer) return number->integer;
  // -2^63 is a double exactly, and so is 2^63, the first value beyond the range.
  constexpr double kLimit = 9223372036854775808.0;
  const double value = number->value;
  if (!std::isfinite(value) || std::trunc(value) != value || value < -kLimit || value >= kLimit) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

const std::string* stringAt(const Command& command, std::string_view key) {
  return std::get_if<std::string>(memberAt(command, key));
}

const std::vector<std::string>* stringListAt(const Command& command, std::string_view key) {
  const auto* list = std::get_if<json::Array>(memberAt(command, key));
  return list != nullptr && list->onlyStrings ? &list->strings : nullptr;
}

}  // namespace input
