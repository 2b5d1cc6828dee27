#include "input/portal/portal_request.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace input::portal {
namespace {

// How long the user may take over the consent dialog: the portal itself
// never gives up on a dialog nobody answers.
constexpr std::chrono::seconds kAnswerTime{120};
constexpr std::chrono::milliseconds kWaitSlice{500};

struct Answer {
  bool answered = false;
  bool readable = false;
  std::uint32_t response = 2;
};

void readAnswer(DBusMessage* message, const EntryReader& entry, Answer& answer) {
  dbus::MessageReader reader(message);
  answer.answered = true;
  answer.readable =
      reader.read(answer.response) && (answer.response != 0 || readVardict(reader, entry));
}

// Waits for the answer while the portal is there.
void awaitAnswer(dbus::Bus& bus, const Answer& answer) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  while (!answer.answered && !bus.broken() && std::chrono::steady_clock::now() < deadline) {
    if (!bus.wait(kWaitSlice) && !answer.answered && !bus.broken() &&
        !bus.hasOwner(kPortalService)) {
      return;
    }
  }
}

}  // namespace

bool readVardict(dbus::MessageReader& reader, const EntryReader& entry) {
  if (!reader.enter(DBUS_TYPE_ARRAY)) {
    return false;
  }
  while (reader.enter(DBUS_TYPE_DICT_ENTRY)) {
    std::string key;
    if (!reader.read(key)) {
      return false;
    }
    if (!entry(key, reader) && !reader.skip()) {
      return false;
    }
    if (!reader.leave()) {
      return false;
    }
  }
  return reader.atEnd() && reader.leave();
}

std::string newToken() {
  static int counter = 0;
  return "tuvane" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

std::string portalObjectPath(const dbus::Bus& bus, const char* kind, const std::string& token) {
  const std::string unique = bus.uniqueName();
  if (unique.empty()) {
    return {};
  }
  // ":1.42" becomes "1_42".
  std::string sender = unique[0] == ':' ? unique.substr(1) : unique;
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/" + kind + "/" + sender + "/" + token;
}

bool request(dbus::Bus& bus, const PortalCall& call, const EntryReader& reader) {
  const std::string token = newToken();
  const std::string path = portalObjectPath(bus, "request", token);
  Answer answer;
  auto watch =
      path.empty()
          ? nullptr
          : bus.watchSignal(nullptr, path, "org.freedesktop.portal.Request", "Response",
                            [&](DBusMessage* message) { readAnswer(message, reader, answer); });
  if (!watch) {
    return false;
  }
  dbus::Options options = call.options;
  options.emplace(options.begin(), "handle_token", token);
  dbus::Message message = bus.newCall(kPortalService, kPortalPath, call.interface, call.member);
  if (message && (!call.arguments || call.arguments(message.get())) &&
      dbus::append(message.get(), options) && bus.call(message)) {
    awaitAnswer(bus, answer);
  }
  return answer.answered && answer.readable && answer.response == 0;
}

}  // namespace input::portal
