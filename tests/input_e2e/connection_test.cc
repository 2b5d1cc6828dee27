// tuvane-input without a display server, and with one that goes away under
// it: silent, reads to the end of its input, exits 0. Run once per display
// server; each test reaches for (or starts) its own server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "display_session.h"
#include "tests/support/child_process.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using support::ChildProcess;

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

class ConnectionTest : public ::testing::TestWithParam<const DisplayServer*> {};

TEST_P(ConnectionTest, WithoutAServerNothingIsPostedOrWritten) {
  std::string input;
  for (int i = 0; i < 100; ++i) {
    input += kEveryCommand;
  }
  for (const auto& environment : GetParam()->unreachable) {
    const InjectorRun run = runToEnd({TUVANE_INPUT}, input, environment, seconds(30));
    EXPECT_EQ(run.output, "") << environment[0];
    EXPECT_EQ(run.exitStatus, 0) << environment[0];
  }
}

// The exported lines of a fixture start, as NAME=VALUE entries.
std::vector<std::string> exported(const std::string& lines) {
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

// A private server of the fixture layer that the test itself starts and
// stops.
class PrivateServer {
 public:
  explicit PrivateServer(const std::string& kind)
      : script_(std::string(SUPPORT_DIR) + "/" + kind + ".sh"),
        dir_(std::filesystem::temp_directory_path() /
             ("tuvane-lost-" + kind + "-" + std::to_string(getpid()))) {
    ChildProcess start({script_, "start", dir_.string()});
    start.closeInput();
    environment_ = exported(start.readToEnd(seconds(60)));
    started_ = start.wait(seconds(60)) == 0;
  }
  ~PrivateServer() { std::filesystem::remove_all(dir_); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  [[nodiscard]] bool started() const { return started_; }
  const std::vector<std::string>& environment() const { return environment_; }
  // The injector's command line: as the server's user where the fixture
  // names one ($TUVANE_RUN_AS), from a folder that user can read.
  std::vector<std::string> injector() const {
    std::vector<std::string> argv;
    std::filesystem::path runDir;
    for (const std::string& entry : environment_) {
      if (entry.rfind("TUVANE_RUN_AS=", 0) == 0) {
        std::istringstream words(entry.substr(14));
        for (std::string word; words >> word;) {
          argv.push_back(word);
        }
      } else if (entry.rfind("TUVANE_RUN_DIR=", 0) == 0) {
        runDir = entry.substr(15);
      }
    }
    argv.push_back(runDir.empty() ? std::string(TUVANE_INPUT) : stagedIn(runDir, TUVANE_INPUT));
    return argv;
  }
  int stop() {
    ChildProcess stop({script_, "stop", dir_.string()});
    stop.closeInput();
    stop.readToEnd(seconds(30));
    return stop.wait(seconds(30)).value_or(-1);
  }

 private:
  std::string script_;
  std::filesystem::path dir_;
  std::vector<std::string> environment_;
  bool started_ = false;
};

TEST_P(ConnectionTest, AServerThatGoesAwayLeavesTheProgramReadingQuietly) {
  PrivateServer server(GetParam()->fixture);
  ASSERT_TRUE(server.started()) << GetParam()->fixture << " did not start";
  std::vector<std::string> environment = server.environment();
  environment.push_back(GetParam()->otherServer);
  ChildProcess injector(server.injector(), {.environment = environment});
  injector.write(kEveryCommand);
  // Give the injector time to connect and handle the first commands.
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(server.stop(), 0);
  for (int i = 0; i < 20; ++i) {
    injector.write(kEveryCommand);
  }
  injector.closeInput();
  const std::string output = injector.readToEnd(seconds(60));
  EXPECT_EQ(injector.wait(seconds(60)), 0);
  EXPECT_EQ(output, "");
}

INSTANTIATE_TEST_SUITE_P(Servers, ConnectionTest, ::testing::ValuesIn(displayServers()),
                         [](const auto& info) { return info.param->name; });

}  // namespace
}  // namespace e2e
