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

bool readPair(dbus::MessageReader& reader, int& first, int& second) {
  std::int32_t a = 0;
  std::int32_t b = 0;
  const bool read = reader.enter(DBUS_TYPE_VARIANT) && reader.enter(DBUS_TYPE_STRUCT) &&
                    reader.read(a) && reader.read(b) && reader.leave() && reader.leave();
  first = a;
  second = b;
  return read;
}

}  // namespace

bool PortalSession::offered(dbus::Bus& bus) {
  return bus.hasOwner(kPortalService) &&
         bus.readProperty(kPortalService, kPortalPath, kRemoteDesktop, "version") &&
         bus.readProperty(kPortalService, kPortalPath, kScreenCast, "version");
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
}

// Listens for the end of the session (its Closed signal) and of the portal
// itself, from before the session exists.
bool PortalSession::watch(const std::string& sessionPath) {
  if (sessionPath.empty()) {
    return false;
  }
  closedWatch_ = bus_->watchSignal(nullptr, sessionPath, kSessionInterface, "Closed", &closed_);
  ownerWatch_ = bus_->watchOwnerLost(kPortalService, &closed_);
  return closedWatch_ && ownerWatch_;
}

bool PortalSession::create(const std::string& sessionToken) {
  const PortalCall call{
      .interface = kRemoteDesktop,
      .member = "CreateSession",
      .options = {{"session_handle_token", sessionToken}},
  };
  return request(*bus_, call,
                 [this](const std::string& key, dbus::MessageReader& reader) {
                   if (key != "session_handle" || !reader.enter(DBUS_TYPE_VARIANT)) {
                     return false;
                   }
                   // A string in the documented interface; older portals
                   // sent an object path. Both read as text.
                   std::string handle;
                   const bool read = reader.read(handle) && reader.leave();
                   session_ = read ? handle : "";
                   return read;
                 }) &&
         !session_.empty();
}

bool PortalSession::selectDevices() {
  const PortalCall call{
      .interface = kRemoteDesktop,
      .member = "SelectDevices",
      .arguments = [this](DBusMessage* m) { return dbus::append(m, dbus::ObjectPath{session_}); },
      .options = {{"types", kDeviceKeyboard | kDevicePointer}},
  };
  return request(*bus_, call, [](const std::string&, dbus::MessageReader&) { return false; });
}

bool PortalSession::selectSources() {
  const PortalCall call{
      .interface = kScreenCast,
      .member = "SelectSources",
      .arguments = [this](DBusMessage* m) { return dbus::append(m, dbus::ObjectPath{session_}); },
      .options = {{"types", kSourceMonitor}, {"multiple", false}},
  };
  return request(*bus_, call, [](const std::string&, dbus::MessageReader&) { return false; });
}

// Asks the user; the session runs once they agreed.
bool PortalSession::startSession() {
  const PortalCall call{
      .interface = kRemoteDesktop,
      .member = "Start",
      .arguments =
          [this](DBusMessage* m) {
            // No parent window: a sandboxed helper has none to name.
            return dbus::append(m, dbus::ObjectPath{session_}, "");
          },
      .options = {},
  };
  std::uint32_t devices = 0;
  const bool started =
      request(*bus_, call, [&](const std::string& key, dbus::MessageReader& reader) {
        if (key == "devices") {
          return reader.enter(DBUS_TYPE_VARIANT) && reader.read(devices) && reader.leave();
        }
        return key == "streams" && readStreams(reader);
      });
  pacer_.started();
  // Sharing the screen without "Allow remote interaction" answers 0 with no
  // devices: a refusal too, and nothing would be posted.
  const std::uint32_t needed = kDeviceKeyboard | kDevicePointer;
  if (!started || (devices & needed) != needed || !hasStream_ || closed_) {
    return false;
  }
  // The compositor behind the portal (mutter, for one) may add the virtual
  // pointer and keyboard to the seat only when they first send something:
  // events that do no harm bring them in now.
  notify("NotifyPointerMotion", {}, 0.0, 0.0);
  keycode(kEvdevShift, true);
  keycode(kEvdevShift, false);
  bus_->flush();
  return !closed_;
}

// The first stream of "streams" (a(ua{sv})): the monitor the pointer moves on.
bool PortalSession::readStreams(dbus::MessageReader& reader) {
  if (!reader.enter(DBUS_TYPE_VARIANT) || !reader.enter(DBUS_TYPE_ARRAY)) {
    return false;
  }
  while (reader.enter(DBUS_TYPE_STRUCT)) {
    if (!readStream(reader) || !reader.leave()) {
      return false;
    }
  }
  // Out of the array, then out of the variant.
  return reader.atEnd() && reader.leave() && reader.leave();
}

bool PortalSession::readStream(dbus::MessageReader& reader) {
  std::uint32_t node = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  const bool read =
      reader.read(node) && readVardict(reader, [&](const std::string& key, dbus::MessageReader& r) {
        return (key == "position" && readPair(r, x, y)) ||
               (key == "size" && readPair(r, width, height));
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
  notify("NotifyKeyboardKeycode", {}, static_cast<std::int32_t>(evdevCode), state(down));
}

void PortalSession::keysym(std::uint32_t keysym, bool down) {
  notify("NotifyKeyboardKeysym", {}, static_cast<std::int32_t>(keysym), state(down));
}

void PortalSession::button(std::uint32_t evdevButton, bool down) {
  notify("NotifyPointerButton", {}, static_cast<std::int32_t>(evdevButton), state(down));
}

// One finished scroll per event: receivers do not coast on after it.
void PortalSession::scroll(double dx, double dy) {
  notify("NotifyPointerAxis", {{"finish", true}}, dx, dy);
}

void PortalSession::moveTo(double x, double y) {
  notify("NotifyPointerMotionAbsolute", {}, stream_, x, y);
}

}  // namespace input::portal
