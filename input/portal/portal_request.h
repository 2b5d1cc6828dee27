// The desktop portal's request pattern: a call returns the path of a Request
// object, and the answer comes later as that object's Response signal. The
// path is known before the call (it is built from our unique bus name and a
// token we choose), so we listen before calling and cannot miss a fast
// answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "input/dbus/message.h"
#include "input/dbus/session_bus.h"

namespace input::portal {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
inline constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";

// Reads one entry of a results dictionary: `reader` stands at the entry's
// variant, which the reader consumes; entries it does not want it leaves
// alone (returns false) and they are skipped.
using EntryReader = std::function<bool(const std::string& key, dbus::MessageReader& reader)>;

// Walks an a{sv} dictionary at the reader's current position.
bool readVardict(dbus::MessageReader& reader, const EntryReader& entry);

// Tokens for request and session object paths: unique within this process.
std::string newToken();

// The object path a portal gives the request or session of `token`.
std::string portalObjectPath(const dbus::Bus& bus, const char* kind, const std::string& token);

// A portal method whose last argument is its options: `arguments` appends
// those before the options, `options` holds the entries besides
// handle_token.
struct PortalCall {
  const char* interface = nullptr;
  const char* member = nullptr;
  std::function<bool(DBusMessage*)> arguments = nullptr;
  dbus::Options options;
};

// Calls with a fresh request token and waits for the Response, whose results
// go to `reader`. False when the call failed, the portal went away, or the
// response was not 0 (the user refused or dismissed the dialog).
bool request(dbus::Bus& bus, const PortalCall& call, const EntryReader& reader);

}  // namespace input::portal
