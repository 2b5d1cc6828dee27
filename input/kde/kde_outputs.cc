/*
 * Keeps a live list of the compositor's outputs from Wayland events and answers which rectangle is
 * the main display. Listener callbacks write into the Output passed as their data pointer, and
 * primary() reads what has arrived so far. The xdg-output manager and the outputs may come in
 * either order, since both add() and setManager() go through watch(). The order list is gathered
 * in pendingOrder_ and replaces orderNames_ only when complete.
 */
#include "input/kde/kde_outputs.h"

#include <algorithm>

namespace input::kde {

struct Outputs::Output {
  std::uint32_t globalName = 0;
  wl_output* output = nullptr;
  // Null until watch() has both a manager and this output.
  zxdg_output_v1* xdgOutput = nullptr;
  std::string name;
  // From wl_output: position, mode size in device pixels and scale.
  int x = 0;
  int y = 0;
  int modeWidth = 0;
  int modeHeight = 0;
  int scale = 1;
  // From xdg_output: the rectangle in the global logical space, which is
  // where fake absolute motion lands.
  std::optional<Rect> logical;
  // Collects position and size, which arrive as separate events; onXdgDone copies them to
  // `logical` together, so rect() never pairs a new position with an old size.
  Rect logicalParts;

  Rect rect() const {
    if (logical) {
      return *logical;
    }
    // Fallback until xdg_output has reported: a 3840x2160 mode at scale 2 gives 1920x1080. The
    // lower bound of 1 keeps a zero scale from dividing.
    const int s = std::max(scale, 1);
    return Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(modeWidth) / s,
                static_cast<double>(modeHeight) / s};
  }
};

namespace {

using Output = Outputs::Output;

void onGeometry(void* data, wl_output* /*output*/, int32_t x, int32_t y, int32_t /*mmWidth*/,
                int32_t /*mmHeight*/, int32_t /*subpixel*/, const char* /*make*/,
                const char* /*model*/, int32_t /*transform*/) {
  auto* out = static_cast<Output*>(data);
  out->x = x;
  out->y = y;
}

void onMode(void* data, wl_output* /*output*/, uint32_t flags, int32_t width, int32_t height,
            int32_t /*refresh*/) {
  // An output may also announce modes it is not using; taking those would overwrite the size in
  // use.
  if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
    auto* out = static_cast<Output*>(data);
    out->modeWidth = width;
    out->modeHeight = height;
  }
}

void onDone(void* /*data*/, wl_output* /*output*/) {}

void onScale(void* data, wl_output* /*output*/, int32_t factor) {
  static_cast<Output*>(data)->scale = factor;
}

void onName(void* data, wl_output* /*output*/, const char* name) {
  static_cast<Output*>(data)->name = name;
}

void onDescription(void* /*data*/, wl_output* /*output*/, const char* /*description*/) {}

const wl_output_listener kOutputListener{onGeometry, onMode, onDone,
                                         onScale,    onName, onDescription};

void onLogicalPosition(void* data, zxdg_output_v1* /*xdg*/, int32_t x, int32_t y) {
  auto* out = static_cast<Output*>(data);
  out->logicalParts.x = x;
  out->logicalParts.y = y;
}

void onLogicalSize(void* data, zxdg_output_v1* /*xdg*/, int32_t width, int32_t height) {
  auto* out = static_cast<Output*>(data);
  out->logicalParts.width = width;
  out->logicalParts.height = height;
}

void onXdgDone(void* data, zxdg_output_v1* /*xdg*/) {
  auto* out = static_cast<Output*>(data);
  out->logical = out->logicalParts;
}

void onXdgName(void* /*data*/, zxdg_output_v1* /*xdg*/, const char* /*name*/) {}
void onXdgDescription(void* /*data*/, zxdg_output_v1* /*xdg*/, const char* /*text*/) {}

const zxdg_output_v1_listener kXdgListener{onLogicalPosition, onLogicalSize, onXdgDone, onXdgName,
                                           onXdgDescription};

}  // namespace

struct OrderListener {
  static void onOutput(void* data, kde_output_order_v1* /*order*/, const char* name) {
    static_cast<Outputs*>(data)->pendingOrder_.emplace_back(name);
  }
  // Swaps in the finished list whole, so primary() keeps using the previous order while names are
  // still arriving. The clear() puts the moved-from vector back into a known empty state for the
  // next round.
  static void onDone(void* data, kde_output_order_v1* /*order*/) {
    auto* outputs = static_cast<Outputs*>(data);
    outputs->orderNames_ = std::move(outputs->pendingOrder_);
    outputs->pendingOrder_.clear();
  }
  static constexpr kde_output_order_v1_listener kListener{onOutput, onDone};
};

Outputs::Outputs() = default;

Outputs::~Outputs() {
  for (auto& out : outputs_) {
    // Each xdg_output goes before the wl_output it was made from, and the manager goes last.
    if (out->xdgOutput) {
      zxdg_output_v1_destroy(out->xdgOutput);
    }
    wl_output_destroy(out->output);
  }
  if (order_) {
    kde_output_order_v1_destroy(order_);
  }
  if (manager_) {
    zxdg_output_manager_v1_destroy(manager_);
  }
}

void Outputs::setManager(zxdg_output_manager_v1* manager) {
  manager_ = manager;
  // Catches up on outputs added before the manager was known.
  for (auto& out : outputs_) {
    watch(*out);
  }
}

void Outputs::setOrder(kde_output_order_v1* order) {
  order_ = order;
  kde_output_order_v1_add_listener(order_, &OrderListener::kListener, this);
}

void Outputs::add(std::uint32_t globalName, wl_output* output) {
  auto out = std::make_unique<Output>();
  out->globalName = globalName;
  out->output = output;
  // The listener keeps this raw pointer, so each Output lives in its own heap allocation: growing
  // or erasing from the vector moves the unique_ptrs, not the Output.
  wl_output_add_listener(output, &kOutputListener, out.get());
  watch(*out);
  outputs_.push_back(std::move(out));
}

void Outputs::watch(Output& out) {
  // The second test keeps an output from getting two xdg_output objects.
  if (manager_ && !out.xdgOutput) {
    out.xdgOutput = zxdg_output_manager_v1_get_xdg_output(manager_, out.output);
    zxdg_output_v1_add_listener(out.xdgOutput, &kXdgListener, &out);
  }
}

void Outputs::remove(std::uint32_t globalName) {
  // The predicate destroys the proxies before erase_if frees the Output, so no later event can
  // reach a dangling data pointer. The name may stay in orderNames_, where primary() passes over
  // it.
  std::erase_if(outputs_, [globalName](const std::unique_ptr<Output>& out) {
    if (out->globalName != globalName) {
      return false;
    }
    if (out->xdgOutput) {
      zxdg_output_v1_destroy(out->xdgOutput);
    }
    wl_output_destroy(out->output);
    return true;
  });
}

std::optional<Rect> Outputs::primary() const {
  // The order list drives the outer loop, so its ranking wins over the order of announcement. With
  // "A", "B" listed and only "B" present, B's rectangle is returned.
  for (const std::string& name : orderNames_) {
    for (const auto& out : outputs_) {
      if (out->name == name) {
        return out->rect();
      }
    }
  }
  if (outputs_.empty()) {
    return std::nullopt;
  }
  return outputs_.front()->rect();
}

}  // namespace input::kde
