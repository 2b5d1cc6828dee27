// The user's own keyboard, for tests: a virtual keyboard with the layout
// named on the command line (for example "de"), which becomes the seat's
// active keyboard whenever it presses a key, as a physical keyboard does when
// the user types. It presses and releases left Shift at start, prints
// "ready", and again for every line on standard input, printing "ok".
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

wl_seat* seat = nullptr;
zwp_virtual_keyboard_manager_v1* manager = nullptr;

void global(void* /*data*/, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t /*version*/) {
  const std::string kind = interface;
  if (kind == wl_seat_interface.name && seat == nullptr) {
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (kind == zwp_virtual_keyboard_manager_v1_interface.name) {
    manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
void globalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}
const wl_registry_listener kRegistry{global, globalRemove};

// The keymap text of an xkbcommon layout, or empty.
std::string layoutKeymap(const char* layout) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  xkb_rule_names names{};
  names.layout = layout;
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  std::string text;
  if (keymap != nullptr) {
    char* string = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    text = string;
    free(string);  // NOLINT(cppcoreguidelines-no-malloc): xkbcommon allocates with malloc
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
  return text;
}

void tapShift(wl_display* display, zwp_virtual_keyboard_v1* keyboard) {
  constexpr uint32_t kLeftShift = 42;
  zwp_virtual_keyboard_v1_key(keyboard, 0, kLeftShift, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard, 0, kLeftShift, WL_KEYBOARD_KEY_STATE_RELEASED);
  zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
  wl_display_roundtrip(display);
}

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  const std::string keymap = layoutKeymap(argc > 1 ? argv[1] : "us");
  if (display == nullptr || keymap.empty()) {
    (void)std::fprintf(stderr, "user keyboard: no compositor or no keymap\n");
    return 1;
  }
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (seat == nullptr || manager == nullptr) {
    (void)std::fprintf(stderr, "user keyboard: no virtual keyboard manager\n");
    return 1;
  }
  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
  const int fd = memfd_create("user-keymap", MFD_CLOEXEC);
  if (fd < 0 ||
      write(fd, keymap.c_str(), keymap.size() + 1) != static_cast<ssize_t>(keymap.size() + 1)) {
    return 1;
  }
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<uint32_t>(keymap.size() + 1));
  close(fd);
  wl_display_roundtrip(display);
  tapShift(display, keyboard);
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    tapShift(display, keyboard);
    std::cout << "ok" << std::endl;
  }
  zwp_virtual_keyboard_v1_destroy(keyboard);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
