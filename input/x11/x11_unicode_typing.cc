#include "input/x11/x11_unicode_typing.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <thread>

#include "input/common/evdev_keys.h"
#include "input/x11/x11_receiver_ping.h"

namespace input::x11 {
namespace {

// The slowest receiver we type for exactly reads one key in this time: xterm
// drawing glyphs it must find in fallback fonts, on two cores kept busy by
// other programs, reads several hundred a second. We post thousands a
// second, so a long text piles up at the receiver, and a spare key code must
// keep its binding until that pile is read down to its last press.
constexpr std::chrono::microseconds kReceiverReadTime{3000};
// How long a spare key code keeps a binding after that slow receiver has
// read its last press, for the receiver's own hiccups; the pool holds four
// bindings per spare key code (two without a third-level key), so only text
// with more distinct missing characters than that ever waits for this.
constexpr std::chrono::milliseconds kRebindGuard{500};
// At exit nothing waits on us, so the last bindings are kept longer.
constexpr std::chrono::milliseconds kRestoreGuard{2000};

constexpr KeySymbol kUnicodeKeysymBase = 0x01000000;

// The symbols that type a code point: the classic keysym where one exists,
// then the Unicode keysym, since a keymap may carry either form.
std::array<KeySymbol, 2> symbolsFor(char32_t codePoint) {
  if (codePoint == U'\n') {
    return {XK_Return, 0};
  }
  if (codePoint == U'\t') {
    return {XK_Tab, 0};
  }
  const KeySymbol classic = xkb_utf32_to_keysym(codePoint);
  const KeySymbol unicode = codePoint >= 0x100 ? kUnicodeKeysymBase | codePoint : 0;
  return {classic, unicode == classic ? 0 : unicode};
}

}  // namespace

UnicodeTyper::UnicodeTyper(Connection& connection)
    : connection_(connection), display_(connection.display()) {
  int opcode = 0;
  int errorBase = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  if (XkbQueryExtension(display_, &opcode, &xkbEventBase_, &errorBase, &major, &minor) == True) {
    const unsigned events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display_, XkbUseCoreKbd, events, events);
  }
  keymap_ = std::make_unique<LiveKeymap>(display_);
  restartPool();
}

UnicodeTyper::~UnicodeTyper() {
  if (connection_.usable()) {
    pool_->restoreAll(kRestoreGuard);
    connection_.sync();
  }
  if (editableMap_ != nullptr) {
    XkbFreeKeyboard(editableMap_, XkbAllComponentsMask, True);
  }
}

void UnicodeTyper::restartPool() {
  // Only key codes that receivers read as writing keys, or as no key at
  // all: Chromium reports a key by its code, so a character on F19 would
  // arrive as F19.
  poolKeys_ = keymap_->emptyKeyCodes();
  std::erase_if(poolKeys_, [](std::uint8_t keyCode) {
    return !common::mayCarryCharacters(static_cast<std::uint16_t>(keyCode - 8));
  });
  bound_.clear();
  // Each spare key code carries four symbols where the keymap has a plain
  // four-level type (Shift and the third level's key, as AltGr types on
  // most European layouts), else two, the second typed with Shift.
  if (editableMap_ != nullptr) {
    XkbFreeKeyboard(editableMap_, XkbAllComponentsMask, True);
    editableMap_ = nullptr;
  }
  fourLevels_ = keymap_->fourLevelType();
  if (fourLevels_) {
    editableMap_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  }
  int levels = keymap_->modifierKey(0) != 0 ? 2 : 1;
  if (fourLevels_ && editableMap_ != nullptr) {
    levels = 4;
    levelModifiers_ = fourLevels_->modifiers;
  }
  pool_ = std::make_unique<SpareKeyPool>(poolKeys_, levels, static_cast<SpareKeyHost&>(*this),
                                         kRebindGuard, kReceiverReadTime);
}

// Our own bindings of spare key codes come back as map notifications too;
// anything else (setxkbmap, xmodmap, a new keyboard) means reading the
// keymap again.
void UnicodeTyper::followKeymapChanges() {
  bool changed = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != xkbEventBase_) {
      continue;
    }
    const auto* any = reinterpret_cast<const XkbAnyEvent*>(&event);
    if (any->xkb_type == XkbNewKeyboardNotify) {
      changed = true;
    } else if (any->xkb_type == XkbMapNotify) {
      const auto* map = reinterpret_cast<const XkbMapNotifyEvent*>(&event);
      for (int i = 0; i < map->num_key_syms && !changed; ++i) {
        changed = !pool_->owns(static_cast<std::uint8_t>(map->first_key_sym + i));
      }
    }
  }
  if (changed) {
    pool_->restoreAll(kRebindGuard);
    keymap_->reload({});
    restartPool();
  }
}

unsigned UnicodeTyper::activeModifiers() {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  return state.mods;
}

