// tuvane-input with only the KDE backend, until the selector picks it.
#include "input/event_services.h"
#include "input/kde/kde_backend.h"

namespace input {
std::unique_ptr<EventServices> makeEventServices() { return kde::makeEventServices(); }
}  // namespace input
