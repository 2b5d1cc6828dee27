#include "input/kde/kde_layout.h"

#include <systemd/sd-bus.h>

namespace input::kde {
namespace {

constexpr std::uint64_t kCallTimeoutMicroseconds = 500'000;

}  // namespace

struct ActiveLayout::Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};

ActiveLayout::ActiveLayout(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}

ActiveLayout::~ActiveLayout() = default;

std::unique_ptr<ActiveLayout> ActiveLayout::open() {
  auto bus = std::make_unique<Bus>();
  if (sd_bus_open_user(&bus->bus) < 0) {
    return nullptr;
  }
  sd_bus_set_method_call_timeout(bus->bus, kCallTimeoutMicroseconds);
  return std::unique_ptr<ActiveLayout>(new ActiveLayout(std::move(bus)));
}

std::optional<std::uint32_t> ActiveLayout::current() {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::optional<std::uint32_t> layout;
  if (sd_bus_call_method(bus_->bus, "org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts",
                         "getLayout", &error, &reply, "") >= 0) {
    std::uint32_t index = 0;
    if (sd_bus_message_read(reply, "u", &index) >= 0) {
      layout = index;
    }
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return layout;
}

}  // namespace input::kde
