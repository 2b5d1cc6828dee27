#include "input/gnome/keymap_keysyms.h"

#include <string>

#include "input/common/xkb.h"

namespace input::gnome {
namespace {

void addKeysyms(xkb_keymap* keymap, xkb_keycode_t key, void* data) {
  auto* keysyms = static_cast<Keysyms*>(data);
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
  for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
      for (int i = 0; i < count; ++i) {
        keysyms->insert(syms[i]);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
      }
    }
  }
}

}  // namespace

std::optional<Keysyms> keysymsOf(std::string_view keymapText) {
  const common::XkbContext context = common::quietXkbContext();
  if (!context) {
    return std::nullopt;
  }
  const std::string text(keymapText);
  const common::XkbKeymap keymap(xkb_keymap_new_from_string(
      context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) {
    return std::nullopt;
  }
  Keysyms keysyms;
  xkb_keymap_key_for_each(keymap.get(), &addKeysyms, &keysyms);
  return keysyms;
}

}  // namespace input::gnome
