// The rotating pool of spare key codes that types characters the live
// keymap lacks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace input::x11 {

using KeySymbol = std::uint32_t;
using SteadyTime = std::chrono::steady_clock::time_point;

// What the pool does to the server, and its sense of time; the X11 binding
// is in x11_unicode_typing.cc, tests script their own.
class SpareKeyHost {
 public:
  virtual ~SpareKeyHost() = default;
  // Makes `keyCode` type symbols[level] at each of the pool's levels (one,
  // two or four), before any later press.
  virtual void bind(std::uint8_t keyCode, std::span<const KeySymbol> symbols) = 0;
  // Gives `keyCode` back the binding it had before the pool first used it.
  virtual void restore(std::uint8_t keyCode) = 0;
  virtual SteadyTime now() = 0;
  virtual void sleepUntil(SteadyTime time) = 0;
  // Whether the receiver shows, before `deadline`, that it has read every
  // key pressed so far; false when it cannot tell.
  virtual bool receiverCaughtUp(SteadyTime deadline) = 0;
};

// A spare key code and the level to type it at: 0 plain, 1 with Shift, 2
// and 3 with the third level's modifier, without and with Shift.
struct SpareKey {
  std::uint8_t keyCode = 0;
  std::uint8_t level = 0;
  bool operator==(const SpareKey&) const = default;
};

// A receiver looks a key code up in the keymap as it is when it reads the
// event, not as it was when the key was pressed, so a key code must keep its
// binding until the receiver has read the press. Presses queue up at the
// receiver: we post thousands of keys a second, while a terminal drawing
// glyphs from fallback fonts on a busy machine reads a few hundred, so the
// last press of a long text is read seconds after it was made. And once the
// receiver's toolkit reads a keymap change off its socket, every press it
// has not handled yet is looked up in the new keymap. So the pool dates each
// press by when a receiver reading one key per `readTime` has read it, given
// every key typed before it (counted with countPress), and measures its
// guards from that date, not from the press itself.
//
// The pool reuses a binding that is still in place, else rebinds the slot (a
// key code and a level) left unused the longest, and never one read less
// than `rebindGuard` ago: it waits instead. Before it rebinds or gives back
// a key code whose last press it cannot prove read, it asks the receiver
// (SpareKeyHost::receiverCaughtUp); an answer makes the key code free at
// once, even within the guard, and no answer leaves the guards to decide,
// for the rest of the pool's life. With `levels` 2 or 4 each key
// code holds that many symbols, which divides how often slots are rebound;
// text with no more distinct missing characters than there are slots never
// waits while it is typed.
class SpareKeyPool {
 public:
  SpareKeyPool(const std::vector<std::uint8_t>& keyCodes, int levels, SpareKeyHost& host,
               std::chrono::milliseconds rebindGuard, std::chrono::microseconds readTime);

  // The key that types `symbol` now, counted as pressed now; none when the
  // pool has no key codes at all.
  std::optional<SpareKey> keyFor(KeySymbol symbol);

  // Counts a key pressed now that is not the pool's (one of the keymap's
  // own): the receiver reads it before any key pressed after it.
  void countPress();

  // Gives every key code the pool bound back its old binding, each only
  // `guard` after a slow receiver has read its last press, and forgets the
  // bindings.
  void restoreAll(std::chrono::milliseconds guard);

  // Whether `keyCode` belongs to the pool.
  bool owns(std::uint8_t keyCode) const;

 private:
  struct Slot {
    SpareKey key;
    KeySymbol symbol = 0;    // 0: unbound
    SteadyTime lastRead{};   // when a slow receiver has read its last press
    SteadyTime lastPress{};  // when that press was made
  };

  Slot& leastRecentlyRead();
  SteadyTime press();
  void bind(Slot& slot, KeySymbol symbol);
  void waitForGuard(const Slot& slot, std::chrono::milliseconds guard);

  std::vector<Slot> slots_;
  SpareKeyHost& host_;
  std::chrono::milliseconds rebindGuard_;
  std::chrono::microseconds readTime_;
  // When a slow receiver has read every key pressed so far.
  SteadyTime backlogEnd_{};
  // Every press made before this time is known to be read: the receiver
  // answered a question asked then.
  SteadyTime confirmed_{};
  bool asksReceiver_ = true;  // until it fails to answer once
  int levels_ = 1;
};

}  // namespace input::x11
