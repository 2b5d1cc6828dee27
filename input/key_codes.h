// The key-name table: each name a "keyDown" or "keyUp" command may give, and
// the virtual key code of an ANSI keyboard it stands for. A leaf, so that the
// state (which holds the table) and the keyboard logic (which reads it) both
// depend on it rather than on each other.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace input {

// Key name (NFC) to virtual key code of an ANSI keyboard.
using KeyCodes = std::map<std::string, std::uint16_t, std::less<>>;

// The 73 rows of the key-name table.
KeyCodes makeKeyCodes();

}  // namespace input
