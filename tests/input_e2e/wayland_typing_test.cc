// Text typed into a real Wayland terminal (foot running `cat` into a file)
// arrives byte for byte under a US and a German base layout; and grim can
// take a screenshot of the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"
#include "wayland_session.h"

namespace e2e {

using support::ChildProcess;
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::u8string asU8(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

struct TextCase {
  const char* name;
  std::u8string text;
};

// The same texts as the X11 typing test.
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

class FootTypingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FootTypingTest, TextArrivesExactly) {
  UserKeyboard user(GetParam());
  ASSERT_TRUE(user.ready());
  FootReceiver receiver;
  ASSERT_TRUE(receiver.ready()) << "foot did not come up";
  for (const TextCase& c : textCases()) {
    receiver.clear();
    user.activate();
    const InjectorRun run = runInjector(textCommand(c.text));
    EXPECT_EQ(run.exitStatus, 0) << c.name;
    EXPECT_EQ(run.output, "") << c.name;
    const std::string expected(c.text.begin(), c.text.end());
    EXPECT_EQ(receiver.receivedWhenAt(expected.size()), expected) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FootTypingTest, ::testing::Values("us", "de"),
                         [](const auto& info) { return std::string(info.param); });

// The width and height a PNG file declares, or 0 x 0 when it is none.
std::pair<unsigned, unsigned> pngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  auto big = [&](std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
  };
  return {big(16), big(20)};
}

TEST(FootScreenshotTest, GrimCapturesTheTypedText) {
  FootReceiver receiver;
  ASSERT_TRUE(receiver.ready()) << "foot did not come up";
  const std::u8string text = u8"Grüße from tuvane-input 😀\n";
  ASSERT_EQ(runInjector(textCommand(text)).exitStatus, 0);
  ASSERT_EQ(receiver.receivedWhenAt(text.size()), std::string(text.begin(), text.end()));
  const std::filesystem::path shot = runDirectory() / "screenshot.png";
  ChildProcess grim(asCompositorUser({"grim", shot.string()}));
  grim.closeInput();
  const std::string output = grim.readToEnd(std::chrono::seconds(30));
  ASSERT_EQ(grim.wait(std::chrono::seconds(30)), 0) << output;
  EXPECT_EQ(pngSize(readFile(shot)), (std::pair<unsigned, unsigned>{1280, 800}));
  if (const char* keep = std::getenv("TUVANE_SCREENSHOT")) {  // NOLINT(concurrency-mt-unsafe)
    std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace e2e
