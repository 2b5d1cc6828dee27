#include "input/kde/kde_keymap.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace input::kde {
namespace {

// evdev codes used below (linux/input-event-codes.h).
constexpr std::uint16_t kA = 30;
constexpr std::uint16_t kQ = 16;
constexpr std::uint16_t kY = 21;
constexpr std::uint16_t kZ = 44;
constexpr std::uint16_t k6 = 7;
constexpr std::uint16_t kGrave = 41;
constexpr std::uint16_t kApostrophe = 40;
constexpr std::uint16_t kMinus = 12;
constexpr std::uint16_t kLeftShift = 42;
constexpr std::uint16_t kRightAlt = 100;
constexpr std::uint16_t kEnter = 28;
constexpr std::uint16_t kTab = 15;
constexpr std::uint16_t k9 = 10;
constexpr std::uint16_t k0 = 11;

struct Case {
  const char* layout;
  char32_t codePoint;
  std::optional<KeyStroke> expected;
};

// Names each case in test output: layout and code point.
// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.layout << " U+" << std::hex << std::uppercase
       << static_cast<std::uint32_t>(c.codePoint);
}

class KeymapStrokes : public ::testing::TestWithParam<Case> {};

TEST_P(KeymapStrokes, TypesExactlyTheCharacterOrNothing) {
  const Case& c = GetParam();
  auto keymap = Keymap::fromNames(c.layout, "");
  ASSERT_TRUE(keymap);
  const std::optional<KeyStroke> stroke = keymap->strokeFor(c.codePoint, 0);
  ASSERT_EQ(stroke.has_value(), c.expected.has_value());
  if (stroke) {
    EXPECT_EQ(stroke->key, c.expected->key);
    EXPECT_EQ(stroke->modifiers, c.expected->modifiers);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeymapStrokes,
    ::testing::Values(
        Case{"us", U'a', KeyStroke{{}, kA}}, Case{"us", U'A', KeyStroke{{kLeftShift}, kA}},
        Case{"us", U'^', KeyStroke{{kLeftShift}, k6}}, Case{"us", U'\n', KeyStroke{{}, kEnter}},
        Case{"us", U'\t', KeyStroke{{}, kTab}}, Case{"us", U' ', KeyStroke{{}, 57}},
        // On a writing key, not the keypad's parenthesis that needs no Shift.
        Case{"us", U'(', KeyStroke{{kLeftShift}, k9}},
        Case{"us", U')', KeyStroke{{kLeftShift}, k0}},
        // Not on a US keyboard: left out, never another character.
        Case{"us", U'é', std::nullopt}, Case{"us", U'€', std::nullopt},
        // Control characters other than line feed and tab type nothing, so
        // text never presses BackSpace or Escape.
        Case{"us", U'\b', std::nullopt}, Case{"us", U'\x1b', std::nullopt},
        Case{"us", U'\r', std::nullopt},
        // German: the same physical keys give other characters, AltGr is the
        // right Alt key, and the dead keys are never used.
        Case{"de", U'y', KeyStroke{{}, kZ}}, Case{"de", U'z', KeyStroke{{}, kY}},
        Case{"de", U'ä', KeyStroke{{}, kApostrophe}}, Case{"de", U'ß', KeyStroke{{}, kMinus}},
        Case{"de", U'Ä', KeyStroke{{kLeftShift}, kApostrophe}},
        Case{"de", U'@', KeyStroke{{kRightAlt}, kQ}}, Case{"de", U'€', KeyStroke{{kRightAlt}, 18}},
        Case{"de", U'^', std::nullopt}, Case{"de", U'é', std::nullopt},
        Case{"de", U'`', std::nullopt}, Case{"us", U'`', KeyStroke{{}, kGrave}}));

TEST(Keymap, LayoutBeyondTheKeymapTypesNothing) {
  auto keymap = Keymap::fromNames("us", "");
  ASSERT_TRUE(keymap);
  EXPECT_FALSE(keymap->strokeFor(U'a', 1));
}

TEST(Keymap, SecondLayoutOfAKeymapIsItsOwn) {
  auto keymap = Keymap::fromNames("us,de", "");
  ASSERT_TRUE(keymap);
  ASSERT_EQ(keymap->layoutCount(), 2U);
  EXPECT_FALSE(keymap->strokeFor(U'ä', 0));
  const auto stroke = keymap->strokeFor(U'ä', 1);
  ASSERT_TRUE(stroke);
  EXPECT_EQ(stroke->key, kApostrophe);
}

TEST(Keymap, BrokenTextIsNoKeymap) { EXPECT_FALSE(Keymap::fromText("xkb_keymap { nonsense")); }

}  // namespace
}  // namespace input::kde
