// tuvane-input without any compositor or display, and with a compositor
// that goes away under it: silent, reads to the end of its input, exits 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "wayland_session.h"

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

TEST(WaylandConnectionTest, WithoutACompositorOrADisplayNothingIsPostedOrWritten) {
  // A plain WAYLAND_DISPLAY name is looked up under XDG_RUNTIME_DIR while an absolute one is the
  // socket path itself, so the last two cases fail to connect by different routes.
  const std::vector<std::vector<std::string>> environments{
      {"WAYLAND_DISPLAY", "DISPLAY"},
      {"WAYLAND_DISPLAY=tuvane-no-such-socket", "DISPLAY"},
      {"WAYLAND_DISPLAY=/nonexistent/wayland-0", "DISPLAY=:9999"},
  };
  for (const auto& environment : environments) {
    ChildProcess injector({TUVANE_INPUT}, {.environment = environment});
    std::string input;
    // 100 batches of eight lines make 800 commands, so the program must go on reading long after
    // the first one it cannot carry out.
    for (int i = 0; i < 100; ++i) {
      input += kEveryCommand;
    }
    injector.write(input);
    // The end of input is what lets the injector exit; without it the read below would run into
    // its timeout.
    injector.closeInput();
    EXPECT_EQ(injector.readToEnd(seconds(30)), "") << environment[0];
    EXPECT_EQ(injector.wait(seconds(30)), 0) << environment[0];
  }
}

// The exported lines of a fixture start, as NAME=VALUE entries.
std::vector<std::string> exported(const std::string& lines) {
  // Lines that do not start with "export " are skipped. For example, export A='b c' becomes A=b c:
  // the seven characters of the prefix go, then every single quote, so values must not contain
  // quotes of their own.
  std::vector<std::string> result;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("export ", 0) == 0) {
      std::string entry = line.substr(7);
      std::erase(entry, '\'');
      result.push_back(entry);
    }
  }
  return result;
}

TEST(WaylandConnectionTest, ACompositorThatGoesAwayLeavesTheProgramReadingQuietly) {
  // The process id gives each run a compositor folder of its own, so stopping this sway leaves
  // other tests' compositors alone.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tuvane-lost-sway-" + std::to_string(getpid()));
  const std::string script = std::string(SUPPORT_DIR) + "/sway.sh";
  ChildProcess start({script, "start", dir.string()});
  start.closeInput();
  const std::vector<std::string> environment = exported(start.readToEnd(seconds(60)));
  ASSERT_EQ(start.wait(seconds(60)), 0) << "sway did not start";

  // The user prefix and run folder come from the lines this sway printed, not from getenv, because
  // the variables of the test process would describe another fixture.
  std::vector<std::string> runAs;
  std::filesystem::path runDir;
  for (const std::string& entry : environment) {
    if (entry.rfind("TUVANE_RUN_AS=", 0) == 0) {
      // 14 is the length of "TUVANE_RUN_AS=". The rest is split at whitespace into separate
      // arguments, which must stand ahead of the program added below.
      std::istringstream words(entry.substr(14));
      for (std::string word; words >> word;) {
        runAs.push_back(word);
      }
    } else if (entry.rfind("TUVANE_RUN_DIR=", 0) == 0) {
      runDir = entry.substr(15);
    }
  }
  runAs.push_back(stagedIn(runDir, TUVANE_INPUT));
  std::vector<std::string> injectorEnvironment = environment;
  injectorEnvironment.emplace_back("DISPLAY");
  ChildProcess injector(runAs, {.environment = injectorEnvironment});
  // This batch goes out while the compositor is still up, so that the connection is in use when it
  // is lost.
  injector.write(kEveryCommand);
  // Give the injector time to connect and handle the first commands.
  std::this_thread::sleep_for(milliseconds(1500));
  ChildProcess stop({script, "stop", dir.string()});
  stop.closeInput();
  stop.readToEnd(seconds(30));
  EXPECT_EQ(stop.wait(seconds(30)), 0);
  // Another 160 commands arrive after the compositor has stopped; the injector must read them all
  // without output and still exit with 0.
  for (int i = 0; i < 20; ++i) {
    injector.write(kEveryCommand);
  }
  injector.closeInput();
  const std::string output = injector.readToEnd(seconds(60));
  EXPECT_EQ(injector.wait(seconds(60)), 0);
  EXPECT_EQ(output, "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace e2e
