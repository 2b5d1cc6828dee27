#include "speech/utf8_repair.h"

#include <cstddef>
#include <cstdint>

namespace speech {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct ByteRange {
  std::uint8_t low;
  std::uint8_t high;
};

// The well-formed sequences by their first byte: how many bytes follow, and
// the range the first of them must fall in (the others are 80..BF). Leads
// outside these rows are never part of a sequence.
struct Lead {
  std::size_t following;
  ByteRange second;
};

constexpr ByteRange tail{0x80, 0xBF};

bool leadOf(std::uint8_t byte, Lead& lead) {
  if (byte >= 0xC2 && byte <= 0xDF) return (lead = {1, tail}), true;
  if (byte == 0xE0) return (lead = {2, {0xA0, 0xBF}}), true;
  if (byte == 0xED) return (lead = {2, {0x80, 0x9F}}), true;  // no surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return (lead = {2, tail}), true;
  if (byte == 0xF0) return (lead = {3, {0x90, 0xBF}}), true;
  if (byte == 0xF4) return (lead = {3, {0x80, 0x8F}}), true;  // up to U+10FFFF
  if (byte >= 0xF1 && byte <= 0xF3) return (lead = {3, tail}), true;
  return false;
}

// How many bytes from `at` form either one well-formed sequence (valid is
// set) or one maximal subpart of an ill-formed one; at least one byte.
std::size_t sequenceAt(std::string_view text, std::size_t at, bool& valid) {
  const auto byte = static_cast<std::uint8_t>(text[at]);
  valid = byte < 0x80;
  Lead lead{};
  if (valid || !leadOf(byte, lead)) return 1;
  std::size_t taken = 1;
  for (; taken <= lead.following && at + taken < text.size(); ++taken) {
    const ByteRange range = taken == 1 ? lead.second : tail;
    const auto next = static_cast<std::uint8_t>(text[at + taken]);
    if (next < range.low || next > range.high) break;
  }
  valid = taken == lead.following + 1;
  return taken;
}

}  // namespace

std::string repairUtf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    bool valid = false;
    const std::size_t length = sequenceAt(text, at, valid);
    if (valid) {
      repaired += text.substr(at, length);
    } else {
      repaired += replacement;
    }
    at += length;
  }
  return repaired;
}

}  // namespace speech
