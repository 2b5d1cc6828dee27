// Exact typing of code points through the live keymap, with spare key codes
// for what the keymap lacks.
#pragma once

#include <X11/Xlib.h>

#include <memory>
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
  void bind(std::uint8_t keyCode, KeySymbol plain, KeySymbol shifted) override;
  void restore(std::uint8_t keyCode) override;
  SteadyTime now() override;
  void sleepUntil(SteadyTime time) override;

  void followKeymapChanges();
  void restartPool();
  void typeOne(char32_t codePoint, int group, unsigned active);
  void tap(std::uint8_t keyCode, unsigned modifiers);

  Connection& connection_;
  Display* display_;
  int xkbEventBase_ = -1;
  std::unique_ptr<LiveKeymap> keymap_;
  std::unique_ptr<SpareKeyPool> pool_;
  std::vector<std::uint8_t> poolKeys_;
  std::vector<std::pair<std::uint8_t, KeySymbol>> bound_;
};

}  // namespace input::x11
