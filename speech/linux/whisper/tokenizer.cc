/*
 * Builds a table from token id to raw bytes out of a model folder's JSON files, and turns ids back
 * into UTF-8 text. Tokenizer::load chooses the files and parse fills the table through addToken,
 * the vocabulary first and the added tokens second. Decoding joins the bytes of the ids before it
 * looks for characters, because one character may span several tokens. sequenceAt is the single
 * judge of what is well formed, for decoding, for the growing text of TextStream and for reading
 * vocabulary entries.
 */
#include "speech/linux/whisper/tokenizer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace speech::whisper {

namespace {

using nlohmann::json;

// Ids index a vector that addToken grows to fit, so this bound also limits how much memory one odd
// id in a file can claim.
constexpr int kMaxIds = 1 << 20;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Byte-level BPE spells each byte as one printable code point: the printable
// Latin-1 bytes as themselves, the other 68 as 256, 257, ... in byte order.
// This is the inverse: code point to byte, -1 where none.
std::array<int, 324> byteOfCodePoint() {
  // 324 is 256 plus the 68 bytes that need a substitute. The space, 0x20, comes after 32
  // unprintable bytes, so it is spelled as 256 + 32 = 288, U+0120.
  std::array<int, 324> table{};
  table.fill(-1);
  int next = 256;
  for (int byte = 0; byte < 256; ++byte) {
    const bool printable =
        (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || byte >= 0xAE;
    table.at(printable ? byte : next++) = byte;
  }
  return table;
}

// What starts at bytes[0]: a whole character, the start of one that the
// bytes end in, or an ill-formed part.
enum class Sequence : std::uint8_t { kWhole, kCut, kBad };

// The length of the well-formed start of a UTF-8 sequence at bytes[0] (at
// least 1), and what it is.
std::size_t sequenceAt(std::string_view bytes, Sequence& kind) {
  // The caller must pass at least one byte.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  kind = lead < 0x80 ? Sequence::kWhole : Sequence::kBad;
  if (lead < 0x80) {
    return 1;
  }
  // These bounds apply to the second byte only. They narrow after E0 and F0 to refuse overlong
  // forms, after ED to refuse surrogates, and after F4 to refuse code points above U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : low;
    high = lead == 0xED ? 0x9F : high;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;
  } else {
    return 1;  // never a lead byte
  }
  std::size_t have = 1;
  for (; have < length && have < bytes.size(); ++have) {
    const auto next = static_cast<unsigned char>(bytes[have]);
    // The offending byte is not counted, so the caller judges it afresh as a possible start. E0 80
    // therefore gives two bad parts of one byte each, and in F0 9F 41 the letter A survives.
    if (next < low || next > high) {
      return have;
    }
    low = 0x80;
    high = 0xBF;
  }
  // Running out of bytes is the only way to kCut: F0 9F 99 returns 3 and kCut, as a fourth byte
  // could still complete it.
  kind = have == length ? Sequence::kWhole : Sequence::kCut;
  return have;
}

// The code points of UTF-8 text, or nullopt when it is not UTF-8.
std::optional<std::vector<int>> codePoints(std::string_view text) {
  std::vector<int> points;
  for (std::size_t i = 0; i < text.size();) {
    Sequence kind = Sequence::kBad;
    const std::size_t length = sequenceAt(text.substr(i), kind);
    if (kind != Sequence::kWhole) {
      return std::nullopt;
    }
    // Indexed by sequence length, the mask keeps the payload bits of the lead byte. For C4 A0, C4
    // & 1F is 4, and (4 << 6) | 20 hex is U+0120, which entryBytes maps back to a space.
    static constexpr std::array<unsigned, 5> kLeadMask = {0, 0x7F, 0x1F, 0x0F, 0x07};
    int point = static_cast<int>(static_cast<unsigned char>(text[i]) & kLeadMask.at(length));
    for (std::size_t k = 1; k < length; ++k) {
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

// The bytes a vocabulary entry spells, or nullopt when it is not byte-level.
std::optional<std::string> entryBytes(std::string_view text) {
  static const std::array<int, 324> kTable = byteOfCodePoint();
  const auto points = codePoints(text);
  if (!points) {
    return std::nullopt;
  }
  std::string bytes;
  for (const int point : *points) {
    // The table has gaps as well as an end: a literal space is below 324 but has no entry, since
    // byte-level text spells it U+0120.
    if (point < 0 || point >= static_cast<int>(kTable.size()) || kTable.at(point) < 0) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(kTable.at(point)));
  }
  return bytes;
}

bool isSpecialText(std::string_view text) {
  // The length test demands something between the markers, so "<||>" is ordinary text.
  return text.size() > 4 && text.starts_with("<|") && text.ends_with("|>");
}

// <|S.SS|>: digits, a point, two digits.
bool isTimestampText(std::string_view text) {
  if (!isSpecialText(text)) {
    return false;
  }
  const std::string_view inner = text.substr(2, text.size() - 4);
  const std::size_t point = inner.find('.');
  // For "<|0.00|>" inner is "0.00", the point is at 1 and 4 - 1 = 3 covers the point and two
  // digits. A second point, as in "1..2", passes this test and is caught below.
  if (point == 0 || point == std::string_view::npos || inner.size() - point != 3) {
    return false;
  }
  return std::all_of(inner.begin(), inner.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
         inner.find('.', point + 1) == std::string_view::npos;
}

bool isId(const json& id) {
  // The range is checked as 64-bit, so a later get<int> cannot truncate an accepted id.
  return id.is_number_integer() && id.get<std::int64_t>() >= 0 && id.get<std::int64_t>() < kMaxIds;
}

// The added tokens as (text, id) from either file's form.
Result<std::vector<std::pair<std::string, int>>> addedEntries(const json& added,
                                                              bool tokenizerJson) {
  std::vector<std::pair<std::string, int>> entries;
  if (tokenizerJson) {
    const auto list = added.find("added_tokens");
    if (list == added.end() || !list->is_array()) {
      return Error{"no added_tokens list"};
    }
    for (const json& token : *list) {
      // The order matters: each key is known to exist before the const operator[] reads it, which
      // has no defined result for a missing key.
      if (!token.is_object() || !token.contains("content") || !token["content"].is_string() ||
          !token.contains("id") || !isId(token["id"])) {
        return Error{"an added token without its content and id"};
      }
      entries.emplace_back(token["content"].get<std::string>(), token["id"].get<int>());
    }
    return entries;
  }
  for (const auto& [text, id] : added.items()) {
    if (!isId(id)) {
      return Error{"token " + text + " has no id"};
    }
    entries.emplace_back(text, id.get<int>());
  }
  return entries;
}

Result<std::string> readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return Error{file.filename().string() + ": cannot be read"};
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<std::string> Tokenizer::addToken(int id, std::string bytes, Kind kind) {
  const auto index = static_cast<std::size_t>(id);
  // Ids may arrive in any order. Slots skipped by the resize stay kNone, which isSpecial reports
  // as special, so they print nothing.
  if (index >= bytes_.size()) {
    bytes_.resize(index + 1);
    kinds_.resize(index + 1, Kind::kNone);
  }
  // Repeating an id with the same bytes is allowed, and the later kind wins. A timestamp listed in
  // the vocabulary is first stored as kSpecial and becomes kTimestamp when the added tokens name
  // it again.
  if (kinds_[index] != Kind::kNone && bytes_[index] != bytes) {
    return "id " + std::to_string(id) + " is given to two tokens";
  }
  if (kind != Kind::kText) {
    // This must come before bytes is moved from.
    specials_[bytes] = id;
  }
  bytes_[index] = std::move(bytes);
  kinds_[index] = kind;
  return std::nullopt;
}

Result<Tokenizer> Tokenizer::parse(std::string_view vocabJson, std::string_view addedJson,
                                   bool addedIsTokenizerJson) {
  const std::string addedName = addedIsTokenizerJson ? "tokenizer.json: " : "added_tokens.json: ";
  const json vocab = json::parse(vocabJson, nullptr, /*allow_exceptions=*/false);
  if (vocab.is_discarded() || !vocab.is_object() || vocab.empty()) {
    return Error{"vocab.json: not a JSON object of tokens"};
  }
  Tokenizer tokenizer;
  for (const auto& [text, id] : vocab.items()) {
    // Special tokens are kept as their literal text; other entries are translated from the
    // byte-level spelling.
    const std::optional<std::string> bytes =
        isSpecialText(text) ? std::optional<std::string>(text) : entryBytes(text);
    if (!isId(id) || !bytes) {
      return Error{"vocab.json: token " + json(text).dump() +
                   " is not a byte-level token with an id"};
    }
    if (auto problem = tokenizer.addToken(id.get<int>(), *bytes,
                                          isSpecialText(text) ? Kind::kSpecial : Kind::kText)) {
      return Error{"vocab.json: " + *problem};
    }
  }
  const json added = json::parse(addedJson, nullptr, /*allow_exceptions=*/false);
  // Text that is not JSON gives a discarded value, which is not an object either, so both cases
  // share one error.
  auto entries = added.is_object()
                     ? addedEntries(added, addedIsTokenizerJson)
                     : Result<std::vector<std::pair<std::string, int>>>(Error{"not a JSON object"});
  if (const Error* error = errorOf(entries)) {
    return Error{addedName + error->message};
  }
  for (auto& [text, id] : std::get<std::vector<std::pair<std::string, int>>>(entries)) {
    // Timestamps also satisfy isSpecialText, so they have to be tested first.
    const Kind kind = isTimestampText(text) ? Kind::kTimestamp
                      : isSpecialText(text) ? Kind::kSpecial
                                            : Kind::kText;
    if (auto problem = tokenizer.addToken(id, text, kind)) {
      return Error{addedName + *problem};
    }
  }
  return tokenizer;
}

Result<Tokenizer> Tokenizer::load(const std::filesystem::path& folder) {
  auto vocab = readText(folder / "vocab.json");
  if (const Error* error = errorOf(vocab)) {
    return *error;
  }
  const bool hasAddedTokens = std::filesystem::exists(folder / "added_tokens.json");
  // When both files exist, added_tokens.json is the one read.
  if (!hasAddedTokens && !std::filesystem::exists(folder / "tokenizer.json")) {
    return Error{"neither added_tokens.json nor tokenizer.json, which name the special tokens"};
  }
  auto added = readText(folder / (hasAddedTokens ? "added_tokens.json" : "tokenizer.json"));
  if (const Error* error = errorOf(added)) {
    return *error;
  }
  return parse(std::get<std::string>(vocab), std::get<std::string>(added), !hasAddedTokens);
}

std::string Tokenizer::decode(std::span<const int> ids) const {
  std::string bytes;
  for (const int id : ids) {
    bytes += this->bytes(id);
  }
  return validUtf8(bytes);
}

std::string Tokenizer::decodeWhole(std::span<const int> ids) const {
  std::string bytes;
  for (const int id : ids) {
    bytes += this->bytes(id);
  }
  std::size_t whole = 0;  // where an unfinished last character starts
  while (whole < bytes.size()) {
    Sequence kind = Sequence::kBad;
    const std::size_t length = sequenceAt(std::string_view(bytes).substr(whole), kind);
    // A cut sequence always reaches the end of the bytes, so stopping here loses only the tail.
    // With F0 F0 the first byte is bad and is passed over, and only the second is held back.
    if (kind == Sequence::kCut) {
      break;
    }
    whole += length;
  }
  return validUtf8(std::string_view(bytes).substr(0, whole));
}

std::string_view Tokenizer::bytes(int id) const {
  // isSpecial also rejects ids out of range, which guards the index. The view points into the
  // tokenizer's own storage and must not outlive it.
  return isSpecial(id) ? std::string_view()
                       : std::string_view(bytes_[static_cast<std::size_t>(id)]);
}

bool Tokenizer::isSpecial(int id) const {
  return id < 0 || id >= size() || kinds_[static_cast<std::size_t>(id)] != Kind::kText;
}

bool Tokenizer::isTimestamp(int id) const {
  return id >= 0 && id < size() && kinds_[static_cast<std::size_t>(id)] == Kind::kTimestamp;
}

std::optional<int> Tokenizer::specialId(std::string_view text) const {
  // Only special and timestamp tokens are in this map, so an ordinary word is not found even if
  // the vocabulary has it.
  const auto found = specials_.find(std::string(text));
  return found == specials_.end() ? std::nullopt : std::optional<int>(found->second);
}

int Tokenizer::size() const { return static_cast<int>(bytes_.size()); }

std::string validUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Sequence kind = Sequence::kBad;
    const std::size_t length = sequenceAt(bytes.substr(i), kind);
    // A bad or cut part becomes one U+FFFD whatever its length. The length is at least 1, so the
    // loop always advances.
    text += kind == Sequence::kWhole ? bytes.substr(i, length) : kReplacement;
    i += length;
  }
  return text;
}

std::string TextStream::push(int id) {
  pending_ += tokenizer_->bytes(id);
  // Hold back a well-formed start of a character that the buffer ends in.
  std::size_t ready = 0;
  while (ready < pending_.size()) {
    Sequence kind = Sequence::kBad;
    const std::size_t length = sequenceAt(std::string_view(pending_).substr(ready), kind);
    if (kind == Sequence::kCut) {
      break;
    }
    ready += length;
  }
  std::string text = validUtf8(std::string_view(pending_).substr(0, ready));
  // At most three bytes remain, the start of one unfinished character, and the next push continues
  // from them.
  pending_.erase(0, ready);
  return text;
}

std::string TextStream::finish() {
  std::string text = validUtf8(pending_);
  pending_.clear();
  return text;
}

}  // namespace speech::whisper
