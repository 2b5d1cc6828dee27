// A fullscreen Wayland window that reports, one line each on standard output,
// the pointer and keyboard events it receives, for end-to-end tests of
// tuvane-input on Wayland compositors:
//
//   focus                          the keyboard entered the window
//   motion X Y                     pointer position in surface pixels
//   leave                          the pointer left the window
//   button CODE 1|0 MODS           evdev button code, pressed or released
//   axis vertical|horizontal V     axis value in pixels (positive: down, right)
//   axis_source N                  wl_pointer axis source
//   axis_discrete vertical|horizontal STEPS
//   key CODE 1|0 MODS              evdev key code, pressed or released
//
// MODS is the active modifier set at the event, e.g. "shift+control", or "-".
// The window covers the whole output, so surface pixels are output pixels.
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
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_buffer* buffer = nullptr;
  int width = 0;
  int height = 0;
  xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
};

void say(const std::string& line) {
  (void)std::fputs((line + "\n").c_str(), stdout);
  (void)std::fflush(stdout);
}

std::string mods(const Probe& p) {
  if (p.state == nullptr) {
    return "-";
  }
  std::string names;
  const char* all[][2] = {{XKB_MOD_NAME_SHIFT, "shift"},
                          {XKB_MOD_NAME_CTRL, "control"},
                          {XKB_MOD_NAME_ALT, "alt"},
                          {XKB_MOD_NAME_LOGO, "meta"}};
  for (const auto& [xkbName, name] : all) {
    if (xkb_state_mod_name_is_active(p.state, xkbName, XKB_STATE_MODS_EFFECTIVE) > 0) {
      if (!names.empty()) {
        names += '+';
      }
      names += name;
    }
  }
  return names.empty() ? "-" : names;
}

const char* axisName(uint32_t axis) {
  return axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? "vertical" : "horizontal";
}

// A white buffer of the configured size.
wl_buffer* makeBuffer(Probe& p) {
  const int stride = p.width * 4;
  const int size = stride * p.height;
  const int fd = memfd_create("probe", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) {
    return nullptr;
  }
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels != MAP_FAILED) {
    std::memset(pixels, 0xff, size);
    munmap(pixels, size);
  }
  wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, size);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, p.width, p.height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

const wl_pointer_listener kPointer = {
    .enter =
        [](void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
          (void)data;
          say("motion " + std::to_string(wl_fixed_to_int(x)) + " " +
              std::to_string(wl_fixed_to_int(y)));
        },
    .leave = [](void*, wl_pointer*, uint32_t, wl_surface*) { say("leave"); },
    .motion =
        [](void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
          say("motion " + std::to_string(wl_fixed_to_int(x)) + " " +
              std::to_string(wl_fixed_to_int(y)));
        },
    .button =
        [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
          say("button " + std::to_string(button) + " " + std::to_string(state) + " " +
              mods(*static_cast<Probe*>(data)));
        },
    .axis =
        [](void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
          say(std::string("axis ") + axisName(axis) + " " +
              std::to_string(wl_fixed_to_double(value)));
        },
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*,
                      uint32_t source) { say("axis_source " + std::to_string(source)); },
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete =
        [](void*, wl_pointer*, uint32_t axis, int32_t steps) {
          say(std::string("axis_discrete ") + axisName(axis) + " " + std::to_string(steps));
        },
    .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

void onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto& p = *static_cast<Probe*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      xkb_state_unref(p.state);
      xkb_keymap_unref(p.keymap);
      p.keymap = xkb_keymap_new_from_string(p.xkb, static_cast<const char*>(text),
                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      p.state = p.keymap != nullptr ? xkb_state_new(p.keymap) : nullptr;
      munmap(text, size);
    }
  }
  close(fd);
}

