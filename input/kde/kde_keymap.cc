#include "input/kde/kde_keymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <string>

#include "input/common/evdev_keys.h"
#include "input/common/xkb.h"

namespace input::kde {
namespace {

// XKB numbers keys from 8; the kernel (and KWin's fake input) from 0.
constexpr xkb_keycode_t kEvdevOffset = 8;
constexpr std::uint16_t kEvdevEnter = 28;
constexpr std::uint16_t kEvdevTab = 15;
constexpr std::uint16_t kEvdevSpace = 57;

using StatePtr = common::XkbState;

xkb_keysym_t firstSym(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t group) {
  const xkb_keysym_t* syms = nullptr;
  const int count = xkb_keymap_key_get_syms_by_level(keymap, key, group, 0, &syms);
  return count == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

bool isLevelKey(xkb_keysym_t sym) {
  return sym == XKB_KEY_Shift_L || sym == XKB_KEY_Shift_R || sym == XKB_KEY_ISO_Level3_Shift ||
         sym == XKB_KEY_ISO_Level5_Shift;
}

bool isKeypad(xkb_keysym_t sym) { return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal; }

StatePtr stateIn(xkb_keymap* keymap, xkb_layout_index_t group) {
  StatePtr state(xkb_state_new(keymap));
  xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, group);
  return state;
}

// Key codes in the order they are tried as level keys: the left Shift and
// the right Alt (AltGr) of a real keyboard first, then every other key, so
// that a keymap's virtual <LVL3> key is only used where no real key does it.
std::vector<xkb_keycode_t> levelKeyOrder(xkb_keymap* keymap) {
  std::vector<xkb_keycode_t> order{42 + kEvdevOffset, 54 + kEvdevOffset, 100 + kEvdevOffset};
  for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap);
       ++key) {
    if (std::find(order.begin(), order.end(), key) == order.end()) {
      order.push_back(key);
    }
  }
  return order;
}

// The keys that only shift levels (Shift, AltGr, Level5), one per distinct
// set of modifiers they set.
std::vector<xkb_keycode_t> levelKeys(xkb_keymap* keymap, xkb_layout_index_t group) {
  std::vector<xkb_keycode_t> keys;
  std::vector<xkb_mod_mask_t> seen;
  for (xkb_keycode_t key : levelKeyOrder(keymap)) {
    if (!isLevelKey(firstSym(keymap, key, group))) {
      continue;
    }
    StatePtr state = stateIn(keymap, group);
    xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
    const xkb_mod_mask_t mods = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
    if (mods != 0 && std::find(seen.begin(), seen.end(), mods) == seen.end()) {
      seen.push_back(mods);
      keys.push_back(key);
    }
  }
  return keys;
}

// Every combination of the level keys, fewest keys first.
std::vector<std::vector<xkb_keycode_t>> combinations(const std::vector<xkb_keycode_t>& keys) {
  std::vector<std::vector<xkb_keycode_t>> out;
  const std::size_t count = std::min<std::size_t>(keys.size(), 4);
  for (unsigned mask = 0; mask < (1U << count); ++mask) {
    std::vector<xkb_keycode_t> chosen;
    for (std::size_t i = 0; i < count; ++i) {
      if ((mask & (1U << i)) != 0) {
        chosen.push_back(keys[i]);
      }
    }
    out.push_back(std::move(chosen));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.size() < b.size(); });
  return out;
}

std::uint16_t evdev(xkb_keycode_t key) { return static_cast<std::uint16_t>(key - kEvdevOffset); }

}  // namespace

Keymap::Keymap(xkb_keymap* keymap) : keymap_(keymap) {}

Keymap::~Keymap() = default;

std::unique_ptr<Keymap> Keymap::fromText(std::string_view text) {
  auto context = common::quietXkbContext();
  if (!context) {
    return nullptr;
  }
  const std::string copy(text.substr(0, text.find('\0')));
  xkb_keymap* keymap = xkb_keymap_new_from_string(
      context.get(), copy.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  return keymap ? std::unique_ptr<Keymap>(new Keymap(keymap)) : nullptr;
}

std::unique_ptr<Keymap> Keymap::fromNames(const char* layout, const char* variant) {
  auto context = common::quietXkbContext();
  if (!context) {
    return nullptr;
  }
  const xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
  xkb_keymap* keymap =
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  return keymap ? std::unique_ptr<Keymap>(new Keymap(keymap)) : nullptr;
}

xkb_layout_index_t Keymap::layoutCount() const { return xkb_keymap_num_layouts(keymap_.get()); }

// Walks every key under every combination of level keys, as the compositor's
// own XKB state would see them pressed, so a character is only ever typed
// with a key and level that produce exactly it. Writing keys (and the space
// bar) come first, even with more level keys held: "(" is Shift+9 rather
// than the keypad's parenthesis, which Chromium reports as a keypad key.
void Keymap::build(xkb_layout_index_t group) {
  auto& table = strokes_[group];
  const std::vector<xkb_keycode_t> levels = levelKeys(keymap_.get(), group);
  for (const bool writing : {true, false}) {
    for (const auto& held : combinations(levels)) {
      addStrokes(group, held, writing, table);
    }
  }
}

void Keymap::addStrokes(xkb_layout_index_t group, const std::vector<xkb_keycode_t>& held,
                        bool writing, std::unordered_map<char32_t, KeyStroke>& table) const {
  StatePtr state = stateIn(keymap_.get(), group);
  for (xkb_keycode_t key : held) {
    xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
  }
  const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_.get()), 255);
  for (xkb_keycode_t key = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_.get()), 9);
       key <= last; ++key) {
    if ((common::isWritingKey(evdev(key)) || evdev(key) == kEvdevSpace) != writing) {
      continue;
    }
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), key);
    const char32_t produced = xkb_state_key_get_utf32(state.get(), key);
    if (produced < 0x20 || produced == 0x7F || isKeypad(sym) || table.contains(produced)) {
      continue;
    }
    KeyStroke stroke;
    stroke.key = evdev(key);
    for (xkb_keycode_t modifier : held) {
      stroke.modifiers.push_back(evdev(modifier));
    }
    table.emplace(produced, std::move(stroke));
  }
}

std::optional<KeyStroke> Keymap::strokeFor(char32_t codePoint, xkb_layout_index_t group) {
  if (codePoint == U'\n') {
    return KeyStroke{{}, kEvdevEnter};
  }
  if (codePoint == U'\t') {
    return KeyStroke{{}, kEvdevTab};
  }
  if (group >= layoutCount()) {
    return std::nullopt;
  }
  if (!strokes_.contains(group)) {
    build(group);
  }
  const auto& table = strokes_[group];
  const auto found = table.find(codePoint);
  return found == table.end() ? std::nullopt : std::optional<KeyStroke>(found->second);
}

}  // namespace input::kde
