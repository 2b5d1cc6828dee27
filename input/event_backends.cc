// The run-time choice among the backends compiled into tuvane-input.
//
// A Wayland session is tried first through the Wayland backends, in order,
// since XTest reaches only XWayland windows there; then X11 through $DISPLAY,
// which is also the way into XWayland when no Wayland backend is reachable.
// Every backend probes silently and returns nothing when its service is not
// there; the first that answers serves the whole run.
#include <array>
#include <cstdlib>
#include <span>

#include "input/event_services.h"
#ifdef TUVANE_INPUT_WLROOTS
#include "input/wlroots/wlroots_backend.h"
#endif
#ifdef TUVANE_INPUT_KDE
#include "input/kde/kde_backend.h"
#endif
#ifdef TUVANE_INPUT_GNOME
#include "input/gnome/gnome_backend.h"
#endif
#ifdef TUVANE_INPUT_PORTAL
#include "input/portal/portal_backend.h"
#endif
#ifdef TUVANE_INPUT_X11
#include "input/x11/x11_backend.h"
#endif

namespace input {
namespace {

enum class Session { Wayland, X11 };

struct Backend {
  Session session;
  std::unique_ptr<EventServices> (*make)();
};

// In the order they are tried. The portal comes last among the Wayland
// backends: it asks the user for consent, which a compositor's own protocol
// does not need.
constexpr auto kBackends = std::to_array<Backend>({
#ifdef TUVANE_INPUT_WLROOTS
    {Session::Wayland, wlroots::makeEventServices},
#endif
#ifdef TUVANE_INPUT_KDE
    {Session::Wayland, kde::makeEventServices},
#endif
#ifdef TUVANE_INPUT_GNOME
    {Session::Wayland, gnome::makeEventServices},
#endif
#ifdef TUVANE_INPUT_PORTAL
    {Session::Wayland, portal::makeEventServices},
#endif
#ifdef TUVANE_INPUT_X11
    {Session::X11, x11::makeEventServices},
#endif
    // Keeps the table well-formed when no backend is compiled in.
    {Session::X11, nullptr},
});

bool isSet(const char* name) {
  // Read once at start-up, before any other thread exists.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && *value != '\0';
}

std::unique_ptr<EventServices> firstReachable(Session session) {
  for (const Backend& backend : kBackends) {
    if (backend.session != session || backend.make == nullptr) {
      continue;
    }
    if (auto services = backend.make()) {
      return services;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<EventServices> makeEventServices() {
  if (isSet("WAYLAND_DISPLAY")) {
    if (auto services = firstReachable(Session::Wayland)) {
      return services;
    }
  }
  if (isSet("DISPLAY")) {
    return firstReachable(Session::X11);
  }
  return nullptr;
}

}  // namespace input
