#include "input/gnome/client_backlog.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace input::gnome {
namespace {

// TCP_ESTABLISHED, the state of a connected Unix stream socket.
constexpr unsigned kEstablished = 1;

// Past an eighth of its buffer a client is waited for, down to a sixteenth.
// The kernel counts each write with its own overhead, and mutter, writing
// a client's events as it handles them, can spend 500 bytes of the buffer
// on one key event (213 KB held 21 KB of unread data when GTK was cut off):
// the events still on their way to mutter (at most 160) then still fit in
// the rest of the buffer.
constexpr std::uint32_t kBehindShare = 8;
constexpr std::uint32_t kCaughtUpShare = 16;
constexpr std::chrono::milliseconds kPoll{1};

struct Request {
  nlmsghdr header;
  unix_diag_req body;
};

// One socket of the reply: its name, when it has one, and its queue.
struct Found {
  std::string name;
  ClientBacklog::Queue queue;
  bool hasQueue = false;
};

Found parse(const nlmsghdr* message) {
  Found found;
  const auto* diag = static_cast<const unix_diag_msg*>(NLMSG_DATA(message));
  int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(*diag)));
  for (const auto* attribute = reinterpret_cast<const nlattr*>(diag + 1);
       length >= static_cast<int>(sizeof(nlattr)) && attribute->nla_len >= sizeof(nlattr) &&
       attribute->nla_len <= length;
       length -= NLA_ALIGN(attribute->nla_len),
                   attribute = reinterpret_cast<const nlattr*>(
                       reinterpret_cast<const char*>(attribute) + NLA_ALIGN(attribute->nla_len))) {
    const char* data = reinterpret_cast<const char*>(attribute) + NLA_HDRLEN;
    const std::size_t size = attribute->nla_len - NLA_HDRLEN;
    if (attribute->nla_type == UNIX_DIAG_NAME) {
      // As bound: libwayland-server counts the path's terminating NUL.
      found.name.assign(data, strnlen(data, size));
    } else if (attribute->nla_type == UNIX_DIAG_MEMINFO &&
               size >= sizeof(std::uint32_t) * SK_MEMINFO_VARS) {
      std::array<std::uint32_t, SK_MEMINFO_VARS> info{};
      std::memcpy(info.data(), data, sizeof(info));
      found.queue = {info[SK_MEMINFO_WMEM_ALLOC], info[SK_MEMINFO_SNDBUF]};
      found.hasQueue = true;
    }
  }
  return found;
}

}  // namespace

std::unique_ptr<ClientBacklog> ClientBacklog::open(const std::string& socketPath) {
  const int diag = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) {
    return nullptr;
  }
  std::unique_ptr<ClientBacklog> backlog(new ClientBacklog(diag, socketPath));
  if (!backlog->sample()) {
    return nullptr;
  }
  return backlog;
}

std::unique_ptr<ClientBacklog> ClientBacklog::forDisplay() {
  const char* display = std::getenv("WAYLAND_DISPLAY");  // NOLINT(concurrency-mt-unsafe)
  if (display == nullptr || *display == '\0') {
    return nullptr;
  }
  if (display[0] == '/') {
    return open(display);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  if (runtime == nullptr || *runtime == '\0') {
    return nullptr;
  }
  return open(std::string(runtime) + "/" + display);
}

ClientBacklog::~ClientBacklog() { close(diag_); }

// The compositor's end of every client connection is bound to the name its
// listening socket has, which is how the kernel reports it.
std::optional<std::unordered_map<ino_t, ClientBacklog::Queue>> ClientBacklog::sample() const {
  Request request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.body.sdiag_family = AF_UNIX;
  request.body.udiag_states = 1U << kEstablished;
  request.body.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_MEMINFO;
  if (send(diag_, &request, sizeof(request), 0) != static_cast<ssize_t>(sizeof(request))) {
    return std::nullopt;
  }
  std::unordered_map<ino_t, Queue> queues;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = recv(diag_, buffer.data(), buffer.size(), 0);
    if (got <= 0) {
      return std::nullopt;
    }
    int left = static_cast<int>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_type == NLMSG_DONE) {
        return queues;
      }
      if (message->nlmsg_type == NLMSG_ERROR) {
        return std::nullopt;
      }
      const Found found = parse(message);
      if (found.hasQueue && found.name == path_) {
        queues[static_cast<const unix_diag_msg*>(NLMSG_DATA(message))->udiag_ino] = found.queue;
      }
    }
  }
}

void ClientBacklog::waitForReaders() {
  auto behind = [this](const auto& queues, std::uint32_t share) {
    std::uint64_t total = 0;
    for (const auto& [inode, queue] : queues) {
      if (!stalled_.contains(inode) && queue.unread > queue.sendBuffer / share) {
        total += queue.unread;
      }
    }
    return total;
  };
  auto queues = sample();
  if (!queues) {
    return;
  }
  std::erase_if(stalled_, [&](ino_t inode) {  // read again since, or gone
    const auto found = queues->find(inode);
    return found == queues->end() ||
           found->second.unread <= found->second.sendBuffer / kCaughtUpShare;
  });
  if (behind(*queues, kBehindShare) == 0) {
    return;
  }
  std::uint64_t least = behind(*queues, kCaughtUpShare);
  auto progressed = std::chrono::steady_clock::now();
  while (least > 0) {
    std::this_thread::sleep_for(kPoll);
    queues = sample();
    if (!queues) {
      return;
    }
    const std::uint64_t now = behind(*queues, kCaughtUpShare);
    if (now < least) {
      least = now;
      progressed = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - progressed > stallLimit) {
      for (const auto& [inode, queue] : *queues) {
        if (queue.unread > queue.sendBuffer / kCaughtUpShare) {
          stalled_.insert(inode);
        }
      }
      return;
    }
  }
}

}  // namespace input::gnome
