#include "input/x11/x11_display_bounds.h"

#include <X11/extensions/Xrandr.h>

#include <optional>

namespace input::x11 {
namespace {

Rect screenRect(Display* display) {
  Screen* screen = DefaultScreenOfDisplay(display);
  return Rect{0, 0, static_cast<double>(WidthOfScreen(screen)),
              static_cast<double>(HeightOfScreen(screen))};
}

bool hasRandr(Display* display, int minMinor) {
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  return XRRQueryExtension(display, &eventBase, &errorBase) == True &&
         XRRQueryVersion(display, &major, &minor) != 0 &&
         (major > 1 || (major == 1 && minor >= minMinor));
}

// RandR 1.5 monitors: one per active output unless the user split or
// joined outputs with `xrandr --setmonitor`, which is what desktops show.
std::optional<Rect> primaryMonitor(Display* display) {
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (monitors == nullptr) {
    return std::nullopt;
  }
  std::optional<Rect> chosen;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (m.width <= 0 || m.height <= 0) {
      continue;
    }
    const Rect rect{static_cast<double>(m.x), static_cast<double>(m.y),
                    static_cast<double>(m.width), static_cast<double>(m.height)};
    if (m.primary != 0) {
      chosen = rect;
      break;
    }
    if (!chosen) {
      chosen = rect;
    }
  }
  XRRFreeMonitors(monitors);
  return chosen;
}

std::optional<Rect> crtcRect(Display* display, XRRScreenResources* resources, RROutput output) {
  XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
  if (info == nullptr) {
    return std::nullopt;
  }
  std::optional<Rect> rect;
  if (info->crtc != 0) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
    if (crtc != nullptr && crtc->width > 0 && crtc->height > 0) {
      rect = Rect{static_cast<double>(crtc->x), static_cast<double>(crtc->y),
                  static_cast<double>(crtc->width), static_cast<double>(crtc->height)};
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeOutputInfo(info);
  return rect;
}

// RandR 1.3 and 1.4 servers know outputs and a primary output, no monitors.
std::optional<Rect> primaryOutput(Display* display) {
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (resources == nullptr) {
    return std::nullopt;
  }
  std::optional<Rect> chosen;
  RROutput primary = XRRGetOutputPrimary(display, root);
  if (primary != 0) {
    chosen = crtcRect(display, resources, primary);
  }
  for (int i = 0; !chosen && i < resources->noutput; ++i) {
    chosen = crtcRect(display, resources, resources->outputs[i]);
  }
  XRRFreeScreenResources(resources);
  return chosen;
}

}  // namespace

Rect mainDisplayRect(Display* display) {
  std::optional<Rect> rect;
  if (hasRandr(display, 5)) {
    rect = primaryMonitor(display);
  } else if (hasRandr(display, 3)) {
    rect = primaryOutput(display);
  }
  return rect.value_or(screenRect(display));
}

}  // namespace input::x11
