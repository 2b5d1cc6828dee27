#include "input/x11/x11_keymap.h"

#include <X11/keysym.h>

#include <algorithm>
#include <bit>

#include "input/common/evdev_keys.h"

namespace input::x11 {
namespace {

constexpr int kLockIndex = 1;
constexpr int kMinKeyCode = 8;

// Keys that set their modifier only while held; Caps_Lock, Num_Lock and
// Mode_switch lock, latch or switch groups and would leave state behind.
bool setsModifierWhileHeld(KeySym symbol) {
  switch (symbol) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
    case XK_ISO_Level3_Shift:
    case XK_ISO_Level5_Shift:
      return true;
    default:
      return false;
  }
}

// The group a key really uses when the keyboard is in `group`: keys with
// fewer groups wrap, clamp or redirect as their own group info says.
std::optional<int> effectiveGroup(XkbDescPtr xkb, int keyCode, int group) {
  const int groups = XkbKeyNumGroups(xkb, keyCode);
  if (groups == 0) {
    return std::nullopt;
  }
  if (group < groups) {
    return group;
  }
  const unsigned char info = XkbKeyGroupInfo(xkb, keyCode);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange:
      return groups - 1;
    case XkbRedirectIntoRange: {
      const int target = XkbOutOfRangeGroupNumber(info);
      return target < groups ? target : 0;
    }
    default:
      return group % groups;
  }
}

int levelOf(const XkbKeyTypeRec& type, unsigned modifiers) {
  const unsigned relevant = modifiers & type.mods.mask;
  for (int i = 0; i < type.map_count; ++i) {
    const XkbKTMapEntryRec& entry = type.map[i];
    if (entry.active != 0 && entry.mods.mask == relevant) {
      return entry.level;
    }
  }
  return 0;
}

}  // namespace

LiveKeymap::LiveKeymap(Display* display) : display_(display) { reload({}); }

LiveKeymap::~LiveKeymap() {
  if (xkb_ != nullptr) {
    XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
  }
}

void LiveKeymap::reload(const std::vector<std::uint8_t>& skip) {
  if (xkb_ != nullptr) {
    XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
  }
  xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
  findModifierKeys();
  indexSymbols(skip);
}

void LiveKeymap::findModifierKeys() {
  modifierKeys_.fill(0);
  for (auto& keys : modifierMap_) {
    keys.clear();
  }
  XModifierKeymap* map = XGetModifierMapping(display_);
  if (map == nullptr) {
    return;
  }
  for (int index = 0; index < 8; ++index) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode keyCode = map->modifiermap[index * map->max_keypermod + i];
      if (keyCode == 0) {
        continue;
      }
      modifierMap_.at(index).push_back(keyCode);
      const KeySym symbol = (xkb_ != nullptr && XkbKeyNumGroups(xkb_, keyCode) > 0)
                                ? XkbKeySymEntry(xkb_, keyCode, 0, 0)
                                : NoSymbol;
      if (index != kLockIndex && modifierKeys_.at(index) == 0 && setsModifierWhileHeld(symbol)) {
        modifierKeys_.at(index) = keyCode;
      }
    }
  }
  XFreeModifiermap(map);
}

void LiveKeymap::indexSymbols(const std::vector<std::uint8_t>& skip) {
  for (auto& index : bySymbol_) {
    index.clear();
  }
  if (xkb_ == nullptr) {
    return;
  }
  for (int keyCode = xkb_->min_key_code; keyCode <= xkb_->max_key_code; ++keyCode) {
    if (std::find(skip.begin(), skip.end(), keyCode) != skip.end()) {
      continue;
    }
    for (int group = 0; group < XkbNumKbdGroups; ++group) {
      const std::optional<int> real = effectiveGroup(xkb_, keyCode, group);
      if (!real) {
        break;
      }
      const int levels = XkbKeyGroupWidth(xkb_, keyCode, *real);
      for (int level = 0; level < levels; ++level) {
        const KeySym symbol = XkbKeySymEntry(xkb_, keyCode, level, *real);
        if (symbol != NoSymbol) {
          bySymbol_.at(group)[static_cast<KeySymbol>(symbol)].push_back(
              Location{static_cast<std::uint8_t>(keyCode), static_cast<std::uint8_t>(*real),
                       static_cast<std::uint8_t>(level)});
        }
      }
    }
  }
}

