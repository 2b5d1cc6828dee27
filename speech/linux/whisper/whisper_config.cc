/*
 * Turns JSON text into two plain structs and refuses what is missing, mistyped or out of range
 * with an Error that says which key is at fault. A load goes through loadWith, which reads the
 * whole file, hands the text to the matching parse function and puts the file's name before an
 * error from either step. The parse functions touch no file, so they also run on text alone. The
 * assign helpers write straight into the struct being built and return nullopt on success; at the
 * first error the half-filled struct is dropped and the caller gets only the Error.
 */
#include "speech/linux/whisper/whisper_config.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace speech::whisper {

namespace {

using nlohmann::json;

// No Whisper model comes near these; a value past them is damage.
constexpr int kMaxTokenId = 1 << 20;
// Caps head counts and position counts as well as d_model; the feed-forward widths may reach four
// times this, 262144.
constexpr int kMaxWidth = 1 << 16;
constexpr int kMaxLayers = 256;

// With exceptions off, malformed text comes back as a discarded value. Truncated text and valid
// JSON of another kind, such as [], therefore end in the same error.
Result<json> parseObject(std::string_view text) {
  json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return Error{"not a JSON object"};
  }
  return parsed;
}

// The integer under key, which must lie in [low, high].
Result<int> readInt(const json& object, const char* key, int low, int high) {
  const auto found = object.find(key);
  if (found == object.end()) {
    return Error{std::string(key) + " is missing"};
  }
  // The type test has to come first: get would throw on a string and would turn 80.5 into 80. The
  // comparison is made in 64 bits, because 1099511627776 (1 << 40) cut to 32 bits would be 0 and
  // could pass where low is 0.
  if (!found->is_number_integer() || found->get<std::int64_t>() < low ||
      found->get<std::int64_t>() > high) {
    return Error{std::string(key) + " " + found->dump() + " is not a whole number from " +
                 std::to_string(low) + " to " + std::to_string(high)};
  }
  // The cast loses nothing, since the largest high passed in this file is kMaxTokenId, 1048576.
  return static_cast<int>(found->get<std::int64_t>());
}

// Assigns the integer under key to target, or gives why it cannot.
std::optional<Error> assignInt(const json& object, const char* key, int low, int high,
                               int& target) {
  // On an error target keeps the value it had.
  auto value = readInt(object, key, low, high);
  if (const Error* error = errorOf(value)) {
    return *error;
  }
  target = std::get<int>(value);
  return std::nullopt;
}

// A list of token ids under key; absent means empty.
std::optional<Error> assignIds(const json& object, const char* key, std::vector<int>& target) {
  const auto found = object.find(key);
  // An explicit null counts as absent, and target is left untouched.
  if (found == object.end() || found->is_null()) {
    return std::nullopt;
  }
  if (!found->is_array()) {
    return Error{std::string(key) + " is not a list of token ids"};
  }
  // Ids are appended in file order with duplicates kept. A bad id stops the loop with the earlier
  // ones already in target: [1, -2] leaves 1 there, which is harmless only because the caller then
  // discards the struct.
  for (const json& id : *found) {
    if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
        id.get<std::int64_t>() >= kMaxTokenId) {
      return Error{std::string(key) + " holds " + id.dump() + ", not a token id"};
    }
    target.push_back(static_cast<int>(id.get<std::int64_t>()));
  }
  return std::nullopt;
}

// A map of names to token ids under key; absent means empty.
std::optional<Error> assignIdMap(const json& object, const char* key,
                                 std::map<std::string, int>& target) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    return std::nullopt;
  }
  if (!found->is_object()) {
    return Error{std::string(key) + " is not a map of names to token ids"};
  }
  // Names are stored exactly as the file spells them, marks included, so a lookup has to use the
  // full "<|fr|>".
  for (const auto& [name, id] : found->items()) {
    if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
        id.get<std::int64_t>() >= kMaxTokenId) {
      return Error{std::string(key) + " gives " + name + " " + id.dump() + ", not a token id"};
    }
    target[name] = static_cast<int>(id.get<std::int64_t>());
  }
  return std::nullopt;
}

Result<std::string> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return Error{"cannot be read"};
  }
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return Error{"cannot be read"};
  }
  return text;
}

// Reads file and parses it, the error prefixed with the file's name.
template <typename T>
Result<T> loadWith(const std::filesystem::path& file, Result<T> (*parse)(std::string_view)) {
  // Only the last part of the path is used, giving messages such as "config.json: d_model is
  // missing". A caller that wants the folder named adds it itself.
  const std::string name = file.filename().string() + ": ";
  auto text = readFile(file);
  if (const Error* error = errorOf(text)) {
    return Error{name + error->message};
  }
  auto parsed = parse(std::get<std::string>(text));
  if (const Error* error = errorOf(parsed)) {
    return Error{name + error->message};
  }
  return parsed;
}

}  // namespace

