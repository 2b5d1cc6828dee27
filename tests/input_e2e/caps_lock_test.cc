// A Caps Lock the user locked on X11 changes nothing tuvane-input types and
// is still locked afterwards (xterm running `cat` into a file as receiver).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "x11_session.h"

namespace e2e {
namespace {

TEST(CapsLockTypingTest, ALockedCapsLockChangesNothingTypedAndStaysLocked) {
  constexpr int kCapsLock = 66;
  X11Session session;
  ASSERT_TRUE(session.useLayout("us"));
  const std::unique_ptr<TextReceiver> receiver = session.openTerminal();
  ASSERT_TRUE(receiver->ready()) << "xterm did not come up";
  session.holdKey(kCapsLock, true);
  session.holdKey(kCapsLock, false);
  ASSERT_TRUE(session.capsLocked());
  // Letters of the keymap, and é, which only a spare key code types here.
  const std::u8string text = u8"aB cD é É!";
  const InjectorRun run = session.runInjector(textCommand(text));
  EXPECT_EQ(run.exitStatus, 0);
  const std::string expected(text.begin(), text.end());
  EXPECT_EQ(receiver->receivedWhenAt(expected.size()), expected);
  EXPECT_TRUE(session.capsLocked());
  session.holdKey(kCapsLock, true);
  session.holdKey(kCapsLock, false);
}

}  // namespace
}  // namespace e2e
