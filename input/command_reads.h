// The typed reads of a command's members: a value of another type than the
// one asked for counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/json.h"

namespace input {

// One command: the members of one line's JSON object.
using Command = json::Object;

// The member under `key`, or null when absent.
const json::Value* memberAt(const Command& command, std::string_view key);

// None when the key is absent or ill-typed. A number is any JSON number
// (booleans are not numbers).
std::optional<double> numberAt(const Command& command, std::string_view key);
// A number whose value is whole and within the signed 64-bit range.
std::optional<std::int64_t> wholeNumberAt(const Command& command, std::string_view key);
const std::string* stringAt(const Command& command, std::string_view key);
// An array whose elements are all strings.
const std::vector<std::string>* stringListAt(const Command& command, std::string_view key);

}  // namespace input
