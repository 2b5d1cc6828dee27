#include "input/portal/portal_request.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace input::portal {
namespace {

// How long the user may take over the consent dialog.
constexpr std::chrono::seconds kAnswerTime{120};
constexpr std::uint64_t kWaitSliceMicroseconds = 500'000;

struct Answer {
  const EntryReader* reader = nullptr;
  bool answered = false;
  bool readable = false;
  std::uint32_t response = 2;
};

int onResponse(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
  auto* answer = static_cast<Answer*>(userdata);
  answer->answered = true;
  answer->readable = sd_bus_message_read(message, "u", &answer->response) >= 0 &&
                     (answer->response != 0 || readVardict(message, *answer->reader));
  return 0;
}

bool appendCall(sd_bus_message* message, const PortalCall& call, const std::string& token) {
  return (!call.arguments || call.arguments(message)) &&
         sd_bus_message_open_container(message, 'a', "{sv}") >= 0 &&
         sd_bus_message_append(message, "{sv}", "handle_token", "s", token.c_str()) >= 0 &&
         (!call.options || call.options(message)) && sd_bus_message_close_container(message) >= 0;
}

// Waits for the answer while the portal is there.
void awaitAnswer(dbus::Bus& bus, const Answer& answer) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  while (!answer.answered && !bus.broken() && std::chrono::steady_clock::now() < deadline) {
    if (!bus.dispatch() || answer.answered) {
      return;
    }
    if (sd_bus_wait(bus.get(), kWaitSliceMicroseconds) == 0 && !bus.hasOwner(kPortalService)) {
      return;
    }
  }
}

}  // namespace

bool readVardict(sd_bus_message* message, const EntryReader& reader) {
  if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) {
    return false;
  }
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read_basic(message, 's', &key) < 0) {
      return false;
    }
    if (!reader(key, message) && sd_bus_message_skip(message, "v") < 0) {
      return false;
    }
    if (sd_bus_message_exit_container(message) < 0) {
      return false;
    }
  }
  return sd_bus_message_exit_container(message) >= 0;
}

std::string newToken() {
  static int counter = 0;
  return "tuvane" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

std::string portalObjectPath(dbus::Bus& bus, const char* kind, const std::string& token) {
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus.get(), &unique) < 0 || unique == nullptr) {
    return {};
  }
  // ":1.42" becomes "1_42".
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/" + kind + "/" + sender + "/" + token;
}

bool request(dbus::Bus& bus, const PortalCall& call, const EntryReader& reader) {
  const std::string token = newToken();
  const std::string path = portalObjectPath(bus, "request", token);
  Answer answer{.reader = &reader};
  sd_bus_slot* slot = nullptr;
  if (path.empty() ||
      sd_bus_match_signal(bus.get(), &slot, nullptr, path.c_str(), "org.freedesktop.portal.Request",
                          "Response", onResponse, &answer) < 0) {
    return false;
  }
  dbus::Message message = bus.newCall(kPortalService, kPortalPath, call.interface, call.member);
  if (message && appendCall(message.get(), call, token) && bus.call(message)) {
    awaitAnswer(bus, answer);
  }
  sd_bus_slot_unref(slot);
  return answer.answered && answer.readable && answer.response == 0;
}

}  // namespace input::portal