std::optional<unsigned> LiveKeymap::modifiersFor(const Location& at, unsigned active) const {
  const XkbKeyTypeRec& type = *XkbKeyKeyType(xkb_, at.keyCode, at.group);
  unsigned pressable = 0;
  for (int index = 0; index < 8; ++index) {
    if (modifierKeys_.at(index) != 0) {
      pressable |= 1U << index;
    }
  }
  const unsigned free = type.mods.mask & pressable & ~active;
  // Every subset of the free modifiers, fewest first; types use few.
  std::optional<unsigned> best;
  for (unsigned subset = free;; subset = (subset - 1) & free) {
    if (levelOf(type, active | subset) == at.level &&
        (!best || std::popcount(subset) < std::popcount(*best))) {
      best = subset;
    }
    if (subset == 0) {
      break;
    }
  }
  return best;
}

std::optional<KeyStroke> LiveKeymap::strokeFor(KeySymbol symbol, int group,
                                               unsigned activeModifiers) const {
  if (group < 0 || group >= XkbNumKbdGroups) {
    return std::nullopt;
  }
  const auto found = bySymbol_.at(group).find(symbol);
  if (found == bySymbol_.at(group).end()) {
    return std::nullopt;
  }
  // A writing key first, even with more modifiers: "(" is Shift+9 rather
  // than the keypad's parenthesis, which Chromium reports as a keypad key.
  auto rank = [](const KeyStroke& stroke) {
    const bool writing = common::isWritingKey(static_cast<std::uint16_t>(stroke.keyCode - 8));
    return std::pair(!writing, std::popcount(stroke.modifiers));
  };
  std::optional<KeyStroke> best;
  for (const Location& at : found->second) {
    const std::optional<unsigned> modifiers = modifiersFor(at, activeModifiers);
    const KeyStroke stroke{at.keyCode, modifiers.value_or(0)};
    if (modifiers && (!best || rank(stroke) < rank(*best))) {
      best = stroke;
    }
  }
  return best;
}

int LiveKeymap::modifierOf(std::uint8_t keyCode) const {
  for (int index = 0; index < 8; ++index) {
    const auto& keys = modifierMap_.at(index);
    if (std::find(keys.begin(), keys.end(), keyCode) != keys.end()) {
      return index;
    }
  }
  return -1;
}

std::optional<FourLevelType> LiveKeymap::fourLevelType() const {
  if (xkb_ == nullptr || xkb_->map == nullptr || modifierKeys_.at(0) == 0) {
    return std::nullopt;
  }
  for (int index = 0; index < xkb_->map->num_types; ++index) {
    const XkbKeyTypeRec& type = xkb_->map->types[index];
    const unsigned third = type.mods.mask & ~static_cast<unsigned>(ShiftMask);
    if (type.num_levels != 4 || (type.mods.mask & ShiftMask) == 0 || std::popcount(third) != 1 ||
        (third & LockMask) != 0 || modifierKeys_.at(std::countr_zero(third)) == 0) {
      continue;
    }
    const std::array<unsigned, 4> modifiers{0, ShiftMask, third, ShiftMask | third};
    bool plain = true;
    for (int level = 0; level < 4; ++level) {
      plain = plain && levelOf(type, modifiers.at(level)) == level;
    }
    if (plain) {
      return FourLevelType{index, modifiers};
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> LiveKeymap::emptyKeyCodes() const {
  std::vector<std::uint8_t> empty;
  if (xkb_ == nullptr) {
    return empty;
  }
  for (int keyCode = std::max<int>(xkb_->min_key_code, kMinKeyCode + 1);
       keyCode <= xkb_->max_key_code; ++keyCode) {
    if (XkbKeyNumSyms(xkb_, keyCode) == 0 ||
        std::all_of(XkbKeySymsPtr(xkb_, keyCode),
                    XkbKeySymsPtr(xkb_, keyCode) + XkbKeyNumSyms(xkb_, keyCode),
                    [](KeySym s) { return s == NoSymbol; })) {
      empty.push_back(static_cast<std::uint8_t>(keyCode));
    }
  }
  return empty;
}

}  // namespace input::x11
