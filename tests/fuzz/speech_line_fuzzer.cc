// The listener's line writer on arbitrary strings. Whatever a recognizer or a
// locale service hands it, a line must either not be written at all (a string
// that is not well-formed UTF-8) or be exactly one line that an independent
// RFC 8259 reader (nlohmann::json) reads back as the same members, written in
// the listener's compact form:
// - no byte below 0x20 in the line, so no line feed can split it;
// - the same text as nlohmann's compact writer gives for the members in the
//   same order, except that the solidus is escaped, which means: no white
//   space between tokens, non-ASCII characters as their own UTF-8 bytes,
//   never as hexadecimal escapes;
// - emit writes that text and one line feed, or nothing.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "speech/protocol.h"
#include "tests/fuzz/silence_check.h"

namespace {

using nlohmann::json;

speech::Event eventFrom(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return speech::readyEvent(input.ConsumeRandomLengthString());
    case 1: {
      const bool isFinal = input.ConsumeBool();
      return speech::textEvent(input.ConsumeRandomLengthString(), isFinal);
    }
    case 2: {
      std::string code = input.ConsumeRandomLengthString();
      return speech::errorEvent(code, input.ConsumeRandomLengthString());
    }
    default:
      break;
  }
  // Members of any name; names are kept distinct, as every event has them.
  speech::Event event;
  std::set<std::string> names;
  for (int members = input.ConsumeIntegralInRange(0, 4); members > 0; --members) {
    std::string name = input.ConsumeRandomLengthString();
    speech::Value value = input.ConsumeBool() ? speech::Value(input.ConsumeBool())
                                              : speech::Value(input.ConsumeRandomLengthString());
    if (names.insert(name).second) event.emplace_back(std::move(name), std::move(value));
  }
  return event;
}

json asJson(const speech::Value& value) {
  if (const bool* flag = std::get_if<bool>(&value)) return *flag;
  return std::get<std::string>(value);
}

// nlohmann's compact form of the members in order (its writer refuses
// strings that are not UTF-8), with the solidus escaped as ours is; none when
// a string is not UTF-8.
std::optional<std::string> expectedLine(const speech::Event& event) {
  std::string text = "{";
  try {
    for (const auto& [name, value] : event) {
      if (text.size() > 1) text += ',';
      text += json(name).dump() + ":" + asJson(value).dump();
    }
  } catch (const json::type_error&) {
    return std::nullopt;
  }
  text += '}';
  std::string escaped;
  for (const char c : text) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  return escaped;
}

void checkReadBack(const speech::Event& event, const std::string& line) {
  for (const char c : line) {
    if (static_cast<unsigned char>(c) < 0x20) fuzz::failInput("raw control byte in: " + line);
  }
  json parsed;
  try {
    parsed = json::parse(line);
  } catch (const json::exception& error) {
    fuzz::failInput(std::string("not RFC 8259 JSON (") + error.what() + "): " + line);
  }
  if (!parsed.is_object() || parsed.size() != event.size()) {
    fuzz::failInput("not an object of the event's members: " + line);
  }
  for (const auto& [name, value] : event) {
    if (!parsed.contains(name) || parsed[name] != asJson(value)) {
      fuzz::failInput("member " + name + " does not read back, in: " += line);
    }
  }
}

// Everything emit writes lands in this file, read back after each event.
std::FILE* emitted() {
  static std::FILE* file = [] {
    std::FILE* opened = std::tmpfile();
    if (opened == nullptr) fuzz::failInput("no temporary file");
    speech::redirectLines(opened);
    return opened;
  }();
  return file;
}

std::string emitAndRead(const speech::Event& event) {
  std::FILE* file = emitted();
  std::rewind(file);
  if (ftruncate(fileno(file), 0) != 0) fuzz::failInput("ftruncate failed");
  speech::emit(event);
  (void)std::fflush(file);
  const long size = std::ftell(file);
  std::string written(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::rewind(file);
  if (std::fread(written.data(), 1, written.size(), file) != written.size()) {
    fuzz::failInput("could not read the emitted line back");
  }
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const speech::Event event = eventFrom(input);
  const std::optional<std::string> line = speech::encodeLine(event);
  const std::optional<std::string> expected = expectedLine(event);
  if (line.has_value() != expected.has_value()) {
    fuzz::failInput(line ? "encoded strings that are not UTF-8: " + *line
                         : std::string("refused an event of well-formed UTF-8"));
  }
  const std::string written = emitAndRead(event);
  if (!line) {
    if (!written.empty()) fuzz::failInput("emit wrote an unencodable event: " + written);
    return 0;
  }
  if (*line != *expected) fuzz::failInput("line " + *line + " is not the compact " + *expected);
  checkReadBack(event, *line);
  if (written != *line + "\n") fuzz::failInput("emit wrote " + written + " for " + *line);
  return 0;
}
