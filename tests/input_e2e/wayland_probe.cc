// A fullscreen Wayland window for the end-to-end tests of tuvane-input on
// every Wayland compositor family (wlroots, GNOME, KDE). It writes, one line
// each and flushed at once, what reaches it:
//
//   ready W H                  the window is shown at W x H pixels, its
//                              origin the output's
//   enter X Y | motion X Y     pointer position on the window, in pixels
//   leave                      the pointer left the window
//   button CODE 1|0 MODS       evdev button code, pressed or released
//   source N | axis A V | discrete A N | frame
//                              wheel events: wl_pointer axis source, axis
//                              value in pixels (A: 0 vertical, 1 horizontal),
//                              notches, end of a pointer frame
//   key CODE 1|0 KEYSYM MODS   evdev key code, pressed or released, and its
//                              keysym in hex under the keymap the compositor sent
//   mods MODS                  the modifier state changed
//
// MODS is the set of modifiers active at that moment, from the keyboard state
// the compositor reported: any of shift, control, alt, meta joined by "+", or
// "-" for none.
//
// A line "mark N" on standard input is answered with "mark N" once every
// event the compositor sent before it has been written. The end of standard
// input only stops that: the window stays until it is killed, so suites that
// never write to it may hand it a closed one.
#include <poll.h>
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
  xdg_wm_base* shell = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_surface* surface = nullptr;
  // The size the compositor asked for; 0 until it names one.
  int width = 0;
  int height = 0;
  // The size of the buffer attached; 0 before the first.
  int shownWidth = 0;
  int shownHeight = 0;
  xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
};

Probe probe;

// A window the compositor leaves free to choose gets this size until it
// names one; only a size it named makes the window ready.
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 800;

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

void attachBuffer(int width, int height) {
  const int stride = width * 4;
  const int size = stride * height;
  const int fd = memfd_create("probe", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) {
    std::perror("probe buffer");
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): single-threaded
  }
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels != MAP_FAILED) {
    std::memset(pixels, 0xee, static_cast<std::size_t>(size));
    munmap(pixels, size);
  }
  wl_shm_pool* pool = wl_shm_create_pool(probe.shm, fd, size);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_surface_attach(probe.surface, buffer, 0, 0);
  wl_surface_damage(probe.surface, 0, 0, width, height);
  probe.shownWidth = width;
  probe.shownHeight = height;
}

// Pointer.
void pointerEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  std::printf("enter %.2f %.2f\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) { std::printf("leave\n"); }
void pointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  std::printf("motion %.2f %.2f\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  std::printf("button %u %u %s\n", button, state, mods().c_str());
}
void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  std::printf("axis %u %.2f\n", axis, wl_fixed_to_double(value));
}
void pointerFrame(void*, wl_pointer*) { std::printf("frame\n"); }
void pointerSource(void*, wl_pointer*, uint32_t source) { std::printf("source %u\n", source); }
void pointerStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointerDiscrete(void*, wl_pointer*, uint32_t axis, int32_t discrete) {
  std::printf("discrete %u %d\n", axis, discrete);
}
const wl_pointer_listener kPointer{pointerEnter,    pointerLeave, pointerMotion, pointerButton,
                                   pointerAxis,     pointerFrame, pointerSource, pointerStop,
                                   pointerDiscrete, nullptr};  // axis_value120: seat version 8

// Keyboard.
void keyboardKeymap(void*, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      xkb_keymap* keymap =
          xkb_keymap_new_from_string(probe.xkb, static_cast<const char*>(text),
                                     XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(text, size);
      if (keymap != nullptr) {
        xkb_state_unref(probe.state);
        xkb_keymap_unref(probe.keymap);
        probe.keymap = keymap;
        probe.state = xkb_state_new(keymap);
      }
    }
  }
  close(fd);
}
void keyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void keyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void keyboardKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  const xkb_keysym_t sym =
      probe.state != nullptr ? xkb_state_key_get_one_sym(probe.state, key + 8) : 0;
  std::printf("key %u %u %x %s\n", key, state, sym, mods().c_str());
}
void keyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                       uint32_t locked, uint32_t group) {
  if (probe.state != nullptr) {
    xkb_state_update_mask(probe.state, depressed, latched, locked, 0, 0, group);
  }
  std::printf("mods %s\n", mods().c_str());
}
void keyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard{keyboardKeymap, keyboardEnter,     keyboardLeave,
                                     keyboardKey,    keyboardModifiers, keyboardRepeat};

