// Which keys a backend holds pressed on the display server.
//
// A host may end the program between a "keyDown" and its "keyUp". A server
// that saw the press would repeat the key, or keep a modifier set, until the
// user pressed and released it. Backends therefore note every key they press
// or release and let go of the ones still held when they close.
#pragma once

#include <cstdint>
#include <vector>

namespace input::common {

class HeldKeys {
 public:
  // Records that `code` (a key code in the backend's own numbering) is now
  // down or up; a key pressed twice is held once.
  void set(std::uint32_t code, bool down);

  // Every held key, in the order they went down. Afterwards none is held.
  std::vector<std::uint32_t> releaseAll();

  [[nodiscard]] bool empty() const { return held_.empty(); }

 private:
  std::vector<std::uint32_t> held_;
};

}  // namespace input::common
