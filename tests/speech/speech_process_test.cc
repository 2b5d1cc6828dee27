// tuvane-speech-scripted as the host runs it: a child process with pipes on
// its three standard streams, real time and the real main queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string arrow = "\xE2\x86\x92";

// A script file of the scripted platform, removed when the run is over.
struct ScriptFile {
  // mkstemp replaces the X characters in the array with a unique ending, so runs side by side do
  // not share a file; the array must be writable for that. The temporary stream closes at the end
  // of its statement, which puts the script on disk before a child can read it.
  explicit ScriptFile(const std::string& script) {
    char name[] = "/tmp/speech-script-XXXXXX";
    const int fd = mkstemp(name);
    std::ofstream(name) << script;
    ::close(fd);
    path = name;
  }
  ~ScriptFile() { ::unlink(path.c_str()); }
  // A copy would remove the same file a second time, and too early for the object still using it.
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  std::string path;
};

// The program's path goes first, as argv[0], and the test's arguments follow.
std::vector<std::string> command(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {SCRIPTED_SPEECH_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// One run of the program with a script of its own, standard error apart.
class Child {
 public:
  // The parameter hides the member of the same name, so this-> is needed to reach the file and its
  // path. Members are built in the order they are declared, so the file exists before the process
  // starts and is told where to find it.
  Child(const std::string& script, const std::vector<std::string>& args)
      : script(script),
        process(command(args), {.environment = {"TUVANE_SPEECH_SCRIPT=" + this->script.path},
                                .separateErrors = true}) {}

  // A failed ASSERT in a helper returns from the helper only; the test itself goes on and is
  // marked as failed.
  void writeStdin(const std::string& text) { ASSERT_TRUE(process.write(text)); }
  void closeStdin() { process.closeInput(); }
  std::optional<std::string> readLine(milliseconds within) { return process.readLine(within); }
  std::optional<int> waitExit(milliseconds within) { return process.wait(within); }
  bool running() { return process.running(); }
  // Everything left on standard output, and all of standard error, after exit.
  std::string restOfOutput() { return process.readToEnd(milliseconds(2000)); }
  std::string errorOutput() { return process.readErrors(milliseconds(2000)); }

 private:
  ScriptFile script;  // outlives the process, which is killed first
  support::ChildProcess process;
};

// Ends with a line feed so that tests can append further script lines directly.
const char* const grantedEnglish =
    "speech 3\n"
    "microphone yes\n"
    "current en-US\n"
    "locale en-US en on-device\n";

// Finding the process still running after a line has been read proves that the line was flushed at
// once and not just when the program ended. The partial result arrives without any input, while
// the final one has to wait for the line on standard input. The last two checks rule out extra
// output on either stream.
TEST(SpeechProcess, ReadyLineReachesThePipeWhileTheProcessRuns) {
  Child child(std::string(grantedEnglish) +
                  "result task 0.1 partial hello\n"
                  "result end 0.2 final Hello, world.\n",
              {"en-US"});
  EXPECT_EQ(child.readLine(milliseconds(5000)), R"({"ready":true,"locale":"en-US"})");
  EXPECT_TRUE(child.running());
  EXPECT_EQ(child.readLine(milliseconds(5000)), R"({"text":"hello","final":false})");
  EXPECT_TRUE(child.running());

  child.writeStdin("stop\n");
  EXPECT_EQ(child.readLine(milliseconds(5000)), R"({"text":"Hello, world.","final":true})");
  EXPECT_EQ(child.waitExit(milliseconds(5000)), 0);
  EXPECT_EQ(child.restOfOutput(), "");
  EXPECT_EQ(child.errorOutput(), "");
}

// The script holds no result, so after the stop nothing arrives and the program ends the wait
// itself with an empty final text. The upper bound of 3000 ms shows that the wait does not run
// much longer than it should. With no argument given, the locale comes from the script's current
// line.
TEST(SpeechProcess, StandardInputAtEndOfFileWaitsTheRealGrace) {
  Child child(grantedEnglish, {});
  child.closeStdin();
  EXPECT_EQ(child.readLine(milliseconds(5000)), R"({"ready":true,"locale":"en-US"})");
  const Clock::time_point ready = Clock::now();
  EXPECT_EQ(child.readLine(milliseconds(6000)), R"({"text":"","final":true})");
  const auto grace = Clock::now() - ready;
  EXPECT_EQ(child.waitExit(milliseconds(5000)), 0);
  EXPECT_GE(grace, milliseconds(1900));  // the ready line left a moment after stop began
  EXPECT_LT(grace, milliseconds(3000));
  EXPECT_EQ(child.errorOutput(), "");
}

// The permission answer takes 300 ms, so the line is already waiting in the pipe when listening
// begins. An empty line is enough to stop. The limit of 1500 ms lies below the 1900 ms that the
// grace takes at least, so the final line must come from the scripted result and not from the
// grace running out.
TEST(SpeechProcess, LineWrittenBeforeReadyIsNotLost) {
  // Slow permission answers keep start-up busy while the line is written.
  Child child(std::string(grantedEnglish) +
                  "answer-delay 0.3\n"
                  "result end 0.1 final Early stop.\n",
              {});
  child.writeStdin("\n");
  EXPECT_EQ(child.readLine(milliseconds(5000)), R"({"ready":true,"locale":"en-US"})");
  EXPECT_EQ(child.readLine(milliseconds(1500)), R"({"text":"Early stop.","final":true})");
  EXPECT_EQ(child.waitExit(milliseconds(5000)), 0);
  EXPECT_EQ(child.errorOutput(), "");
}

// A script and arguments that make start-up fail, with the complete standard output expected from
// that run.
struct FailureCase {
  const char* name;
  std::string script;
  std::vector<std::string> args;
  std::string output;
  friend std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }
};

class SpeechProcessFailure : public testing::TestWithParam<FailureCase> {};

// Standard input stays open: a failure must end the process without it.
TEST_P(SpeechProcessFailure, OneErrorLineAndStatusOne) {
  // Waiting for the exit comes first; the pipe keeps what was written, so the output can still be
  // read afterwards. Comparing all of it shows that no ready line came before the error.
  Child child(GetParam().script, GetParam().args);
  EXPECT_EQ(child.waitExit(milliseconds(5000)), 1);
  EXPECT_EQ(child.restOfOutput(), GetParam().output);
  EXPECT_EQ(child.errorOutput(), "");
}

// The row unavailable has en-US ready on the device, yet sv-SE fails: the choice does not cross
// over to another language. Its second argument shows that only the first one counts. In
// engineWontStart the system's message passes through the JSON encoder, so /dev/dsp appears with
// each solidus escaped.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, SpeechProcessFailure,
    testing::Values(
        FailureCase{"speechDenied",
                    "speech 1\nlocale en-US en on-device\n",
                    {},
                    "{\"error\":\"Speech recognition is off for Tuvane: turn it on in System "
                    "Settings " +
                        arrow + " Privacy & Security " + arrow +
                        " Speech Recognition\",\"code\":\"denied\"}\n"},
        FailureCase{"microphoneRefused",
                    "speech 3\nmicrophone no\nlocale en-US en on-device\n",
                    {},
                    "{\"error\":\"Tuvane can't use the microphone: turn it on in System "
                    "Settings " +
                        arrow + " Privacy & Security " + arrow +
                        " Microphone\",\"code\":\"denied\"}\n"},
        FailureCase{"unavailable",
                    std::string(grantedEnglish) + "locale sv-SE sv server\n",
                    {"sv-SE", "ignored"},
                    "{\"error\":\"sv-SE can't be recognised on this Mac without sending audio "
                    "away. Add it in System Settings " +
                        arrow + " Keyboard " + arrow +
                        " Dictation (Languages), then try again.\",\"code\":\"unavailable\"}\n"},
        FailureCase{"noMicrophone",
                    std::string(grantedEnglish) + "channels 0\n",
                    {},
                    "{\"error\":\"No microphone found\",\"code\":\"no-mic\"}\n"},
        FailureCase{"engineWontStart",
                    std::string(grantedEnglish) + "start-error Input device /dev/dsp is busy\n",
                    {},
                    "{\"error\":\"The microphone couldn't start: Input device \\/dev\\/dsp is "
                    "busy\",\"code\":\"failed\"}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
