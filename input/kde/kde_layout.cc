#include "input/kde/kde_layout.h"

#include <chrono>

#include "input/dbus/session_bus.h"

namespace input::kde {
namespace {

// KWin answers at once; the layout is asked before each text, so a hung
// service must not hold the host for long.
constexpr std::chrono::milliseconds kCallTimeout{500};

}  // namespace

struct ActiveLayout::Bus {
  std::unique_ptr<dbus::Bus> bus;
};

ActiveLayout::ActiveLayout(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}

ActiveLayout::~ActiveLayout() = default;

std::unique_ptr<ActiveLayout> ActiveLayout::open() {
  auto bus = std::make_unique<Bus>(Bus{dbus::Bus::openSession()});
  if (!bus->bus) {
    return nullptr;
  }
  return std::unique_ptr<ActiveLayout>(new ActiveLayout(std::move(bus)));
}

std::optional<std::uint32_t> ActiveLayout::current() {
  dbus::Message call =
      bus_->bus->newCall("org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts", "getLayout");
  dbus::Message reply = bus_->bus->call(call, kCallTimeout);
  dbus::MessageReader reader(reply.get());
  std::uint32_t index = 0;
  if (!reply || !reader.read(index)) {
    return std::nullopt;
  }
  return index;
}

}  // namespace input::kde
