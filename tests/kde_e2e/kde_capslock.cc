// Test tool: locks or unlocks Caps Lock through KWin's fake input, or says
// whether it is locked, as KWin's key state reports it.
//
//   kde_capslock toggle   presses and releases Caps Lock
//   kde_capslock state    prints "locked" or "unlocked"
//
// Both interfaces must be granted to this program (kwin.sh --grant).
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;
org_kde_kwin_keystate* keyState = nullptr;
bool locked = false;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  const std::string_view which(interface);
  if (which == org_kde_kwin_fake_input_interface.name) {
    fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  } else if (which == org_kde_kwin_keystate_interface.name) {
    keyState = static_cast<org_kde_kwin_keystate*>(
        wl_registry_bind(registry, name, &org_kde_kwin_keystate_interface, 1));
  }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{global, globalRemove};

void stateChanged(void*, org_kde_kwin_keystate*, uint32_t key, uint32_t state) {
  if (key == ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK) {
    locked = state == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
  }
}
const org_kde_kwin_keystate_listener kKeyState{stateChanged};

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr || argc != 2) {
    (void)std::fprintf(stderr, "usage: kde_capslock toggle|state (on a Wayland display)\n");
    return 2;
  }
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (fakeInput == nullptr || keyState == nullptr) {
    (void)std::fprintf(stderr, "kde_capslock: fake input or key state not granted\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "kde_capslock", "tests");
  org_kde_kwin_keystate_add_listener(keyState, &kKeyState, nullptr);
  if (std::strcmp(argv[1], "toggle") == 0) {
    constexpr uint32_t kCapsLock = 58;
    wl_display_roundtrip(display);
    org_kde_kwin_fake_input_keyboard_key(fakeInput, kCapsLock, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(fakeInput, kCapsLock, WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_roundtrip(display);
    return 0;
  }
  org_kde_kwin_keystate_fetchStates(keyState);
  wl_display_roundtrip(display);
  (void)std::printf("%s\n", locked ? "locked" : "unlocked");
  return 0;
}