Result<WhisperConfig> parseWhisperConfig(std::string_view text) {
  auto parsed = parseObject(text);
  if (const Error* error = errorOf(parsed)) {
    return *error;
  }
  const json& object = std::get<json>(parsed);
  // A file without model_type is accepted. One that has it must hold exactly the string "whisper",
  // so a null or a number is refused too.
  if (const auto type = object.find("model_type");
      type != object.end() && *type != json("whisper")) {
    return Error{"model_type " + type->dump() + " is not whisper"};
  }
  WhisperConfig config;
  // Each row ties a key and its inclusive range to a member of config, so config must stay in
  // place while the table is used. A new dimension needs a row here, or it keeps its default of 0.
  const struct {
    const char* key;
    int low;
    int high;
    int* target;
  } fields[] = {
      {"vocab_size", 1, kMaxTokenId, &config.vocabSize},
      {"num_mel_bins", 1, 1024, &config.numMelBins},
      {"d_model", 1, kMaxWidth, &config.dModel},
      {"encoder_layers", 1, kMaxLayers, &config.encoderLayers},
      {"encoder_attention_heads", 1, kMaxWidth, &config.encoderHeads},
      {"encoder_ffn_dim", 1, 4 * kMaxWidth, &config.encoderFfnDim},
      {"decoder_layers", 1, kMaxLayers, &config.decoderLayers},
      {"decoder_attention_heads", 1, kMaxWidth, &config.decoderHeads},
      {"decoder_ffn_dim", 1, 4 * kMaxWidth, &config.decoderFfnDim},
      {"max_source_positions", 1, kMaxWidth, &config.maxSourcePositions},
      {"max_target_positions", 1, kMaxWidth, &config.maxTargetPositions},
  };
  // Stops at the first bad field, so the table's order decides which error is reported when
  // several are wrong.
  for (const auto& field : fields) {
    if (auto error = assignInt(object, field.key, field.low, field.high, *field.target)) {
      return *error;
    }
  }
  return config;
}

Result<GenerationConfig> parseGenerationConfig(std::string_view text) {
  auto parsed = parseObject(text);
  if (const Error* error = errorOf(parsed)) {
    return *error;
  }
  const json& object = std::get<json>(parsed);
  GenerationConfig generation;
  std::optional<Error> error;
  // Each assignment yields an optional that tests true when it holds an Error, so the chain stops
  // at the first failure with that Error in hand. The three single ids are required; the lists and
  // maps may be absent.
  if ((error = assignInt(object, "decoder_start_token_id", 0, kMaxTokenId - 1,
                         generation.decoderStartTokenId)) ||
      (error = assignInt(object, "no_timestamps_token_id", 0, kMaxTokenId - 1,
                         generation.noTimestampsTokenId)) ||
      (error = assignInt(object, "eos_token_id", 0, kMaxTokenId - 1, generation.eosTokenId)) ||
      (error = assignIds(object, "suppress_tokens", generation.suppressTokens)) ||
      (error = assignIds(object, "begin_suppress_tokens", generation.beginSuppressTokens)) ||
      (error = assignIdMap(object, "lang_to_id", generation.langToId)) ||
      (error = assignIdMap(object, "task_to_id", generation.taskToId))) {
    return *error;
  }
  // Absent means false, but null is refused here, unlike for the lists and maps above.
  const auto multilingual = object.find("is_multilingual");
  if (multilingual != object.end() && !multilingual->is_boolean()) {
    return Error{"is_multilingual " + multilingual->dump() + " is not true or false"};
  }
  // The end test must stay on the left, as the iterator may not be dereferenced when the key is
  // absent.
  generation.isMultilingual = multilingual != object.end() && multilingual->get<bool>();
  // A multilingual prompt names its language and its task.
  if (generation.isMultilingual &&
      (generation.langToId.empty() || generation.taskToId.count("transcribe") == 0)) {
    return Error{"a multilingual model without lang_to_id or task_to_id's transcribe"};
  }
  return generation;
}

Result<WhisperConfig> loadWhisperConfig(const std::filesystem::path& file) {
  return loadWith(file, &parseWhisperConfig);
}

Result<GenerationConfig> loadGenerationConfig(const std::filesystem::path& file) {
  return loadWith(file, &parseGenerationConfig);
}

}  // namespace speech::whisper
