// A strict JSON reader for one command line.
//
// The reader accepts exactly one JSON text (RFC 8259), optionally surrounded
// by white space, and keeps only what a command can use: the members of the
// top-level object, with arrays reduced to their strings and nested objects
// to a marker. It never recurses, so nesting depth is bounded only by memory,
// and it reads numbers of any magnitude.
//
// Choices where JSON itself leaves room:
// - Numbers keep the nearest double; beyond the double range they become
//   plus or minus infinity (and below it, zero) rather than failing the line.
//   Integer literals within the signed 64-bit range also keep their exact
//   value, so integers above 2^53 stay exact where a whole number is read.
// - A repeated member name keeps its last value. Member names are compared
//   under canonical equivalence, so they are stored in NFC.
// - One UTF-8 byte-order mark is accepted at the very start of the text.
// - A \u escape of an unpaired surrogate reads as U+FFFD, as ill-formed
//   UTF-8 does in the line itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace input::json {

struct Null {};

struct Number {
  // The nearest double; plus or minus infinity beyond the double range.
  double value = 0;
  // The exact value of an integer literal (no fraction, no exponent) that
  // fits a signed 64-bit integer.
  std::optional<std::int64_t> integer;
};

// The value of a member that is an array: its string elements, and whether
// every element was a string.
struct Array {
  std::vector<std::string> strings;
  bool onlyStrings = true;
};

// The value of a member that is an object; its members are not kept.
struct NestedObject {};

using Value = std::variant<Null, bool, Number, std::string, Array, NestedObject>;

// The members of a top-level object by NFC name.
using Object = std::map<std::string, Value, std::less<>>;

// The members of the object that the text holds, or none when the text is not
// exactly one JSON value or that value is not an object. The text must be
// well-formed UTF-8.
std::optional<Object> parseObject(std::string_view text);

}  // namespace input::json
