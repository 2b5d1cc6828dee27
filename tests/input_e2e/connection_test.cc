// tuvane-input without a display, and with one that goes away under it:
// silent, reads to the end of its input, exits 0.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "x11_session.h"

namespace e2e {

using support::ChildProcess;
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kEveryCommand = R"({"t":"mouseMove","x":0.5,"y":0.5})"
                                  "\n"
                                  R"({"t":"mouseDown","mods":["shift"]})"
                                  "\n"
                                  R"({"t":"mouseUp"})"
                                  "\n"
                                  R"({"t":"wheel","dy":500})"
                                  "\n"
                                  R"({"t":"keyDown","key":"Enter","mods":["control"]})"
                                  "\n"
                                  R"({"t":"keyUp","key":"Enter"})"
                                  "\n"
                                  R"({"t":"char","key":"x"})"
                                  "\n"
                                  R"({"t":"text","text":"abc \u4e2d\ud83d\ude00"})"
                                  "\n";

TEST(ConnectionTest, WithoutADisplayNothingIsPostedOrWritten) {
  for (const char* display : {"DISPLAY", "DISPLAY=:9999"}) {
    const InjectorRun run = runInjector(kEveryCommand, {display});
    EXPECT_EQ(run.exitStatus, 0) << display;
    EXPECT_EQ(run.output, "") << display;
  }
}

TEST(ConnectionTest, ADisplayThatGoesAwayLeavesTheProgramReadingQuietly) {
  auto server = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp"});
  // Xvfb writes its display number on the descriptor it is given, here
  // mixed with whatever it logs.
  std::optional<std::string> number;
  while ((number = server->readLine(seconds(30))) &&
         (number->empty() || number->find_first_not_of("0123456789") != std::string::npos)) {
  }
  ASSERT_TRUE(number.has_value()) << "Xvfb did not start";

  ChildProcess injector({TUVANE_INPUT}, {.environment = {"DISPLAY=:" + *number}});
  injector.write(kEveryCommand);
  // Give the injector time to connect and handle the first commands.
  std::this_thread::sleep_for(milliseconds(1500));
  server.reset();  // kills the server under the injector
  for (int i = 0; i < 20; ++i) {
    injector.write(kEveryCommand);
  }
  injector.closeInput();
  const std::string output = injector.readToEnd(seconds(60));
  EXPECT_EQ(injector.wait(seconds(60)), 0);
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace e2e
