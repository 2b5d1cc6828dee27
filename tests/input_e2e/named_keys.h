// The 73 keys the "key" commands name, with the physical key each is (its
// evdev code: X11's key code is that plus 8) and the keysym it types under a
// US and a German layout. Every display server's probe suite checks them.
#pragma once

#include <vector>

namespace e2e {

struct NamedKey {
  const char* name;
  unsigned evdev;
  const char* us;
  const char* de;  // null: not checked
};

const std::vector<NamedKey>& namedKeys();

}  // namespace e2e
