#include "input/wlroots/wlroots_keymaps.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "input/common/xkb.h"

namespace input::wlroots {
namespace {

using Context = common::XkbContext;
using Keymap = common::XkbKeymap;

Context newContext() { return common::quietXkbContext(); }

std::uint32_t maskOfModifier(xkb_keymap* keymap, const char* name) {
  const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
  return index == XKB_MOD_INVALID ? 0 : 1U << index;
}

std::string keysymName(std::uint32_t keysym) {
  char name[64] = "NoSymbol";
  if (xkb_keysym_get_name(keysym, name, sizeof name) < 0) {
    return "NoSymbol";
  }
  return name;
}

std::string levelName(char32_t character) {
  return character == 0 ? "NoSymbol" : keysymName(keysymFor(character));
}

}  // namespace

std::uint32_t keysymFor(char32_t character) {
  if (character == U'\n') {
    return XKB_KEY_Return;
  }
  return xkb_utf32_to_keysym(character);
}

std::string textKeymap(std::span<const TextKeyLevels> keys) {
  // Only what a receiver needs to read a keysym per key and level: Shift as
  // the one modifier, two key types, no compatibility actions. Receivers
  // compile this at every change of the keys, so it is kept small.
  std::string keycodes;
  std::string symbols;
  auto add = [&](std::uint16_t evdevCode, const std::string& levels, const char* type) {
    const std::string code = std::to_string(evdevCode + 8);
    keycodes.append("  <K").append(code).append("> = ").append(code).append(";\n");
    symbols.append("  key <K").append(code).append("> { type = \"").append(type);
    symbols.append("\", [ ").append(levels).append(" ] };\n");
  };
  for (char32_t own : {U' ', U'\n', U'\t', U'\b', U'\x1b', U'\x7f'}) {
    add(*ownKeyOf(own), keysymName(keysymFor(own)), "ONE_LEVEL");
  }
  for (const TextKeyLevels& key : keys) {
    if (key.plain != 0 || key.shifted != 0) {
      add(key.code, levelName(key.plain) + ", " + levelName(key.shifted), "TWO_LEVEL");
    }
  }
  return "xkb_keymap {\n"
         "xkb_keycodes \"tuvane\" {\n  minimum = 8;\n  maximum = 255;\n" +
         keycodes +
         "};\n"
         "xkb_types \"tuvane\" {\n"
         "  type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
         "  type \"TWO_LEVEL\" { modifiers = Shift; map[Shift] = Level2;\n"
         "    level_name[Level1] = \"Base\"; level_name[Level2] = \"Shift\"; };\n"
         "};\n"
         "xkb_compatibility \"tuvane\" {\n};\n"
         "xkb_symbols \"tuvane\" {\n" +
         symbols + "};\n};\n";
}

std::string defaultKeymap() {
  const Context context = newContext();
  if (!context) {
    return {};
  }
  const Keymap keymap{
      xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)};
  if (!keymap) {
    return {};
  }
  char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  std::string result = text != nullptr ? text : "";
  free(text);  // NOLINT(cppcoreguidelines-no-malloc): xkbcommon allocates with malloc
  return result;
}

std::uint32_t ModifierMasks::maskOf(EventFlags flags) const {
  std::uint32_t mask = 0;
  mask |= (flags & kFlagShift) != 0 ? shift : 0;
  mask |= (flags & kFlagControl) != 0 ? control : 0;
  mask |= (flags & kFlagAlternate) != 0 ? alt : 0;
  mask |= (flags & kFlagCommand) != 0 ? meta : 0;
  return mask;
}

std::optional<ModifierMasks> modifierMasks(const std::string& keymap) {
  const Context context = newContext();
  if (!context) {
    return std::nullopt;
  }
  const Keymap compiled{xkb_keymap_new_from_string(
      context.get(), keymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)};
  if (!compiled) {
    return std::nullopt;
  }
  return ModifierMasks{maskOfModifier(compiled.get(), XKB_MOD_NAME_SHIFT),
                       maskOfModifier(compiled.get(), XKB_MOD_NAME_CTRL),
                       maskOfModifier(compiled.get(), XKB_MOD_NAME_ALT),
                       maskOfModifier(compiled.get(), XKB_MOD_NAME_LOGO)};
}

int keymapFile(const std::string& keymap) {
  const int fd = memfd_create("tuvane-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    return -1;
  }
  const char* data = keymap.c_str();
  std::size_t left = keymap.size() + 1;  // the NUL the compositor reads up to
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written <= 0) {
      close(fd);
      return -1;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // Sealed, so that the compositor can map it without fearing it shrinks.
  (void)fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

}  // namespace input::wlroots