const wl_keyboard_listener kKeyboard = {
    .keymap = onKeymap,
    .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { say("focus"); },
    .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) { say("unfocus"); },
    .key =
        [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
          say("key " + std::to_string(key) + " " + std::to_string(state) + " " +
              mods(*static_cast<Probe*>(data)));
        },
    .modifiers =
        [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
           uint32_t locked, uint32_t group) {
          auto& p = *static_cast<Probe*>(data);
          if (p.state != nullptr) {
            xkb_state_update_mask(p.state, depressed, latched, locked, 0, 0, group);
          }
        },
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_seat_listener kSeat = {
    .capabilities =
        [](void* data, wl_seat* seat, uint32_t caps) {
          auto& p = *static_cast<Probe*>(data);
          // A virtual device that goes away takes the capability with it; a
          // new one brings it back and needs a new pointer or keyboard.
          if ((caps & WL_SEAT_CAPABILITY_POINTER) == 0 && p.pointer != nullptr) {
            wl_pointer_destroy(p.pointer);
            p.pointer = nullptr;
          }
          if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) == 0 && p.keyboard != nullptr) {
            wl_keyboard_destroy(p.keyboard);
            p.keyboard = nullptr;
          }
          if ((caps & WL_SEAT_CAPABILITY_POINTER) != 0 && p.pointer == nullptr) {
            p.pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(p.pointer, &kPointer, &p);
            say("pointer");
          }
          if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && p.keyboard == nullptr) {
            p.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(p.keyboard, &kKeyboard, &p);
            say("keyboard");
          }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const xdg_wm_base_listener kWmBase = {
    .ping = [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener kXdgSurface = {
    .configure =
        [](void* data, xdg_surface* surface, uint32_t serial) {
          auto& p = *static_cast<Probe*>(data);
          xdg_surface_ack_configure(surface, serial);
          if (p.buffer == nullptr) {
            p.width = p.width > 0 ? p.width : 1920;
            p.height = p.height > 0 ? p.height : 1080;
            p.buffer = makeBuffer(p);
            wl_surface_attach(p.surface, p.buffer, 0, 0);
            say("mapped " + std::to_string(p.width) + " " + std::to_string(p.height));
          }
          wl_surface_commit(p.surface);
        },
};

const xdg_toplevel_listener kToplevel = {
    .configure =
        [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
          auto& p = *static_cast<Probe*>(data);
          if (p.buffer == nullptr && width > 0 && height > 0) {
            p.width = width;
            p.height = height;
          }
        },
    .close = [](void*, xdg_toplevel*) {},
    .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto& p = *static_cast<Probe*>(data);
  const std::string which = interface;
  if (which == wl_compositor_interface.name) {
    p.compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (which == wl_shm_interface.name) {
    p.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (which == xdg_wm_base_interface.name) {
    p.wmBase =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(p.wmBase, &kWmBase, &p);
  } else if (which == wl_seat_interface.name && p.seat == nullptr) {
    const uint32_t wanted = version < 5 ? version : 5;
    p.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, wanted));
    wl_seat_add_listener(p.seat, &kSeat, &p);
  }
}

const wl_registry_listener kRegistry = {
    .global = onGlobal,
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

}  // namespace

int main() {
  Probe p;
  p.display = wl_display_connect(nullptr);
  if (p.display == nullptr) {
    (void)std::fputs("wayland_probe: no Wayland display\n", stderr);
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(p.display);
  wl_registry_add_listener(registry, &kRegistry, &p);
  wl_display_roundtrip(p.display);
  if (p.compositor == nullptr || p.shm == nullptr || p.wmBase == nullptr || p.seat == nullptr) {
    (void)std::fputs("wayland_probe: the compositor lacks a needed global\n", stderr);
    return 1;
  }
  p.surface = wl_compositor_create_surface(p.compositor);
  p.xdgSurface = xdg_wm_base_get_xdg_surface(p.wmBase, p.surface);
  xdg_surface_add_listener(p.xdgSurface, &kXdgSurface, &p);
  p.toplevel = xdg_surface_get_toplevel(p.xdgSurface);
  xdg_toplevel_add_listener(p.toplevel, &kToplevel, &p);
  xdg_toplevel_set_title(p.toplevel, "wayland_probe");
  xdg_toplevel_set_fullscreen(p.toplevel, nullptr);
  wl_surface_commit(p.surface);
  while (wl_display_dispatch(p.display) != -1) {
  }
  return 0;
}
