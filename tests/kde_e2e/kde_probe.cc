// A minimal Wayland client for the end-to-end tests: one fullscreen window
// that prints, one line each, what the compositor delivers to it.
//
//   size W H              the window's size (its origin is the output's)
//   ready                 the window is shown and has pointer and keyboard
//   motion X Y            pointer position in the window, in pixels
//   button CODE 1|0 MODS  evdev button code, pressed or released
//   axis A VALUE          wl_pointer axis (0 vertical, 1 horizontal), pixels
//   key CODE 1|0 MODS     evdev key code, pressed or released
//
// MODS is the set of modifiers active at that moment, from the keyboard
// state the compositor reported: any of shift, control, alt, meta joined by
// "+", or "-" for none. Every line is flushed at once.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

struct Probe {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  int width = 0;
  int height = 0;
  bool shown = false;
  bool pointerIn = false;
  bool keyboardIn = false;
  bool announced = false;
};

Probe probe;

void say(const char* format, auto... args) {
  std::printf(format, args...);
  std::printf("\n");
  (void)std::fflush(stdout);
}

std::string mods() {
  if (probe.state == nullptr) {
    return "-";
  }
  std::string out;
  const char* names[][2] = {{XKB_MOD_NAME_SHIFT, "shift"},
                            {XKB_MOD_NAME_CTRL, "control"},
                            {XKB_MOD_NAME_ALT, "alt"},
                            {XKB_MOD_NAME_LOGO, "meta"}};
  for (const auto& [xkbName, name] : names) {
    if (xkb_state_mod_name_is_active(probe.state, xkbName, XKB_STATE_MODS_EFFECTIVE) > 0) {
      out += out.empty() ? "" : "+";
      out += name;
    }
  }
  return out.empty() ? "-" : out;
}

void maybeReady() {
  if (probe.shown && probe.pointerIn && probe.keyboardIn && !probe.announced) {
    probe.announced = true;
    say("ready");
  }
}

wl_buffer* blankBuffer(int width, int height) {
  const int stride = width * 4;
  const int size = stride * height;
  const int fd = memfd_create("probe", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) {
    return nullptr;
  }
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  std::memset(pixels, 0x80, size);
  munmap(pixels, size);
  wl_shm_pool* pool = wl_shm_create_pool(probe.shm, fd, size);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// Pointer.
void pointerEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  probe.pointerIn = true;
  say("enter %.2f %.2f", wl_fixed_to_double(x), wl_fixed_to_double(y));
  maybeReady();
}
void pointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) { probe.pointerIn = false; }
void pointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  say("motion %.2f %.2f", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  say("button %u %u %s", button, state, mods().c_str());
}
void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  say("axis %u %.2f", axis, wl_fixed_to_double(value));
}
void pointerFrame(void*, wl_pointer*) {}
void pointerSource(void*, wl_pointer*, uint32_t) {}
void pointerStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointerDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener kPointer{pointerEnter,    pointerLeave, pointerMotion, pointerButton,
                                   pointerAxis,     pointerFrame, pointerSource, pointerStop,
                                   pointerDiscrete, nullptr};  // axis_value120: seat v8 only

// Keyboard.
void keymap(void*, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      xkb_keymap* fresh =
          xkb_keymap_new_from_string(probe.xkb, static_cast<const char*>(text),
                                     XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(text, size);
      if (fresh != nullptr) {
        xkb_state_unref(probe.state);
        xkb_keymap_unref(probe.keymap);
        probe.keymap = fresh;
        probe.state = xkb_state_new(fresh);
      }
    }
  }
  close(fd);
}
void keyEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
  probe.keyboardIn = true;
  maybeReady();
}
void keyLeave(void*, wl_keyboard*, uint32_t, wl_surface*) { probe.keyboardIn = false; }
void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state) {
  say("key %u %u %s", code, state, mods().c_str());
}
void modifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
               uint32_t group) {
  if (probe.state != nullptr) {
    xkb_state_update_mask(probe.state, depressed, latched, locked, 0, 0, group);
  }
}
void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard{keymap, keyEnter, keyLeave, key, modifiers, repeatInfo};

// The seat gains and loses its devices as the compositor's virtual ones come
// and go; the probe follows.
void capabilities(void*, wl_seat* seat, uint32_t caps) {
  const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool hasKeyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (hasPointer && probe.pointer == nullptr) {
    probe.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(probe.pointer, &kPointer, nullptr);
  } else if (!hasPointer && probe.pointer != nullptr) {
    wl_pointer_release(probe.pointer);
    probe.pointer = nullptr;
    probe.pointerIn = false;
  }
  if (hasKeyboard && probe.keyboard == nullptr) {
    probe.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(probe.keyboard, &kKeyboard, nullptr);
  } else if (!hasKeyboard && probe.keyboard != nullptr) {
    wl_keyboard_release(probe.keyboard);
    probe.keyboard = nullptr;
    probe.keyboardIn = false;
  }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat{capabilities, seatName};

// Shell.
void ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase{ping};

void surfaceConfigure(void*, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  if (probe.width <= 0 || probe.height <= 0) {
    return;
  }
  wl_surface_attach(probe.surface, blankBuffer(probe.width, probe.height), 0, 0);
  wl_surface_damage(probe.surface, 0, 0, probe.width, probe.height);
  wl_surface_commit(probe.surface);
  if (!probe.shown) {
    probe.shown = true;
    say("size %d %d", probe.width, probe.height);
    maybeReady();
  }
}
const xdg_surface_listener kXdgSurface{surfaceConfigure};

void toplevelConfigure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  if (width > 0 && height > 0) {
    probe.width = width;
    probe.height = height;
  }
}
void toplevelClose(void*, xdg_toplevel*) {}
// configure_bounds and wm_capabilities are sent from xdg_wm_base v4 and v5 only.
const xdg_toplevel_listener kToplevel{toplevelConfigure, toplevelClose, nullptr, nullptr};

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  const std::string which(interface);
  if (which == wl_compositor_interface.name) {
    probe.compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (which == wl_shm_interface.name) {
    probe.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (which == xdg_wm_base_interface.name) {
    probe.wmBase =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(probe.wmBase, &kWmBase, nullptr);
  } else if (which == wl_seat_interface.name && probe.seat == nullptr) {
    probe.seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
    wl_seat_add_listener(probe.seat, &kSeat, nullptr);
  }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{global, globalRemove};

}  // namespace

int main() {
  probe.display = wl_display_connect(nullptr);
  if (probe.display == nullptr) {
    (void)std::fprintf(stderr, "probe: no Wayland display\n");
    return 1;
  }
  wl_registry_add_listener(wl_display_get_registry(probe.display), &kRegistry, nullptr);
  wl_display_roundtrip(probe.display);
  if (!probe.compositor || !probe.shm || !probe.wmBase) {
    (void)std::fprintf(stderr, "probe: compositor lacks xdg-shell or shm\n");
    return 1;
  }
  probe.surface = wl_compositor_create_surface(probe.compositor);
  probe.xdgSurface = xdg_wm_base_get_xdg_surface(probe.wmBase, probe.surface);
  xdg_surface_add_listener(probe.xdgSurface, &kXdgSurface, nullptr);
  probe.toplevel = xdg_surface_get_toplevel(probe.xdgSurface);
  xdg_toplevel_add_listener(probe.toplevel, &kToplevel, nullptr);
  xdg_toplevel_set_title(probe.toplevel, "tuvane probe");
  xdg_toplevel_set_fullscreen(probe.toplevel, nullptr);
  wl_surface_commit(probe.surface);
  while (wl_display_dispatch(probe.display) >= 0) {
  }
  return 0;
}
