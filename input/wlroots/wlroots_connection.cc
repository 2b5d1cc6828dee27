#include "input/wlroots/wlroots_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace input::wlroots {
namespace {

// Version 2 of the pointer manager binds a pointer to one output, so that
// absolute positions cover that output rather than the whole layout.
constexpr std::uint32_t kPointerManagerVersion = 2;
// Version 2 of xdg-output still ends each description with its own done
// event, which keeps the bookkeeping independent of wl_output's version.
constexpr std::uint32_t kXdgOutputVersion = 2;
constexpr std::uint32_t kSeatVersion = 5;

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
        std::uint32_t offered, std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// libwayland reports broken connections and protocol errors on standard
// error; the program writes nothing, so its log goes nowhere.
void silent(const char* /*format*/, va_list /*arguments*/) {}

}  // namespace

std::unique_ptr<Connection> Connection::open() {
  wl_log_set_handler_client(&silent);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, before any thread exists
  if (std::getenv("WAYLAND_DISPLAY") == nullptr && std::getenv("WAYLAND_SOCKET") == nullptr) {
    return nullptr;  // libwayland would otherwise guess "wayland-0"
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    return nullptr;
  }
  std::unique_ptr<Connection> connection(new Connection(display));
  if (!connection->bindAll()) {
    return nullptr;
  }
  return connection;
}

Connection::Connection(wl_display* display) : display_(display) {}

bool Connection::bindAll() {
  static const wl_registry_listener kRegistry{&Connection::global, &Connection::globalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, this);
  // The first round trip announces the globals, the second brings the seat's
  // capabilities and the outputs' descriptions.
  if (!roundtrip() || seat_ == nullptr || keyboards_ == nullptr || pointers_ == nullptr) {
    return false;
  }
  for (const auto& output : outputs_) {
    describe(*output);
  }
  return roundtrip();
}

Connection::~Connection() {
  for (const auto& output : outputs_) {
    if (output->xdgOutput != nullptr) {
      zxdg_output_v1_destroy(output->xdgOutput);
    }
    wl_output_destroy(output->output);
  }
  if (xdgOutputs_ != nullptr) {
    zxdg_output_manager_v1_destroy(xdgOutputs_);
  }
  if (pointers_ != nullptr) {
    zwlr_virtual_pointer_manager_v1_destroy(pointers_);
  }
  if (keyboards_ != nullptr) {
    zwp_virtual_keyboard_manager_v1_destroy(keyboards_);
  }
  if (seat_ != nullptr) {
    wl_seat_destroy(seat_);
  }
  if (registry_ != nullptr) {
    wl_registry_destroy(registry_);
  }
  wl_display_disconnect(display_);
}

bool Connection::usable() const { return wl_display_get_error(display_) == 0; }

bool Connection::roundtrip() { return usable() && wl_display_roundtrip(display_) >= 0; }

void Connection::poll() {
  if (!usable()) {
    return;
  }
  while (wl_display_prepare_read(display_) != 0) {
    wl_display_dispatch_pending(display_);
  }
  wl_display_flush(display_);
  pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
  if (::poll(&readable, 1, 0) > 0) {
    wl_display_read_events(display_);
  } else {
    wl_display_cancel_read(display_);
  }
  wl_display_dispatch_pending(display_);
}

const Output* Connection::mainOutput() const {
  const Output* first = nullptr;
  for (const auto& output : outputs_) {
    if (!output->described) {
      continue;
    }
    if (output->x == 0 && output->y == 0) {
      return output.get();
    }
    first = first != nullptr ? first : output.get();
  }
  return first;
}

void Connection::describe(Output& output) {
  static const zxdg_output_v1_listener kOutput{
      &Connection::logicalPosition, &Connection::logicalSize, &Connection::outputDone,
      &Connection::outputName, &Connection::outputDescription};
  if (xdgOutputs_ == nullptr || output.xdgOutput != nullptr) {
    return;
  }
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &kOutput, &output);
}

void Connection::global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version) {
  auto* self = static_cast<Connection*>(data);
  const std::string_view kind(interface);
  if (kind == wl_seat_interface.name && self->seat_ == nullptr) {
    static const wl_seat_listener kSeat{&Connection::seatCapabilitiesChanged,
                                        &Connection::seatName};
    self->seat_ = bind<wl_seat>(registry, name, &wl_seat_interface, version, kSeatVersion);
    wl_seat_add_listener(self->seat_, &kSeat, self);
  } else if (kind == zwp_virtual_keyboard_manager_v1_interface.name) {
    self->keyboards_ = bind<zwp_virtual_keyboard_manager_v1>(
        registry, name, &zwp_virtual_keyboard_manager_v1_interface, version, 1);
  } else if (kind == zwlr_virtual_pointer_manager_v1_interface.name) {
    self->pointersVersion_ = std::min(version, kPointerManagerVersion);
    self->pointers_ = bind<zwlr_virtual_pointer_manager_v1>(
        registry, name, &zwlr_virtual_pointer_manager_v1_interface, version,
        kPointerManagerVersion);
  } else if (kind == zxdg_output_manager_v1_interface.name) {
    self->xdgOutputs_ = bind<zxdg_output_manager_v1>(
        registry, name, &zxdg_output_manager_v1_interface, version, kXdgOutputVersion);
  } else if (kind == wl_output_interface.name) {
    auto output = std::make_unique<Output>();
    output->name = name;
    output->output = bind<wl_output>(registry, name, &wl_output_interface, version, 2);
    self->describe(*output);
    self->outputs_.push_back(std::move(output));
  }
}

void Connection::globalRemove(void* data, wl_registry* /*registry*/, std::uint32_t name) {
  auto* self = static_cast<Connection*>(data);
  std::erase_if(self->outputs_, [name](const std::unique_ptr<Output>& output) {
    if (output->name != name) {
      return false;
    }
    if (output->xdgOutput != nullptr) {
      zxdg_output_v1_destroy(output->xdgOutput);
    }
    wl_output_destroy(output->output);
    return true;
  });
}

void Connection::seatCapabilitiesChanged(void* data, wl_seat* /*seat*/,
                                         std::uint32_t capabilities) {
  static_cast<Connection*>(data)->capabilities_ = capabilities;
}

void Connection::seatName(void* /*data*/, wl_seat* /*seat*/, const char* /*name*/) {}

void Connection::logicalPosition(void* data, zxdg_output_v1* /*output*/, std::int32_t x,
                                 std::int32_t y) {
  auto* output = static_cast<Output*>(data);
  output->x = x;
  output->y = y;
}

void Connection::logicalSize(void* data, zxdg_output_v1* /*output*/, std::int32_t width,
                             std::int32_t height) {
  auto* output = static_cast<Output*>(data);
  output->width = width;
  output->height = height;
}

void Connection::outputDone(void* data, zxdg_output_v1* /*output*/) {
  static_cast<Output*>(data)->described = true;
}

void Connection::outputName(void* /*data*/, zxdg_output_v1* /*output*/, const char* /*name*/) {}

void Connection::outputDescription(void* /*data*/, zxdg_output_v1* /*output*/,
                                   const char* /*description*/) {}

}  // namespace input::wlroots
