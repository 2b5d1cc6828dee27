// The virtual keyboard: named keys under the user's own layout, modifier
// state sent explicitly, and text typed through keymaps of our own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/common/held_keys.h"
#include "input/event_services.h"
#include "input/wlroots/wlroots_keymaps.h"
#include "input/wlroots/wlroots_text_keys.h"

struct zwp_virtual_keyboard_v1;

namespace input::wlroots {

class Connection;

class VirtualKeyboard {
 public:
  // A keyboard on the seat whose base keymap is `baseKeymap`; null when the
  // compositor refuses it.
  static std::unique_ptr<VirtualKeyboard> create(Connection& connection,
                                                 const std::string& baseKeymap);
  // Lets go of keys still held and clears the modifiers.
  ~VirtualKeyboard();
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  // Presses or releases a key (evdev code) under the base keymap, with
  // exactly `flags` as modifiers during the event and none after it.
  void key(std::uint16_t evdevCode, bool down, EventFlags flags);
  // Sets exactly `flags` as the modifier state; 0 clears it.
  void holdModifiers(EventFlags flags);
  // Types each character exactly, whatever the base layout, and waits until
  // the compositor has handled the keys.
  void type(std::u32string_view text);

 private:
  VirtualKeyboard(Connection& connection, zwp_virtual_keyboard_v1* keyboard, std::string baseKeymap,
                  ModifierMasks masks);
  bool useKeymap(const std::string& keymap);
  void useTextKeymapFor(std::u32string_view chunk);
  void sendKey(std::uint16_t evdevCode, bool down);
  void setModifierMask(std::uint32_t mask);
  std::uint32_t now() const;
  // Waits until the next chunk may start; see kChunkPeriod.
  void waitForReaders();

  Connection& connection_;
  zwp_virtual_keyboard_v1* keyboard_;
  std::string baseKeymap_;
  ModifierMasks masks_;
  const std::string* current_ = nullptr;  // the keymap the compositor has
  std::string textKeymap_;
  TextKeys textKeys_;  // what textKeymap_ types, key by key
  std::uint32_t modifiers_ = 0;
  common::HeldKeys held_;
  std::chrono::steady_clock::time_point nextChunk_;
};

// The keymap of the seat's keyboard right now (the user's layout), or empty
// when the seat has no keyboard.
std::string seatKeymap(Connection& connection);

}  // namespace input::wlroots
