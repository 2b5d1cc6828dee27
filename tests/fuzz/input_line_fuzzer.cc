// The injector's whole path from the raw bytes of its standard input to the
// events it posts, on arbitrary bytes:
// - the program's own loop (input::run) over the bytes, against the recording
//   event service: no crash, no undefined behaviour (the sanitizers), nothing
//   written to standard output or standard error, every event released, and
//   time linear in the input (libFuzzer's per-input -timeout);
// - for each line, our strict reader against an independent, well-kept one
//   (nlohmann::json): the same lines are objects, with the same members and
//   values. Two documented choices of ours are left out of the comparison:
//   numbers beyond the double range (nlohmann rejects them, we read them as
//   infinity) and escaped unpaired surrogates (nlohmann rejects them, we read
//   U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "input/commands.h"
#include "input/json.h"
#include "input/lines.h"
#include "input/unicode.h"
#include "tests/fakes/recording_events.h"
#include "tests/fuzz/silence_check.h"

namespace {

using nlohmann::json;

// The bytes as a C stream, as standard input would be.
struct ByteStream {
  ByteStream(const std::uint8_t* data, std::size_t size)
      : copy(reinterpret_cast<const char*>(data), size),
        file(fmemopen(copy.data(), copy.size(), "r")) {}
  ~ByteStream() {
    if (file != nullptr) (void)std::fclose(file);
  }
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  std::string copy;
  std::FILE* file;
};

void runProgramLoop(const std::uint8_t* data, std::size_t size) {
  ByteStream in(data, size);
  if (in.file == nullptr) return;  // glibc refuses a stream of zero bytes
  fuzz::SilenceCheck silence;
  {
    fakes::RecordingEvents events;
    if (input::run(events, in.file) != 0) fuzz::failInput("run returned a non-zero status");
    for (const std::string& line : events.log()) {
      if (line.starts_with("error")) fuzz::failInput("event service misuse: " + line);
    }
  }
  const std::string written = silence.finish();
  if (!written.empty()) fuzz::failInput("the injector wrote: " + written);
}

// What the independent reader makes of the line: the value, or none when it
// rejects it; `skip` is set when the rejection is one of our documented
// differences.
std::optional<json> independentRead(const std::string& line, bool& skip) {
  skip = false;
  try {
    return json::parse(line);
  } catch (const json::out_of_range& error) {
    skip = error.id == 406;  // number overflow
  } catch (const json::parse_error& error) {
    skip = std::string(error.what()).find("surrogate") != std::string::npos;
  }
  return std::nullopt;
}

bool sameValue(const input::json::Value& ours, const json& theirs) {
  using namespace input::json;
  if (theirs.is_null()) return std::holds_alternative<Null>(ours);
  if (theirs.is_boolean()) {
    const bool* flag = std::get_if<bool>(&ours);
    return flag != nullptr && *flag == theirs.get<bool>();
  }
  if (theirs.is_number()) {
    const Number* number = std::get_if<Number>(&ours);
    if (number == nullptr || number->value != theirs.get<double>()) return false;
    // Only integer literals within the signed 64-bit range carry their exact
    // value; nlohmann keeps every other literal as a double.
    if (theirs.is_number_unsigned()) {
      const auto value = theirs.get<std::uint64_t>();
      return value <= INT64_MAX ? number->integer == static_cast<std::int64_t>(value)
                                : !number->integer.has_value();
    }
    if (theirs.is_number_integer()) return number->integer == theirs.get<std::int64_t>();
    return !number->integer.has_value();
  }
  if (theirs.is_string()) {
    const std::string* text = std::get_if<std::string>(&ours);
    return text != nullptr && *text == theirs.get<std::string>();
  }
  if (theirs.is_object()) return std::holds_alternative<NestedObject>(ours);
  const Array* array = std::get_if<Array>(&ours);
  if (array == nullptr) return false;
  std::vector<std::string> strings;
  bool onlyStrings = true;
  for (const json& element : theirs) {
    if (element.is_string()) {
      strings.push_back(element.get<std::string>());
    } else {
      onlyStrings = false;
    }
  }
  return array->strings == strings && array->onlyStrings == onlyStrings;
}

void compareObjects(const input::json::Object& ours, const json& theirs, const std::string& line) {
  // Names that are canonically equivalent are one member to us (the last one
  // in the line wins) but several to nlohmann, which iterates them sorted, so
  // for those only the name is compared.
  std::map<std::string, int> byCanonicalName;
  for (const auto& member : theirs.items()) ++byCanonicalName[input::unicode::nfc(member.key())];
  if (byCanonicalName.size() != ours.size()) fuzz::failInput("member count differs: " + line);
  for (const auto& member : theirs.items()) {
    const std::string name = input::unicode::nfc(member.key());
    const auto found = ours.find(name);
    if (found == ours.end()) fuzz::failInput("member missing: " + line);
    if (byCanonicalName[name] == 1 && !sameValue(found->second, member.value())) {
      fuzz::failInput("member value differs for " + name + ", in: " += line);
    }
  }
}

void compareWithIndependentReader(const std::uint8_t* data, std::size_t size) {
  ByteStream in(data, size);
  if (in.file == nullptr) return;
  input::LineReader lines(in.file);
  while (const std::optional<std::string_view> next = lines.next()) {
    const std::string line(*next);
    const std::optional<input::json::Object> ours = input::json::parseObject(line);
    // nlohmann takes a NUL byte for the end of its input, so it would accept
    // an object followed by one; JSON has no place for a raw NUL at all.
    if (line.find('\0') != std::string::npos) {
      if (ours) fuzz::failInput("we accept a line holding a NUL byte: " + line);
      continue;
    }
    bool skip = false;
    const std::optional<json> theirs = independentRead(line, skip);
    if (skip) continue;
    const bool theyHaveObject = theirs && theirs->is_object();
    if (ours.has_value() != theyHaveObject) {
      fuzz::failInput(std::string(ours ? "we accept" : "we reject") + " an object line that " +
                      "nlohmann does not: " + line);
    }
    if (ours) compareObjects(*ours, *theirs, line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runProgramLoop(data, size);
  compareWithIndependentReader(data, size);
  return 0;
}
