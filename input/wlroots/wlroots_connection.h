// The injector's one connection to a wlroots compositor: the globals the
// backend needs (seat, virtual keyboard and pointer managers, outputs with
// their layout positions) and the calls that move events across.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace input::wlroots {

// One output as the layout places it, in logical pixels.
struct Output {
  std::uint32_t name = 0;  // the registry's name of the global
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool described = false;  // its first full description has arrived
};

class Connection {
 public:
  // The compositor that $WAYLAND_DISPLAY names, when it offers a seat and
  // both virtual device managers; else null. Never prints.
  static std::unique_ptr<Connection> open();

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // False once the compositor went away or ended the connection.
  bool usable() const;
  // Sends what is queued and waits until the compositor has handled it and
  // everything it sent back has been dispatched. False when broken.
  bool roundtrip();
  // Sends what is queued and handles whatever already arrived, without
  // waiting.
  void poll();

  wl_seat* seat() const { return seat_; }
  std::uint32_t seatCapabilities() const { return capabilities_; }
  zwp_virtual_keyboard_manager_v1* keyboardManager() const { return keyboards_; }
  zwlr_virtual_pointer_manager_v1* pointerManager() const { return pointers_; }
  std::uint32_t pointerManagerVersion() const { return pointersVersion_; }
  // The main display: the output at the layout's origin, else the first
  // one announced; null while no output is known.
  const Output* mainOutput() const;

 private:
  explicit Connection(wl_display* display);
  bool bindAll();
  void describe(Output& output);

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);
  static void seatCapabilitiesChanged(void* data, wl_seat* seat, std::uint32_t capabilities);
  static void seatName(void* data, wl_seat* seat, const char* name);
  static void logicalPosition(void* data, zxdg_output_v1* output, std::int32_t x, std::int32_t y);
  static void logicalSize(void* data, zxdg_output_v1* output, std::int32_t width,
                          std::int32_t height);
  static void outputDone(void* data, zxdg_output_v1* output);
  static void outputName(void* data, zxdg_output_v1* output, const char* name);
  static void outputDescription(void* data, zxdg_output_v1* output, const char* description);

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::uint32_t capabilities_ = 0;
  zwp_virtual_keyboard_manager_v1* keyboards_ = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers_ = nullptr;
  std::uint32_t pointersVersion_ = 0;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace input::wlroots
