#include "speech/protocol.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace speech {
namespace {

std::atomic<std::FILE*> lineOutput{nullptr};

std::FILE* output() {
  std::FILE* file = lineOutput.load();
  return file != nullptr ? file : stdout;
}

// Length of the well-formed UTF-8 sequence starting at `at`, or 0. Rejects
// overlong forms, surrogates and code points above U+10FFFF, which no JSON
// reader could turn back into the text that was meant.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const auto continuation = [&](std::size_t i) {
    return at + i < text.size() && (byte(i) & 0xC0U) == 0x80U;
  };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80U) {
    return 1;
  }
  if (lead >= 0xC2U && lead <= 0xDFU) {
    return continuation(1) ? 2 : 0;
  }
  if (lead >= 0xE0U && lead <= 0xEFU) {
    if (!continuation(1) || !continuation(2)) {
      return 0;
    }
    const std::uint8_t second = byte(1);
    const bool overlong = lead == 0xE0U && second < 0xA0U;
    const bool surrogate = lead == 0xEDU && second >= 0xA0U;
    return overlong || surrogate ? 0 : 3;
  }
  if (lead >= 0xF0U && lead <= 0xF4U) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) {
      return 0;
    }
    const std::uint8_t second = byte(1);
    const bool overlong = lead == 0xF0U && second < 0x90U;
    const bool tooHigh = lead == 0xF4U && second >= 0x90U;
    return overlong || tooHigh ? 0 : 4;
  }
  return 0;
}

void appendEscaped(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '/':
      out += "\\/";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  const auto code = static_cast<std::uint8_t>(c);
  if (code < 0x20U) {
    out += "\\u00";
    out += hex.at(code >> 4U);
    out += hex.at(code & 0x0FU);
    return;
  }
  out += c;
}

// Appends the string as a JSON string literal; false when it is not UTF-8.
bool appendString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequenceLength(text, at);
    if (length == 0) {
      return false;
    }
    if (length == 1) {
      appendEscaped(out, text[at]);
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  out += '"';
  return true;
}

bool appendValue(std::string& out, const Value& value) {
  if (const bool* flag = std::get_if<bool>(&value)) {
    out += *flag ? "true" : "false";
    return true;
  }
  return appendString(out, std::get<std::string>(value));
}

}  // namespace

Event readyEvent(const std::string& localeIdentifier) {
  return {{"ready", true}, {"locale", localeIdentifier}};
}

Event textEvent(const std::string& text, bool isFinal) {
  return {{"text", text}, {"final", isFinal}};
}

Event errorEvent(const std::string& code, const std::string& message) {
  return {{"error", message}, {"code", code}};
}

std::optional<std::string> encodeLine(const Event& event) {
  std::string out = "{";
  for (const auto& [name, value] : event) {
    if (out.size() > 1) {
      out += ',';
    }
    if (!appendString(out, name)) {
      return std::nullopt;
    }
    out += ':';
    if (!appendValue(out, value)) {
      return std::nullopt;
    }
  }
  out += '}';
  return out;
}

void emit(const Event& event) {
  const std::optional<std::string> line = encodeLine(event);
  if (!line) {
    return;
  }
  std::FILE* file = output();
  // One lock around text and line feed: a line from another thread can come
  // before or after this one, never inside it. Write errors have nobody to be
  // reported to: the host sees the line or it does not.
  flockfile(file);
  (void)std::fwrite(line->data(), 1, line->size(), file);
  (void)std::fputc('\n', file);
  funlockfile(file);
}

void fail(Platform& platform, const std::string& code, const std::string& message) {
  emit(errorEvent(code, message));
  platform.exit(1);
  std::abort();  // not reached: the platform's exit does not return
}

void emitFinalAndExit(Platform& platform, const std::string& text) {
  emit(textEvent(text, true));
  platform.exit(0);
  std::abort();  // not reached: the platform's exit does not return
}

void redirectLines(std::FILE* output) { lineOutput.store(output); }

}  // namespace speech
