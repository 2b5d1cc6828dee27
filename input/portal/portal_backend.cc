#include "input/portal/portal_backend.h"

#include "input/dbus/remote_event_services.h"
#include "input/dbus/session_bus.h"
#include "input/portal/portal_session.h"

namespace input::portal {

std::unique_ptr<EventServices> makeEventServices() {
  auto bus = dbus::Bus::openSession();
  if (!bus || !PortalSession::offered(*bus)) {
    return nullptr;
  }
  auto session = PortalSession::start(std::move(bus));
  if (!session) {
    return nullptr;
  }
  return dbus::makeRemoteEventServices(std::move(session));
}

}  // namespace input::portal
