// The shipped entry as a real process over the recording service: what the
// host sees (nothing on standard output or standard error, status 0 at the end
// of input) and what the OS would receive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> log;
  double seconds = 0;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RecordingProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tuvane-input-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the program with `input` as its standard input, in an environment
  // that holds only the recording's path.
  Outcome run(const std::string& input) {
    using std::chrono::minutes;
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    support::ChildProcess program(
        {RECORDING_INPUT_PROGRAM},
        {.environment = {"TUVANE_INPUT_RECORDING=" + (dir / "log").string()},
         .inheritEnvironment = false,
         .separateErrors = true});
    program.write(input);
    program.closeInput();
    outcome.out = program.readToEnd(minutes(4));
    outcome.err = program.readErrors(minutes(4));
    outcome.status = program.wait(minutes(4)).value_or(-1);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.log = linesOf(slurp(dir / "log"));
    return outcome;
  }

  fs::path dir;
};

TEST_F(RecordingProgram, HandlesCommandsSilentlyAndExitsZeroAtTheEndOfInput) {
  const Outcome outcome =
      run("garbage\n\n[]\n{\"t\":\"click\"}\n{\"t\":\"mouseDown\",\"x\":0.5,\"y\":0.5}\r\n"
          "\xFF\xFE\n{\"t\":\"keyDown\",\"key\":\"nope\",\"mods\":[\"meta\"]}\n"
          "{\"t\":\"mouseUp\",\"x\":0.5,\"y\":0.5}");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, IsEmpty());
  EXPECT_THAT(outcome.err, IsEmpty());
  EXPECT_THAT(outcome.log,
              ElementsAre("source 1 -> s1", "bounds", "mouse 1 (720,450) button 0 from s1 -> e1",
                          "clicks e1 1", "flags e1 0x0", "post e1", "release e1", "bounds",
                          "mouse 2 (720,450) button 0 from s1 -> e2", "clicks e2 1", "flags e2 0x0",
                          "post e2", "release e2"));
}

TEST_F(RecordingProgram, ExitsZeroOnEmptyInput) {
  const Outcome outcome = run("");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, IsEmpty());
  EXPECT_THAT(outcome.err, IsEmpty());
  EXPECT_THAT(outcome.log, ElementsAre("source 1 -> s1"));
}

// A 100 MB text line is read, parsed and cut to its first 5000 characters in
// time linear in its length; the bound is generous, not a benchmark.
TEST_F(RecordingProgram, HandlesAHundredMegabyteLine) {
  std::string line = R"({"t":"text","text":")";
  line.append(100'000'000, 'w');
  line += "\"}\n{\"t\":\"wheel\",\"dy\":1}\n";
  const Outcome outcome = run(line);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, IsEmpty());
  EXPECT_THAT(outcome.err, IsEmpty());
  // 5000 characters are 250 chunks of 20 units, each a key-down and a key-up
  // of four calls, then the wheel's three.
  ASSERT_EQ(outcome.log.size(), 1U + 250 * 8 + 3);
  EXPECT_EQ(outcome.log.back(), "release e501");
  EXPECT_LT(outcome.seconds, 60.0);
  std::printf("100 MB line handled in %.2f s\n", outcome.seconds);
}

}  // namespace
