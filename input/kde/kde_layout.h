// Which of the keymap's layouts KWin has active.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace input::kde {

// KWin tells the active layout (the keymap's group) to the focused client
// only, and this program never has focus; KWin's keyboard service on the
// session bus (org.kde.keyboard, /Layouts) tells anyone.
class ActiveLayout {
 public:
  // Null when the session bus cannot be reached.
  static std::unique_ptr<ActiveLayout> open();

  ~ActiveLayout();
  ActiveLayout(const ActiveLayout&) = delete;
  ActiveLayout& operator=(const ActiveLayout&) = delete;

  // The active layout's index, or nothing when KWin's keyboard service does
  // not answer (within half a second).
  std::optional<std::uint32_t> current();

 private:
  struct Bus;
  explicit ActiveLayout(std::unique_ptr<Bus> bus);
  std::unique_ptr<Bus> bus_;
};

}  // namespace input::kde
