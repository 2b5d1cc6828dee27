#include "input/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace input::unicode {
namespace {

// The longest UTF-8 sequence; a window that is not the last stops this far
// before its end so that no sequence is cut by the window's edge.
constexpr std::int32_t kLongestSequence = 4;
constexpr std::size_t kSmallestWindow = 8;

// Calls visit(start, end, codePoint) for each code point of the bytes, with a
// negative code point for each maximal subpart of an ill-formed sequence.
template <typename Visit>
void forEachCodePoint(std::string_view bytes, std::size_t windowBytes, Visit visit) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  windowBytes = std::clamp(windowBytes, kSmallestWindow, kWindowBytes);
  std::size_t base = 0;
  while (base < bytes.size()) {
    const auto window = static_cast<std::int32_t>(std::min(bytes.size() - base, windowBytes));
    const bool lastWindow = base + static_cast<std::size_t>(window) == bytes.size();
    const std::int32_t stop = lastWindow ? window : window - kLongestSequence;
    std::int32_t i = 0;
    while (i < stop) {
      const std::int32_t start = i;
      UChar32 c = 0;
      U8_NEXT(data + base, i, window, c);
      visit(base + static_cast<std::size_t>(start), base + static_cast<std::size_t>(i), c);
    }
    base += static_cast<std::size_t>(i);
  }
}

const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns the instance; it is never null once its data is linked in.
  return *icu::Normalizer2::getNFCInstance(status);
}

icu::StringPiece piece(std::string_view text) {
  return {text.data(), static_cast<std::int32_t>(std::min<std::size_t>(
                           text.size(), std::numeric_limits<std::int32_t>::max()))};
}

}  // namespace

std::string repairUtf8(std::string bytes, std::size_t window) {
  std::string repaired;
  std::size_t copied = 0;
  bool broken = false;
  forEachCodePoint(bytes, window, [&](std::size_t start, std::size_t end, UChar32 c) {
    if (c >= 0) return;
    if (!broken) repaired.reserve(bytes.size() + 2);
    broken = true;
    repaired.append(bytes, copied, start - copied);
    repaired.append("\xEF\xBF\xBD");
    copied = end;
  });
  if (!broken) return bytes;
  repaired.append(bytes, copied, std::string::npos);
  return repaired;
}

bool isWellFormedUtf8(std::string_view bytes, std::size_t window) {
  bool wellFormed = true;
  forEachCodePoint(bytes, window,
                   [&](std::size_t, std::size_t, UChar32 c) { wellFormed = wellFormed && c >= 0; });
  return wellFormed;
}

std::string nfc(std::string_view text) {
  const icu::Normalizer2& normalizer = nfcNormalizer();
  UErrorCode status = U_ZERO_ERROR;
  if (normalizer.isNormalizedUTF8(piece(text), status) && U_SUCCESS(status)) {
    return std::string(text);
  }
  std::string result;
  icu::StringByteSink<std::string> sink(&result, static_cast<std::int32_t>(text.size()));
  status = U_ZERO_ERROR;
  normalizer.normalizeUTF8(0, piece(text), sink, nullptr, status);
  return U_SUCCESS(status) ? result : std::string(text);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return nfc(a) == nfc(b);
}

std::string lowerCase(std::string_view text) {
  std::string result;
  icu::StringByteSink<std::string> sink(&result, static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale ID is the root locale: no language-specific rules.
  icu::CaseMap::utf8ToLower("", 0, piece(text), sink, nullptr, status);
  return U_SUCCESS(status) ? result : std::string(text);
}

std::size_t prefixOfCharacters(std::string_view text, std::size_t count) {
  if (count == 0) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const icu::StringPiece bytes = piece(text);
  UText* utext = utext_openUTF8(nullptr, bytes.data(), bytes.length(), &status);
  if (U_FAILURE(status) || !clusters) {
    utext_close(utext);
    return text.size();
  }
  clusters->setText(utext, status);
  std::int32_t end = 0;
  for (std::size_t seen = 0; seen < count; ++seen) {
    const std::int32_t next = clusters->next();
    if (next == icu::BreakIterator::DONE) break;
    end = next;
  }
  clusters.reset();
  utext_close(utext);
  return static_cast<std::size_t>(end);
}

bool isOneCharacter(std::string_view text) {
  return !text.empty() && prefixOfCharacters(text, 1) == text.size();
}

std::u16string toUtf16(std::string_view text, std::size_t window) {
  std::u16string units;
  units.reserve(text.size());
  forEachCodePoint(text, window, [&](std::size_t, std::size_t, UChar32 c) {
    if (c < 0) c = 0xFFFD;
    if (U_IS_BMP(c)) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      units.push_back(U16_LEAD(c));
      units.push_back(U16_TRAIL(c));
    }
  });
  return units;
}

}  // namespace input::unicode
