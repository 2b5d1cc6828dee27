// xkbcommon's objects with owners, for the backends that compile keymaps.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace input::common {

struct XkbUnref {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

using XkbContext = std::unique_ptr<xkb_context, XkbUnref>;
using XkbKeymap = std::unique_ptr<xkb_keymap, XkbUnref>;
using XkbState = std::unique_ptr<xkb_state, XkbUnref>;

// A new context, or null when xkbcommon cannot make one. Its log goes
// nowhere: xkbcommon writes to standard error by default, and the program
// writes nothing; a keymap that does not compile shows as a null keymap.
XkbContext quietXkbContext();

}  // namespace input::common
