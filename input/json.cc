/*
 * Reads one JSON object with a hand-written scanner that moves a single position forward through
 * the caller's text. object() drives it: memberName() takes a name, then memberValue() looks at
 * the next character to choose the reader for the value. Values whose content is not kept go
 * through skipValue(), which checks their syntax just as strictly. A syntax error travels up as
 * nullopt or false and ends the whole parse, so the position has no meaning after a failure.
 */
#include "input/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "input/unicode.h"

namespace input::json {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Unlike std::isdigit, this ignores the locale and accepts the negative chars that UTF-8 bytes may
// become.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Expects a code point that is not a surrogate; escape() replaces those first. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Whether a number literal that the double range cannot hold is too large
// (rather than too small): the decimal position of its first significant
// digit, shifted by its exponent, is above zero.
bool beyondLargest(std::string_view literal) {
  std::size_t i = literal.front() == '-' ? 1 : 0;
  // The value is 0.d1d2... times ten to this order: 123.4 gives 3, 0.1 gives 0 and 0.001 gives -2.
  long long order = 0;
  bool significant = false;
  for (; i < literal.size() && isDigit(literal[i]); ++i) {
    significant = significant || literal[i] != '0';
    if (significant) ++order;
  }
  if (i < literal.size() && literal[i] == '.') {
    for (++i; i < literal.size() && isDigit(literal[i]); ++i) {
      if (significant) break;
      significant = literal[i] != '0';
      if (!significant) --order;
    }
    while (i < literal.size() && isDigit(literal[i])) ++i;
  }
  long long exponent = 0;
  if (i < literal.size()) {
    ++i;  // e or E
    const bool negative = literal[i] == '-';
    if (literal[i] == '-' || literal[i] == '+') ++i;
    // The cap keeps an exponent of any length from overflowing; one step reaches at most
    // 10'000'000'009 before it is cut back.
    constexpr long long kSaturated = 1'000'000'000;
    for (; i < literal.size(); ++i)
      exponent = std::min(exponent * 10 + (literal[i] - '0'), kSaturated);
    if (negative) exponent = -exponent;
  }
  // 1e400 gives 1 + 400 = 401, too large; 1e-400 gives 1 - 400 = -399, too small.
  return order + exponent > 0;
}

Number toNumber(std::string_view literal, bool integral) {
  Number number;
  const char* end = literal.data() + literal.size();
  if (integral) {
    std::int64_t exact = 0;
    const auto [ptr, ec] = std::from_chars(literal.data(), end, exact);
    // An integer outside the 64-bit range, such as 9223372036854775808, leaves `integer` empty and
    // keeps just the double.
    if (ec == std::errc() && ptr == end) number.integer = exact;
  }
  const auto [ptr, ec] = std::from_chars(literal.data(), end, number.value);
  // from_chars reports the same error for too large and too small and leaves the value unset, so
  // the literal itself has to tell which it was.
  if (ec == std::errc::result_out_of_range) {
    const double magnitude = beyondLargest(literal) ? std::numeric_limits<double>::infinity() : 0.0;
    number.value = literal.front() == '-' ? -magnitude : magnitude;
  }
  return number;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text(text) {}

  std::optional<Object> object();

 private:
  bool atEnd() const { return pos >= text.size(); }
  // The NUL returned at the end matches no token, so callers can test the next character without a
  // bounds check of their own.
  char peek() const { return atEnd() ? '\0' : text[pos]; }
  bool eat(char c);
  void skipSpace();
  bool literal(std::string_view word);
  std::optional<std::string> string();
  bool escape(std::string& out);
  std::optional<char32_t> hex4();
  std::optional<Number> number();
  bool digits();
  bool scalar();
  bool skipValue();
  bool closeContainers(std::vector<char>& closers);
  bool memberName(std::string* name);
  std::optional<Array> array();
  std::optional<Value> memberValue();

  std::string_view text;
  std::size_t pos = 0;
};

bool Parser::eat(char c) {
  if (atEnd() || text[pos] != c) return false;
  ++pos;
  return true;
}

void Parser::skipSpace() {
  while (!atEnd() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
    ++pos;
  }
}

// Does not look at what follows the word: in `truex` the x is left for the caller, which finds no
// separator there and fails. On a mismatch the position stays put.
bool Parser::literal(std::string_view word) {
  if (text.substr(pos, word.size()) != word) return false;
  pos += word.size();
  return true;
}

std::optional<std::string> Parser::string() {
  if (!eat('"')) return std::nullopt;
  std::string out;
  for (;;) {
    const std::size_t runStart = pos;
    // Copies plain bytes in whole runs. The unsigned cast matters where char is signed: bytes of
    // multi-byte characters would otherwise compare below 0x20 and be refused.
    while (!atEnd() && text[pos] != '"' && text[pos] != '\\' &&
           static_cast<unsigned char>(text[pos]) >= 0x20) {
      ++pos;
    }
    out.append(text.substr(runStart, pos - runStart));
    if (eat('"')) return out;
    if (!eat('\\') || !escape(out)) return std::nullopt;  // end of text or a control character
  }
}

// Called with the backslash already consumed. At the end of the text peek() gives NUL, which falls
// to the default case and fails.
bool Parser::escape(std::string& out) {
  const char c = peek();
  ++pos;
  switch (c) {
    case '"':
      out.push_back('"');
      return true;
    case '\\':
      out.push_back('\\');
      return true;
    case '/':
      out.push_back('/');
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  auto unit = hex4();
  if (!unit) return false;
  char32_t c32 = *unit;
  // Characters above U+FFFF are written as two escapes, a high surrogate and then a low one.
  if (c32 >= 0xD800 && c32 <= 0xDBFF && text.substr(pos, 2) == "\\u") {
    const std::size_t mark = pos;
    pos += 2;
    const auto low = hex4();
    if (!low) return false;
    if (*low >= 0xDC00 && *low <= 0xDFFF) {
      c32 = 0x10000 + ((c32 - 0xD800) << 10) + (*low - 0xDC00);
    } else {
      pos = mark;  // that escape is read again on its own
    }
  }
  appendUtf8(out, c32 >= 0xD800 && c32 <= 0xDFFF ? kReplacement : c32);
  return true;
}

std::optional<char32_t> Parser::hex4() {
  char32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = peek();
    int digit = 0;
    if (isDigit(c)) {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<char32_t>(digit);
    ++pos;
  }
  return value;
}

bool Parser::digits() {
  if (!isDigit(peek())) return false;
  while (isDigit(peek())) ++pos;
  return true;
}

std::optional<Number> Parser::number() {
  const std::size_t start = pos;
  eat('-');
  // A leading zero stands alone: for 012 the number ends after 0, and the caller then fails on the
  // 1.
  if (!eat('0') && !digits()) return std::nullopt;
  bool integral = true;
  if (eat('.')) {
    integral = false;
    if (!digits()) return std::nullopt;
  }
  if (peek() == 'e' || peek() == 'E') {
    integral = false;
    ++pos;
    if (!eat('+')) eat('-');
    if (!digits()) return std::nullopt;
  }
  return toNumber(text.substr(start, pos - start), integral);
}

// Checks a value and discards it. Strings are still decoded, so a bad escape fails the parse even
// in a skipped value. The end of the text or an unknown character reaches number(), which refuses
// it.
bool Parser::scalar() {
  switch (peek()) {
    case '"':
      return string().has_value();
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    default:
      return number().has_value();
  }
}

// Skips one value of any kind. Open containers are kept on a heap stack, not
// the call stack, so that deep nesting cannot overflow it.
bool Parser::skipValue() {
  // Holds the closing character each open container needs, innermost last. For `[1,{"a":2}]` it
  // grows to `]` `}` and, after the 2, closeContainers() empties it.
  std::vector<char> closers;
  for (;;) {
    skipSpace();
    if (eat('[')) {
      skipSpace();
      // An empty container is already a finished value and goes on to closeContainers(); otherwise
      // the loop returns for the first value inside.
      if (!eat(']')) {
        closers.push_back(']');
        continue;
      }
    } else if (eat('{')) {
      skipSpace();
      if (!eat('}')) {
        closers.push_back('}');
        if (!memberName(nullptr)) return false;
        continue;
      }
    } else if (!scalar()) {
      return false;
    }
    if (!closeContainers(closers)) return false;
    // Still open containers mean that a comma, and in an object the next name too, was consumed
    // and a value must follow.
    if (closers.empty()) return true;
  }
}

// After a value inside the open containers: closes those that end here, then
// consumes the separator before the next value. False on a syntax error.
bool Parser::closeContainers(std::vector<char>& closers) {
  while (!closers.empty()) {
    skipSpace();
    if (eat(closers.back())) {
      closers.pop_back();
      continue;
    }
    if (!eat(',')) return false;
    // A trailing comma fails either way: memberName() finds no quote, and in an array skipValue()
    // meets `]` where a value should start.
    return closers.back() == ']' || memberName(nullptr);
  }
  return true;
}

// Reads `"name" :` and leaves the position before the member's value.
bool Parser::memberName(std::string* name) {
  skipSpace();
  auto read = string();
  if (!read) return false;
  if (name != nullptr) *name = std::move(*read);
  skipSpace();
  return eat(':');
}

// Called with the opening bracket consumed. An empty array keeps onlyStrings true; `["a",1,"b"]`
// gives a and b with onlyStrings false.
std::optional<Array> Parser::array() {
  Array array;
  skipSpace();
  if (eat(']')) return array;
  for (;;) {
    skipSpace();
    if (peek() == '"') {
      auto element = string();
      if (!element) return std::nullopt;
      array.strings.push_back(std::move(*element));
    } else {
      array.onlyStrings = false;
      if (!skipValue()) return std::nullopt;
    }
    skipSpace();
    if (eat(']')) return array;
    if (!eat(',')) return std::nullopt;
  }
}

std::optional<Value> Parser::memberValue() {
  skipSpace();
  switch (peek()) {
    case '"':
      return string();
    case '[':
      ++pos;
      return array();
    case '{':
      // The brace is left in place because skipValue() reads it itself, whereas array() expects
      // its bracket to be gone.
      return skipValue() ? std::optional<Value>(NestedObject{}) : std::nullopt;
    case 't':
      return literal("true") ? std::optional<Value>(true) : std::nullopt;
    case 'f':
      return literal("false") ? std::optional<Value>(false) : std::nullopt;
    case 'n':
      return literal("null") ? std::optional<Value>(Null{}) : std::nullopt;
    default:
      return number();
  }
}

std::optional<Object> Parser::object() {
  // The byte-order mark is optional, so the result is ignored; without one the position has not
  // moved.
  literal("\xEF\xBB\xBF");
  skipSpace();
  if (!eat('{')) return std::nullopt;
  Object members;
  skipSpace();
  if (!eat('}')) {
    for (;;) {
      std::string name;
      if (!memberName(&name)) return std::nullopt;
      auto value = memberValue();
      if (!value) return std::nullopt;
      // insert_or_assign lets a later duplicate replace the earlier value; insert or emplace would
      // keep the first.
      members.insert_or_assign(unicode::nfc(name), std::move(*value));
      skipSpace();
      if (eat('}')) break;
      if (!eat(',')) return std::nullopt;
    }
  }
  skipSpace();
  // Anything but white space after the closing brace fails the parse, as in `{} x`.
  if (!atEnd()) return std::nullopt;
  return members;
}

}  // namespace

// The result owns its strings, so the text need not outlive this call.
std::optional<Object> parseObject(std::string_view text) { return Parser(text).object(); }

}  // namespace input::json
