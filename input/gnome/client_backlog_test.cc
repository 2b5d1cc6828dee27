#include "input/gnome/client_backlog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace input::gnome {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A compositor of sorts: a listening socket at a path, one client connected
// to it, and the server's end of that connection, which writes to a client
// that reads only when told.
class Connection {
 public:
  explicit Connection(std::string path) : path_(std::move(path)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof(address.sun_path) - 1);
    // Bound with the terminating NUL counted, as libwayland-server does.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_.size() + 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
    client_ = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&address), length), 0);
    server_ = accept(listener_, nullptr, nullptr);
    fcntl(server_, F_SETFL, O_NONBLOCK);
  }
  ~Connection() {
    close(server_);
    close(client_);
    close(listener_);
    unlink(path_.c_str());
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Writes small messages, one write each as a compositor flushes a few
  // events, until the kernel counts `bytes` against the server's buffer.
  void fill(ClientBacklog& backlog, std::uint32_t bytes) {
    const std::vector<char> message(64, 'k');
    while (unread(backlog) < bytes) {
      ASSERT_EQ(write(server_, message.data(), message.size()), 64);
    }
  }
  void drain() {
    std::vector<char> buffer(1 << 16);
    fcntl(client_, F_SETFL, O_NONBLOCK);
    while (read(client_, buffer.data(), buffer.size()) > 0) {
    }
  }
  std::uint32_t unread(ClientBacklog& backlog) const {
    const auto queues = backlog.sample();
    return queues && !queues->empty() ? queues->begin()->second.unread : 0;
  }

 private:
  std::string path_;
  int listener_ = -1;
  int client_ = -1;
  int server_ = -1;
};

std::string scratchPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe)
  return std::string(dir != nullptr ? dir : "/tmp") + "/tuvane-backlog-" +
         std::to_string(getpid()) + "-" + name;
}

double secondsOf(const std::function<void()>& run) {
  const auto started = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - started).count();
}

TEST(ClientBacklog, CountsOnlyTheCompositorsEndOfItsOwnClients) {
  Connection ours(scratchPath("ours"));
  Connection other(scratchPath("other"));
  auto backlog = ClientBacklog::open(scratchPath("ours"));
  ASSERT_NE(backlog, nullptr);
  auto otherBacklog = ClientBacklog::open(scratchPath("other"));
  other.fill(*otherBacklog, 50000);
  ours.fill(*backlog, 20000);
  const auto queues = backlog->sample();
  ASSERT_TRUE(queues);
  ASSERT_EQ(queues->size(), 1U);  // not the client's end, nor the other server's
  EXPECT_GE(queues->begin()->second.unread, 20000U);
  EXPECT_LT(queues->begin()->second.unread, 50000U);
  EXPECT_GE(queues->begin()->second.sendBuffer, 4096U);
}

TEST(ClientBacklog, WaitsOnlyForAClientBehindAndUntilItHasRead) {
  Connection connection(scratchPath("reader"));
  auto backlog = ClientBacklog::open(scratchPath("reader"));
  ASSERT_NE(backlog, nullptr);
  const std::uint32_t buffer = backlog->sample()->begin()->second.sendBuffer;
  connection.fill(*backlog, buffer / 10);  // most of it free: no wait
  EXPECT_LT(secondsOf([&] { backlog->waitForReaders(); }), 0.1);

  connection.fill(*backlog, buffer / 3);
  std::thread reader([&] {
    std::this_thread::sleep_for(300ms);
    connection.drain();
  });
  const double waited = secondsOf([&] { backlog->waitForReaders(); });
  reader.join();
  EXPECT_GE(waited, 0.28);
  EXPECT_LT(waited, 0.9);  // well before the stall limit
  EXPECT_LE(connection.unread(*backlog), buffer / 16);
}

TEST(ClientBacklog, AClientThatReadsNothingIsWaitedForOnceThenNotUntilItReads) {
  Connection connection(scratchPath("stalled"));
  auto backlog = ClientBacklog::open(scratchPath("stalled"));
  ASSERT_NE(backlog, nullptr);
  backlog->stallLimit = 200ms;
  const std::uint32_t buffer = backlog->sample()->begin()->second.sendBuffer;
  connection.fill(*backlog, buffer / 3);
  const double first = secondsOf([&] { backlog->waitForReaders(); });
  EXPECT_GE(first, 0.19);
  EXPECT_LT(first, 0.6);
  EXPECT_LT(secondsOf([&] { backlog->waitForReaders(); }), 0.05);

  connection.drain();  // it reads again: the next backlog is waited for
  backlog->waitForReaders();
  connection.fill(*backlog, buffer / 3);
  EXPECT_GE(secondsOf([&] { backlog->waitForReaders(); }), 0.19);
}

TEST(ClientBacklog, NoDisplayNoBacklog) {
  unsetenv("WAYLAND_DISPLAY");  // NOLINT(concurrency-mt-unsafe)
  EXPECT_EQ(ClientBacklog::forDisplay(), nullptr);
  auto backlog = ClientBacklog::open(scratchPath("nobody"));
  ASSERT_NE(backlog, nullptr);  // the kernel answers: nobody listens there
  EXPECT_TRUE(backlog->sample()->empty());
  EXPECT_LT(secondsOf([&] { backlog->waitForReaders(); }), 0.05);
}

}  // namespace
}  // namespace input::gnome
