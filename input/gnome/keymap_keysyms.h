// The keysyms a keymap can type: mutter looks each keysym it is sent up in
// its keymap and drops one that no key carries, after a costly search and a
// logged warning for each press and each release.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace input::gnome {

using Keysyms = std::unordered_set<std::uint32_t>;

// Every keysym on any level of any key in any layout of the keymap (XKB
// text form, as the compositor hands it to clients); none when it does not
// compile.
std::optional<Keysyms> keysymsOf(std::string_view keymapText);

}  // namespace input::gnome
