// Whisper's byte-level BPE vocabulary: ids to UTF-8 text, and which ids are
// special (start, language, task, timestamps).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "speech/linux/whisper/error.h"

namespace speech::whisper {

class Tokenizer {
 public:
  // Reads vocab.json and the added tokens of a model folder.
  static Result<Tokenizer> load(const std::filesystem::path& folder);

  // The UTF-8 text of the ids; special and timestamp ids are left out.
  [[nodiscard]] std::string decode(std::span<const int> ids) const;
  // True for special and timestamp ids (never printed).
  [[nodiscard]] bool isSpecial(int id) const;
  // The id of a special token by its text ("<|fr|>"), if the vocabulary has it.
  [[nodiscard]] std::optional<int> specialId(std::string_view text) const;
  // One past the highest id.
  [[nodiscard]] int size() const;
};

}  // namespace speech::whisper