void UnicodeTyper::type(std::u32string_view text) {
  if (!connection_.usable() || text.empty()) {
    return;
  }
  followKeymapChanges();
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  // Receivers upper-case what Caps Lock does not consume themselves, which
  // no choice of key or level can undo; the lock is lifted while we type.
  const bool capsLocked = (state.locked_mods & LockMask) != 0;
  if (capsLocked) {
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
  }
  const unsigned active = capsLocked ? state.mods & ~LockMask : state.mods;
  for (char32_t codePoint : text) {
    typeOne(codePoint, state.group, active);
  }
  if (capsLocked) {
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
  }
  // Waiting for the server keeps us from running far ahead of it.
  connection_.sync();
}

void UnicodeTyper::typeOne(char32_t codePoint, int group, unsigned active) {
  const std::array<KeySymbol, 2> symbols = symbolsFor(codePoint);
  for (KeySymbol symbol : symbols) {
    if (symbol == 0) {
      continue;
    }
    if (const std::optional<KeyStroke> stroke = keymap_->strokeFor(symbol, group, active)) {
      tap(stroke->keyCode, stroke->modifiers);
      pool_->countPress();
      return;
    }
  }
  const KeySymbol symbol = symbols[0] != 0 ? symbols[0] : symbols[1];
  if (symbol == 0) {
    return;
  }
  if (const std::optional<SpareKey> key = pool_->keyFor(symbol)) {
    tap(key->keyCode, levelModifiers_.at(key->level));
  }
}

void UnicodeTyper::tap(std::uint8_t keyCode, unsigned modifiers) {
  std::vector<std::uint8_t> held;
  for (int index = 0; index < 8; ++index) {
    if ((modifiers & (1U << index)) != 0) {
      held.push_back(keymap_->modifierKey(index));
      XTestFakeKeyEvent(display_, held.back(), True, 0);
    }
  }
  XTestFakeKeyEvent(display_, keyCode, True, 0);
  XTestFakeKeyEvent(display_, keyCode, False, 0);
  for (std::size_t i = held.size(); i-- > 0;) {
    XTestFakeKeyEvent(display_, held[i], False, 0);
  }
}

void UnicodeTyper::bind(std::uint8_t keyCode, std::span<const KeySymbol> symbols) {
  if (symbols.size() == 4) {
    bindFourLevels(keyCode, symbols);
  } else {
    // The core mapping's first two columns are the first group's two levels.
    std::array<KeySym, 2> core{symbols.front(), symbols.back()};
    XChangeKeyboardMapping(display_, keyCode, 2, core.data(), 1);
  }
  std::erase_if(bound_, [keyCode](const auto& entry) { return entry.first == keyCode; });
  bound_.emplace_back(keyCode, symbols.front());
}

// The core protocol cannot say this: four core symbols become two groups of
// two levels, and the keyboard's other groups would never reach the third
// and fourth. So the key gets the four-level type through XKB itself; a
// later core change (our restore, xmodmap) sets its type from the core
// symbols again, since the type is not marked explicit.
void UnicodeTyper::bindFourLevels(std::uint8_t keyCode, std::span<const KeySymbol> symbols) {
  XkbMapChangesRec changes{};
  int type = fourLevels_->index;
  if (XkbChangeTypesOfKey(editableMap_, keyCode, 1, XkbGroup1Mask, &type, &changes) != Success) {
    // The key must not keep an older symbol: better nothing typed than a
    // wrong character.
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_, keyCode, 1, &none, 1);
    return;
  }
  KeySym* column = XkbKeySymsPtr(editableMap_, keyCode);
  for (std::size_t level = 0; level < symbols.size(); ++level) {
    column[level] = symbols[level];
  }
  changes = XkbMapChangesRec{};
  changes.changed = XkbKeySymsMask;
  changes.first_key_sym = keyCode;
  changes.num_key_syms = 1;
  XkbChangeMap(display_, editableMap_, &changes);
}

void UnicodeTyper::restore(std::uint8_t keyCode) {
  const auto ours = std::find_if(bound_.begin(), bound_.end(),
                                 [keyCode](const auto& entry) { return entry.first == keyCode; });
  if (ours == bound_.end()) {
    return;
  }
  // Only undo our own binding: a layout loaded since may own this key now.
  int perKey = 0;
  KeySym* current = XGetKeyboardMapping(display_, keyCode, 1, &perKey);
  if (current != nullptr && perKey > 0 && current[0] == ours->second) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_, keyCode, 1, &none, 1);
  }
  if (current != nullptr) {
    XFree(current);
  }
  bound_.erase(ours);
}

SteadyTime UnicodeTyper::now() { return std::chrono::steady_clock::now(); }

bool UnicodeTyper::receiverCaughtUp(SteadyTime deadline) {
  return x11::receiverCaughtUp(display_, deadline);
}

void UnicodeTyper::sleepUntil(SteadyTime time) {
  // The receiver can only read what has left our buffer.
  connection_.flush();
  std::this_thread::sleep_until(time);
}

}  // namespace input::x11
