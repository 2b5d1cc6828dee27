// Unicode text services of the injector, all backed by ICU: repair of
// ill-formed UTF-8, canonical equivalence, case mapping, user-perceived
// characters and UTF-16. Every function takes and returns UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace input::unicode {

// ICU's code-point macros index with 32-bit integers while a line has no
// length limit, so long texts are walked in windows of at most this many bytes.
inline constexpr std::size_t kWindowBytes = std::size_t{1} << 30;

// The bytes with every maximal subpart of an ill-formed UTF-8 sequence
// replaced by U+FFFD; well-formed input comes back unchanged (and uncopied).
// `window` (at least 8) only matters to tests of the windowing itself.
std::string repairUtf8(std::string bytes, std::size_t window = kWindowBytes);

// True when the bytes are well-formed UTF-8 throughout.
bool isWellFormedUtf8(std::string_view bytes, std::size_t window = kWindowBytes);

// The NFC form of well-formed UTF-8 text.
std::string nfc(std::string_view text);

// True when both texts are canonically equivalent (equal after NFC).
bool canonicallyEqual(std::string_view a, std::string_view b);

// The default (root locale) full lower-case mapping of the text.
std::string lowerCase(std::string_view text);

// The byte length of the first `count` extended grapheme clusters of the
// text, or of all of it when it holds fewer.
std::size_t prefixOfCharacters(std::string_view text, std::size_t count);

// True when the text is exactly one extended grapheme cluster.
bool isOneCharacter(std::string_view text);

// The text as UTF-16 code units, without any normalisation.
std::u16string toUtf16(std::string_view text, std::size_t window = kWindowBytes);

}  // namespace input::unicode
