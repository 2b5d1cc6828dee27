#include "input/portal/portal_session.h"

namespace input::portal {
namespace {

constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

// Device and source types of SelectDevices and SelectSources.
constexpr std::uint32_t kDeviceKeyboard = 1;
constexpr std::uint32_t kDevicePointer = 2;
constexpr std::uint32_t kSourceMonitor = 1;

constexpr std::uint32_t kEvdevShift = 42;

// Key and button states of the Notify calls.
std::uint32_t state(bool down) { return down ? 1 : 0; }

bool readPair(sd_bus_message* message, int& first, int& second) {
  return sd_bus_message_enter_container(message, 'v', "(ii)") > 0 &&
         sd_bus_message_read(message, "(ii)", &first, &second) >= 0 &&
         sd_bus_message_exit_container(message) >= 0;
}

}  // namespace

bool PortalSession::offered(dbus::Bus& bus) {
  return bus.hasOwner(kPortalService) &&
         bus.readProperty(kPortalService, kPortalPath, kRemoteDesktop, "version", "u") &&
         bus.readProperty(kPortalService, kPortalPath, kScreenCast, "version", "u");
}

std::unique_ptr<PortalSession> PortalSession::start(std::unique_ptr<dbus::Bus> bus) {
  std::unique_ptr<PortalSession> session(new PortalSession(std::move(bus)));
  const std::string token = newToken();
  if (session->watch(portalObjectPath(*session->bus_, "session", token)) &&
      session->create(token) && session->selectDevices() && session->selectSources() &&
      session->startSession()) {
    return session;
  }
  return nullptr;
}

PortalSession::~PortalSession() {
  if (!closed_ && !session_.empty() && !bus_->broken()) {
    dbus::Message close = bus_->newCall(kPortalService, session_, kSessionInterface, "Close");
    bus_->call(close);
  }
  sd_bus_slot_unref(closedSlot_);
  sd_bus_slot_unref(ownerSlot_);
}

// Listens for the end of the session (its Closed signal) and of the portal
// itself, from before the session exists.
bool PortalSession::watch(const std::string& sessionPath) {
  return !sessionPath.empty() &&
         bus_->watchSignal(&closedSlot_, nullptr, sessionPath, kSessionInterface, "Closed",
                           &closed_) &&
         bus_->watchOwnerLost(&ownerSlot_, kPortalService, &closed_);
}

bool PortalSession::create(const std::string& sessionToken) {
  const PortalCall call{
      .interface = kRemoteDesktop,
      .member = "CreateSession",
      .options =
          [&](sd_bus_message* message) {
            return sd_bus_message_append(message, "{sv}", "session_handle_token", "s",
                                         sessionToken.c_str()) >= 0;
          },
  };
  return request(*bus_, call,
                 [this](const std::string& key, sd_bus_message* message) {
                   if (key != "session_handle") {
                     return false;
                   }
                   // A string in the documented interface; older portals
                   // sent an object path.
                   const char* handle = nullptr;
                   for (const char* type : {"s", "o"}) {
                     if (sd_bus_message_enter_container(message, 'v', type) > 0) {
                       sd_bus_message_read_basic(message, type[0], &handle);
                       sd_bus_message_exit_container(message);
                       break;
                     }
                   }
                   session_ = handle != nullptr ? handle : "";
                   return handle != nullptr;
                 }) &&
         !session_.empty();
}

bool PortalSession::selectDevices() {
  const PortalCall call{
      .interface = kRemoteDesktop,
      .member = "SelectDevices",
      .arguments =
          [this](sd_bus_message* message) {
            return sd_bus_message_append(message, "o", session_.c_str()) >= 0;
          },
      .options =
          [](sd_bus_message* message) {
            return sd_bus_message_append(message, "{sv}", "types", "u",
                                         kDeviceKeyboard | kDevicePointer) >= 0;
          },
  };
  return request(*bus_, call, [](const std::string&, sd_bus_message*) { return false; });
}

bool PortalSession::selectSources() {
  const PortalCall call{
      .interface = kScreenCast,
      .member = "SelectSources",
      .arguments =
          [this](sd_bus_message* message) {
            return sd_bus_message_append(message, "o", session_.c_str()) >= 0;
          },
      .options =
          [](sd_bus_message* message) {
            return sd_bus_message_append(message, "{sv}{sv}", "types", "u", kSourceMonitor,
                                         "multiple", "b", 0) >= 0;
          },
  };
  return request(*bus_, call, [](const std::string&, sd_bus_message*) { return false; });
}

// Asks the user; the session runs once they agreed.
bool PortalSession::startSession() {
  const PortalCall call{
      .interface = kRemoteDesktop,
      .member = "Start",
      .arguments =
          [this](sd_bus_message* message) {
            return sd_bus_message_append(message, "os", session_.c_str(), "") >= 0;
          },
  };
  const bool started = request(*bus_, call, [this](const std::string& key, sd_bus_message* m) {
    return key == "streams" && readStreams(m);
  });
  pacer_.started();
  if (!started || !hasStream_ || closed_) {
    return false;
  }
  // The compositor behind the portal (mutter, for one) may add the virtual
  // pointer and keyboard to the seat only when they first send something:
  // events that do no harm bring them in now.
  notify("NotifyPointerMotion", "oa{sv}dd", 0, 0.0, 0.0);
  keycode(kEvdevShift, true);
  keycode(kEvdevShift, false);
  bus_->flush();
  return !closed_;
}

// The first stream of "streams" (a(ua{sv})): the monitor the pointer moves on.
bool PortalSession::readStreams(sd_bus_message* message) {
  if (sd_bus_message_enter_container(message, 'v', "a(ua{sv})") <= 0 ||
      sd_bus_message_enter_container(message, 'a', "(ua{sv})") <= 0) {
    return false;
  }
  while (sd_bus_message_enter_container(message, 'r', "ua{sv}") > 0) {
    if (!readStream(message) || sd_bus_message_exit_container(message) < 0) {
      return false;
    }
  }
  // Out of the array, then out of the variant.
  for (int level = 0; level < 2; ++level) {
    if (sd_bus_message_exit_container(message) < 0) {
      return false;
    }
  }
  return true;
}

bool PortalSession::readStream(sd_bus_message* message) {
  std::uint32_t node = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  const bool read = sd_bus_message_read_basic(message, 'u', &node) >= 0 &&
                    readVardict(message, [&](const std::string& key, sd_bus_message* m) {
                      return (key == "position" && readPair(m, x, y)) ||
                             (key == "size" && readPair(m, width, height));
                    });
  if (read && !hasStream_ && width > 0 && height > 0) {
    hasStream_ = true;
    stream_ = node;
    display_ = Rect{.x = static_cast<double>(x),
                    .y = static_cast<double>(y),
                    .width = static_cast<double>(width),
                    .height = static_cast<double>(height)};
  }
  return read;
}

void PortalSession::settle() {
  if (!closed_ && !pacer_.settle()) {
    closed_ = true;
  }
}

void PortalSession::keycode(std::uint32_t evdevCode, bool down) {
  notify("NotifyKeyboardKeycode", "oa{sv}iu", 0, static_cast<std::int32_t>(evdevCode), state(down));
}

void PortalSession::keysym(std::uint32_t keysym, bool down) {
  notify("NotifyKeyboardKeysym", "oa{sv}iu", 0, static_cast<std::int32_t>(keysym), state(down));
}

void PortalSession::button(std::uint32_t evdevButton, bool down) {
  notify("NotifyPointerButton", "oa{sv}iu", 0, static_cast<std::int32_t>(evdevButton), state(down));
}

// One finished scroll per event: receivers do not coast on after it.
void PortalSession::scroll(double dx, double dy) {
  notify("NotifyPointerAxis", "oa{sv}dd", 1, "finish", "b", 1, dx, dy);
}

void PortalSession::moveTo(double x, double y) {
  notify("NotifyPointerMotionAbsolute", "oa{sv}udd", 0, stream_, x, y);
}

}  // namespace input::portal
