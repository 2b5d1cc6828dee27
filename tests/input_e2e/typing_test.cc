// Text typed into a real terminal (xterm running `cat` into a file) arrives
// byte for byte, under a US and under a German layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "x11_session.h"

namespace e2e {

using support::ChildProcess;
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::u8string asU8(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

// xterm with a shell that copies every byte it receives into a file: no line
// editing, no echo, Return arriving as a line feed.
class TerminalReceiver {
 public:
  explicit TerminalReceiver(X11Session& session)
      : file_(std::filesystem::temp_directory_path() /
              ("tuvane-receiver-" + std::to_string(getpid()) + ".txt")) {
    std::filesystem::remove(file_);
    const std::string title = "tuvane-receiver-" + std::to_string(getpid());
    terminal_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            "xterm", "-u8", "-T", title, "-geometry", "200x60+0+0", "-e", "sh", "-c",
            "stty -icanon -echo -isig -ixon -iexten icrnl; exec cat >> '" + file_.string() + "'"},
        support::ChildOptions{.environment = {"LC_ALL=C.UTF-8"}});
    window_ = session.waitForWindow(title, seconds(30));
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (!std::filesystem::exists(file_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    // With no window manager the focus follows the pointer.
    session.warpPointer(100, 100);
  }
  ~TerminalReceiver() { std::filesystem::remove(file_); }

  bool ready() const { return window_ != 0 && std::filesystem::exists(file_); }
  void clear() { std::filesystem::resize_file(file_, 0); }

  // What the terminal wrote once it reached `size` bytes, or stopped
  // growing for a few seconds.
  std::string receivedWhenAt(std::size_t size) {
    std::uintmax_t last = 0;
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
      const std::uintmax_t now = std::filesystem::file_size(file_);
      if (now >= size) {
        std::this_thread::sleep_for(milliseconds(200));  // anything extra shows up too
        return readFile(file_);
      }
      if (now != last) {
        last = now;
        lastChange = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastChange > seconds(5)) {
        return readFile(file_);
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

 private:
  std::filesystem::path file_;
  std::unique_ptr<ChildProcess> terminal_;
  unsigned long window_ = 0;
};

struct TextCase {
  const char* name;
  std::u8string text;
};

std::vector<TextCase> textCases() {
  return {
      {"shifted ASCII", u8"The Quick Brown Fox: ~!@#$%^&*()_+{}|:\"<>? `-=[]\\;',./ 0123456789"},
      {"Latin accents", u8"àéîõü ÀÉÎÕÜ ñç ß øå æœ ¿¡ €"},
      {"CJK", u8"中文字漢字 日本語のテキスト 한국어"},
      // 19 units, then a pair that the 20-unit chunks cut in two.
      {"emoji across a chunk boundary", u8"0123456789abcdefghi😀 and 🎉🚀 after"},
      {"combining mark", u8"e\u0301 a\u0308 n\u0303"},
      {"tab and newline", u8"col1\tcol2\nrow2\n\n"},
      {"5000 mixed characters",
       asU8(readFile(std::filesystem::path(FIXTURE_DIR) / "mixed_text.txt"))},
  };
}

class TypingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TypingTest, TextArrivesExactly) {
  X11Session session;
  session.setLayout(GetParam());
  TerminalReceiver receiver(session);
  ASSERT_TRUE(receiver.ready()) << "xterm did not come up";
  for (const TextCase& c : textCases()) {
    receiver.clear();
    const InjectorRun run = runInjector(textCommand(c.text));
    EXPECT_EQ(run.exitStatus, 0) << c.name;
    EXPECT_EQ(run.output, "") << c.name;
    const std::string expected(c.text.begin(), c.text.end());
    EXPECT_EQ(receiver.receivedWhenAt(expected.size()), expected) << c.name;
  }
  EXPECT_EQ(session.keysDown(), std::vector<int>{});
}

TEST(CapsLockTypingTest, ALockedCapsLockChangesNothingTypedAndStaysLocked) {
  constexpr int kCapsLock = 66;
  X11Session session;
  session.setLayout("us");
  TerminalReceiver receiver(session);
  ASSERT_TRUE(receiver.ready()) << "xterm did not come up";
  session.holdKey(kCapsLock, true);
  session.holdKey(kCapsLock, false);
  ASSERT_TRUE(session.capsLocked());
  // Letters of the keymap, and é, which only a spare key code types here.
  const std::u8string text = u8"aB cD é É!";
  const InjectorRun run = runInjector(textCommand(text));
  EXPECT_EQ(run.exitStatus, 0);
  const std::string expected(text.begin(), text.end());
  EXPECT_EQ(receiver.receivedWhenAt(expected.size()), expected);
  EXPECT_TRUE(session.capsLocked());
  session.holdKey(kCapsLock, true);
  session.holdKey(kCapsLock, false);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TypingTest, ::testing::Values("us", "de"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace e2e
