// Exact typing of code points through the live keymap, with spare key codes
// for what the keymap lacks.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "input/x11/x11_connection.h"
#include "input/x11/x11_keymap.h"
#include "input/x11/x11_spare_keys.h"

namespace input::x11 {

class UnicodeTyper : private SpareKeyHost {
 public:
  explicit UnicodeTyper(Connection& connection);
  // Gives every spare key code its old binding back.
  ~UnicodeTyper() override;
  UnicodeTyper(const UnicodeTyper&) = delete;
  UnicodeTyper& operator=(const UnicodeTyper&) = delete;

  // Presses and releases, for each code point in order, the key that types
  // it: its own key with the modifiers of its level in the current group
  // when the keymap has it, else a spare key code bound to it. A line feed
  // types Return and a tab types Tab. Returns once the server has it all.
  void type(std::u32string_view text);

  // The real modifiers of the keyboard's current state.
  unsigned activeModifiers();

  const LiveKeymap& keymap() const { return *keymap_; }

 private:
  void bind(std::uint8_t keyCode, std::span<const KeySymbol> symbols) override;
  void restore(std::uint8_t keyCode) override;
  SteadyTime now() override;
  void sleepUntil(SteadyTime time) override;
  bool receiverCaughtUp(SteadyTime deadline) override;

  void followKeymapChanges();
  void restartPool();
  void typeOne(char32_t codePoint, int group, unsigned active);
  void tap(std::uint8_t keyCode, unsigned modifiers);
  void bindFourLevels(std::uint8_t keyCode, std::span<const KeySymbol> symbols);

  Connection& connection_;
  Display* display_;
  int xkbEventBase_ = -1;
  std::unique_ptr<LiveKeymap> keymap_;
  std::unique_ptr<SpareKeyPool> pool_;
  std::vector<std::uint8_t> poolKeys_;
  // The real modifiers that pick each level of a spare key code.
  std::array<unsigned, 4> levelModifiers_{0, ShiftMask, 0, 0};
  // Set when spare key codes get four levels: the keymap's four-level type,
  // and a copy of the map whose spare keys this program edits.
  std::optional<FourLevelType> fourLevels_;
  XkbDescPtr editableMap_ = nullptr;
  std::vector<std::pair<std::uint8_t, KeySymbol>> bound_;
};

}  // namespace input::x11
