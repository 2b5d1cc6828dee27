// Text typed into a real terminal (xterm on X11, foot on Wayland, each
// running `cat` into a file) arrives byte for byte, under a US and under a
// German layout, on every display server.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "display_session.h"

namespace e2e {
namespace {

std::u8string asU8(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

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

class TypingTest : public ::testing::TestWithParam<std::tuple<const DisplayServer*, const char*>> {
};

TEST_P(TypingTest, TextArrivesExactly) {
  const auto& [server, layout] = GetParam();
  const std::unique_ptr<DisplaySession> session = server->open();
  ASSERT_TRUE(session->useLayout(layout));
  const std::unique_ptr<TextReceiver> receiver = session->openTerminal();
  ASSERT_TRUE(receiver->ready()) << "the terminal did not come up";
  for (const TextCase& c : textCases()) {
    receiver->clear();
    session->beforeTyping();
    const InjectorRun run = session->runInjector(textCommand(c.text));
    EXPECT_EQ(run.exitStatus, 0) << c.name;
    EXPECT_EQ(run.output, "") << c.name;
    const std::string expected(c.text.begin(), c.text.end());
    EXPECT_EQ(receiver->receivedWhenAt(expected.size()), expected) << c.name;
  }
  if (const auto down = session->keysDown()) {
    EXPECT_EQ(*down, std::vector<int>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, TypingTest,
                         ::testing::Combine(::testing::ValuesIn(displayServers()),
                                            ::testing::Values("us", "de")),
                         [](const auto& info) {
                           return std::get<0>(info.param)->name + "_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace e2e
