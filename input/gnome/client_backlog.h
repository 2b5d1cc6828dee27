// How much a Wayland compositor has written to its clients that they have
// not read yet, from the kernel's own count of each socket's queue
// (sock_diag). libwayland-server disconnects a client whose socket stays
// full, and mutter hands every key on at once, however slowly the focused
// client reads: the typing waits for a client that falls behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace input::gnome {

class ClientBacklog {
 public:
  // The clients of the compositor listening on `socketPath`; null when the
  // kernel cannot tell (no sock_diag for Unix sockets here).
  static std::unique_ptr<ClientBacklog> open(const std::string& socketPath);
  // The clients of the display that WAYLAND_DISPLAY (in XDG_RUNTIME_DIR)
  // names; null without one, or as open().
  static std::unique_ptr<ClientBacklog> forDisplay();

  ClientBacklog(const ClientBacklog&) = delete;
  ClientBacklog& operator=(const ClientBacklog&) = delete;
  ~ClientBacklog();

  // Returns at once while every client has most of its socket free;
  // otherwise waits until the ones behind have read down to a sixteenth of
  // it. A client that reads nothing for `stallLimit` is not waited for
  // again (it is stopped or hung: waiting would hold the host's commands
  // and save nothing).
  void waitForReaders();

  // The compositor's unread bytes to each client now, by socket inode; as
  // the kernel counts them against the socket's send buffer.
  struct Queue {
    std::uint32_t unread = 0;
    std::uint32_t sendBuffer = 0;
  };
  std::optional<std::unordered_map<ino_t, Queue>> sample() const;

  std::chrono::milliseconds stallLimit{1000};

 private:
  ClientBacklog(int diag, std::string path) : diag_(diag), path_(std::move(path)) {}

  int diag_;
  std::string path_;
  std::set<ino_t> stalled_;
};

}  // namespace input::gnome
