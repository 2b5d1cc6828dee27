// Whisper's byte-level BPE vocabulary: ids to UTF-8 text, and which ids are
// special (start, language, task, timestamps).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "speech/linux/whisper/error.h"

namespace speech::whisper {

class Tokenizer {
 public:
  // Reads vocab.json and the added tokens of a model folder (added_tokens.json,
  // else tokenizer.json's added_tokens).
  static Result<Tokenizer> load(const std::filesystem::path& folder);
  // The same from the files' text; addedTokensJson is added_tokens.json's
  // form when addedIsTokenizerJson is false, else tokenizer.json's.
  static Result<Tokenizer> parse(std::string_view vocabJson, std::string_view addedJson,
                                 bool addedIsTokenizerJson);

  // The UTF-8 text of the ids; special and timestamp ids are left out, and a
  // byte sequence that is not UTF-8 becomes U+FFFD.
  [[nodiscard]] std::string decode(std::span<const int> ids) const;
  // decode, less an unfinished character that the ids' bytes end in: the
  // text of ids cut between tokens where a character may span two.
  [[nodiscard]] std::string decodeWhole(std::span<const int> ids) const;
  // The raw bytes of one printable id (empty for special and unknown ids).
  [[nodiscard]] std::string_view bytes(int id) const;
  // True for special and timestamp ids (never printed), and ids it lacks.
  [[nodiscard]] bool isSpecial(int id) const;
  // True for the timestamp ids <|0.00|> to <|30.00|>.
  [[nodiscard]] bool isTimestamp(int id) const;
  // The id of a special token by its text ("<|fr|>"), if the vocabulary has it.
  [[nodiscard]] std::optional<int> specialId(std::string_view text) const;
  // One past the highest id.
  [[nodiscard]] int size() const;

 private:
  enum class Kind : std::uint8_t { kNone, kText, kSpecial, kTimestamp };
  std::optional<std::string> addToken(int id, std::string bytes, Kind kind);

  std::vector<std::string> bytes_;  // by id: the token's bytes, or a special's text
  std::vector<Kind> kinds_;
  std::unordered_map<std::string, int> specials_;
};

// Decodes ids one at a time for a line that grows: a character whose bytes
// span two tokens comes out whole, once its last byte has arrived.
class TextStream {
 public:
  // tokenizer must outlive the stream.
  explicit TextStream(const Tokenizer& tokenizer) : tokenizer_(&tokenizer) {}
  // The text that id completes; an unfinished character's bytes wait.
  std::string push(int id);
  // What still waits, an unfinished character as U+FFFD; the stream is empty after.
  std::string finish();

 private:
  const Tokenizer* tokenizer_;
  std::string pending_;
};

// bytes as UTF-8, each ill-formed part replaced by U+FFFD (as Python's
// errors="replace" does).
std::string validUtf8(std::string_view bytes);

}  // namespace speech::whisper
