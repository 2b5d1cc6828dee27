// The error value every fallible step of the Whisper engine returns.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace speech::whisper {

// A reason for a person: what was wrong and, where it helps, which file.
struct Error {
  std::string message;
};

// Either the value or why there is none.
template <typename T>
using Result = std::variant<T, Error>;

// The error of a result that holds one, else nullptr.
template <typename T>
const Error* errorOf(const Result<T>& result) {
  return std::get_if<Error>(&result);
}

}  // namespace speech::whisper