// The seat gains and loses its devices as the compositor's virtual ones come
// and go; the probe follows.
void seatCapabilities(void*, wl_seat* seat, uint32_t capabilities) {
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (pointer && probe.pointer == nullptr) {
    probe.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(probe.pointer, &kPointer, nullptr);
  } else if (!pointer && probe.pointer != nullptr) {
    wl_pointer_release(probe.pointer);
    probe.pointer = nullptr;
  }
  if (keyboard && probe.keyboard == nullptr) {
    probe.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(probe.keyboard, &kKeyboard, nullptr);
  } else if (!keyboard && probe.keyboard != nullptr) {
    wl_keyboard_release(probe.keyboard);
    probe.keyboard = nullptr;
  }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat{seatCapabilities, seatName};

void ping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShell{ping};

// Some compositors first configure with no size and name the fullscreen
// one only once the window has content; a stand-in buffer gets it there.
void surfaceConfigure(void*, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  const int width = probe.width > 0 ? probe.width : kDefaultWidth;
  const int height = probe.height > 0 ? probe.height : kDefaultHeight;
  if (width != probe.shownWidth || height != probe.shownHeight) {
    attachBuffer(width, height);
  }
  wl_surface_commit(probe.surface);
}
const xdg_surface_listener kSurface{surfaceConfigure};

void toplevelConfigure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  if (width > 0 && height > 0) {
    probe.width = width;
    probe.height = height;
  }
}
void toplevelClose(void*, xdg_toplevel*) {}
// configure_bounds and wm_capabilities come only with later shell versions.
const xdg_toplevel_listener kToplevel{toplevelConfigure, toplevelClose, nullptr, nullptr};

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  const std::string kind = interface;
  if (kind == wl_compositor_interface.name) {
    probe.compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (kind == wl_shm_interface.name) {
    probe.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (kind == xdg_wm_base_interface.name) {
    probe.shell =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(probe.shell, &kShell, nullptr);
  } else if (kind == wl_seat_interface.name && probe.seat == nullptr) {
    // Version 5 brings the wheel's source, notches and frames.
    probe.seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
    wl_seat_add_listener(probe.seat, &kSeat, nullptr);
  }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{global, globalRemove};

// Answers each complete "mark N" line that arrived; false at the end of
// standard input.
bool readCommands() {
  static std::string pending;
  char chunk[4096];
  const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
  if (n <= 0) {
    return false;
  }
  pending.append(chunk, static_cast<std::size_t>(n));
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (line.rfind("mark ", 0) == 0) {
      wl_display_roundtrip(probe.display);
      std::printf("%s\n", line.c_str());
    }
  }
  return true;
}

// Creates the fullscreen window and returns once it shows at the size the
// compositor named, every event sent before then dispatched.
bool show() {
  probe.surface = wl_compositor_create_surface(probe.compositor);
  xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(probe.shell, probe.surface);
  xdg_surface_add_listener(shellSurface, &kSurface, nullptr);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
  xdg_toplevel_set_title(toplevel, "tuvane-probe");
  xdg_toplevel_set_fullscreen(toplevel, nullptr);
  wl_surface_commit(probe.surface);
  while (probe.width == 0 || probe.shownWidth != probe.width || probe.shownHeight != probe.height) {
    if (wl_display_dispatch(probe.display) < 0) {
      return false;
    }
  }
  return wl_display_roundtrip(probe.display) >= 0;
}

// Dispatches compositor events and answers marks until the compositor goes.
int run() {
  bool input = true;
  for (;;) {
    while (wl_display_prepare_read(probe.display) != 0) {
      wl_display_dispatch_pending(probe.display);
    }
    wl_display_flush(probe.display);
    pollfd fds[2] = {{input ? STDIN_FILENO : -1, POLLIN, 0},
                     {wl_display_get_fd(probe.display), POLLIN, 0}};
    poll(fds, 2, -1);
    if ((fds[1].revents & POLLIN) != 0) {
      wl_display_read_events(probe.display);
    } else {
      wl_display_cancel_read(probe.display);
    }
    if (wl_display_dispatch_pending(probe.display) < 0 ||
        (fds[1].revents & (POLLHUP | POLLERR)) != 0) {
      return 1;
    }
    if (input && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      input = readCommands();
    }
  }
}

}  // namespace

int main() {
  (void)setvbuf(stdout, nullptr, _IOLBF, 0);
  probe.display = wl_display_connect(nullptr);
  if (probe.display == nullptr) {
    (void)std::fprintf(stderr, "probe: no compositor\n");
    return 1;
  }
  wl_registry_add_listener(wl_display_get_registry(probe.display), &kRegistry, nullptr);
  wl_display_roundtrip(probe.display);
  if (probe.compositor == nullptr || probe.shm == nullptr || probe.shell == nullptr ||
      probe.seat == nullptr) {
    (void)std::fprintf(stderr, "probe: the compositor lacks a needed global\n");
    return 1;
  }
  if (!show()) {
    (void)std::fprintf(stderr, "probe: the compositor went away\n");
    return 1;
  }
  std::printf("ready %d %d\n", probe.width, probe.height);
  return run();
}
