// grim takes a screenshot of foot on sway after tuvane-input typed into it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/child_process.h"
#include "wayland_session.h"

namespace e2e {
namespace {

using support::ChildProcess;

// The width and height a PNG file declares, or 0 x 0 when it is none.
std::pair<unsigned, unsigned> pngSize(const std::string& bytes) {
  // A PNG starts with 8 signature bytes, then the IHDR chunk's length (4) and type (4), width (4)
  // and height (4): 24 bytes in all. Testing the size first keeps the later reads within the
  // string.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  // PNG numbers are big-endian: 00 00 05 00 gives 5 * 256 = 1280. The cast stops a byte of 0x80 or
  // more from being sign-extended into the higher bits.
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
  ASSERT_EQ(runInjectorAsCompositorUser(textCommand(text)).exitStatus, 0);
  // The size counts UTF-8 bytes, 31 for these 26 characters. Waiting for them also keeps the
  // screenshot from being taken before the text has reached the terminal.
  ASSERT_EQ(receiver.receivedWhenAt(text.size()), std::string(text.begin(), text.end()));
  const std::filesystem::path shot = runDirectory() / "screenshot.png";
  ChildProcess grim(asCompositorUser({"grim", shot.string()}));
  grim.closeInput();
  const std::string output = grim.readToEnd(std::chrono::seconds(30));
  ASSERT_EQ(grim.wait(std::chrono::seconds(30)), 0) << output;
  // An unreadable or non-PNG file gives 0 x 0 and fails here too.
  EXPECT_EQ(pngSize(readFile(shot)), (std::pair<unsigned, unsigned>{1280, 800}));
  if (const char* keep = std::getenv("TUVANE_SCREENSHOT")) {  // NOLINT(concurrency-mt-unsafe)
    std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace e2e
