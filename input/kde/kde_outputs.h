// The compositor's outputs and which one is the primary (main) display.
#pragma once

#include <wayland-client.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/event_services.h"
#include "kde-output-order-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace input::kde {

// Tracks every wl_output with its name and its place in the global
// (logical) coordinate space. The primary output is the first one in KWin's
// output order (kde_output_order_v1, the order Plasma's own settings call
// "primary" first); without that list, the first output announced.
class Outputs {
 public:
  Outputs();
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  void setManager(zxdg_output_manager_v1* manager);
  void setOrder(kde_output_order_v1* order);
  void add(std::uint32_t globalName, wl_output* output);
  void remove(std::uint32_t globalName);

  // The primary output's rectangle in global logical pixels, or nothing
  // while no output is known.
  std::optional<Rect> primary() const;

  struct Output;

 private:
  void watch(Output& output);

  zxdg_output_manager_v1* manager_ = nullptr;
  kde_output_order_v1* order_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<std::string> orderNames_;
  std::vector<std::string> pendingOrder_;

  friend struct OrderListener;
};

}  // namespace input::kde
