#include "input/common/xkb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace input::common {
namespace {

// What `compile` wrote to standard error.
template <typename Compile>
std::string standardErrorOf(Compile compile) {
  std::FILE* capture = std::tmpfile();
  EXPECT_NE(capture, nullptr);
  (void)std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  compile();
  (void)std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string written;
  std::rewind(capture);
  for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) {
    written += static_cast<char>(c);
  }
  (void)std::fclose(capture);
  return written;
}

constexpr const char* kBroken = "xkb_keymap { xkb_keycodes { nonsense } };";

XkbKeymap compileIn(xkb_context* context) {
  return XkbKeymap(xkb_keymap_new_from_string(context, kBroken, XKB_KEYMAP_FORMAT_TEXT_V1,
                                              XKB_KEYMAP_COMPILE_NO_FLAGS));
}

TEST(XkbTest, AKeymapThatDoesNotCompileIsNullAndWritesNothing) {
  const XkbContext quiet = quietXkbContext();
  ASSERT_NE(quiet, nullptr);
  XkbKeymap keymap;
  EXPECT_EQ(standardErrorOf([&] { keymap = compileIn(quiet.get()); }), "");
  EXPECT_EQ(keymap, nullptr);

  // A context of xkbcommon's defaults does write, so the capture sees it.
  const XkbContext plain(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(standardErrorOf([&] { keymap = compileIn(plain.get()); }), "");
  EXPECT_EQ(keymap, nullptr);
}

}  // namespace
}  // namespace input::common
