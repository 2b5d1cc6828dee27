// tuvane-speech-scripted as the host runs it: a child process with pipes on
// its three standard streams, real time and the real main queue.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string arrow = "\xE2\x86\x92";

// One run of the program with a script of its own.
class Child {
 public:
  Child(const std::string& script, const std::vector<std::string>& args) {
    char path[] = "/tmp/speech-script-XXXXXX";
    const int fd = mkstemp(path);
    scriptPath = path;
    std::ofstream(scriptPath) << script;
    ::close(fd);
    spawn(args);
  }
  ~Child() {
    if (!exited) {
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    closeStdin();
    ::close(out);
    ::close(err);
    ::unlink(scriptPath.c_str());
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void writeStdin(const std::string& text) const {
    ASSERT_EQ(::write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeStdin() {
    if (in >= 0) {
      ::close(in);
      in = -1;
    }
  }

  // The next line of standard output (without its line feed), or none when
  // none is complete within the time.
  std::optional<std::string> readLine(milliseconds within) {
    const Clock::time_point deadline = Clock::now() + within;
    for (;;) {
      const std::size_t end = pending.find('\n');
      if (end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
      }
      if (!readSome(out, pending, deadline)) {
        return std::nullopt;
      }
    }
  }

  // Waits for the exit; the status, or none when it does not come in time.
  std::optional<int> waitExit(milliseconds within) {
    const Clock::time_point deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(2000);
    }
    return std::nullopt;
  }

  [[nodiscard]] bool running() const {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }

  // Everything left on standard output, and all of standard error, after exit.
  std::string restOfOutput() { return pending + drain(out); }
  std::string errorOutput() { return drain(err); }

 private:
  void spawn(const std::vector<std::string>& args) {
    std::array<int, 2> inPipe{};
    std::array<int, 2> outPipe{};
    std::array<int, 2> errPipe{};
    ASSERT_EQ(::pipe(inPipe.data()), 0);
    ASSERT_EQ(::pipe(outPipe.data()), 0);
    ASSERT_EQ(::pipe(errPipe.data()), 0);
    std::vector<std::string> env = {"TUVANE_SPEECH_SCRIPT=" + scriptPath};
    for (char** e = environ; *e != nullptr; ++e) {
      env.emplace_back(*e);
    }
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& e : env) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {SCRIPTED_SPEECH_PROGRAM};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argStrings.size() + 1);
    for (std::string& a : argStrings) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(inPipe[0], 0);
      ::dup2(outPipe[1], 1);
      ::dup2(errPipe[1], 2);
      for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
        ::close(fd);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    in = inPipe[1];
    out = outPipe[0];
    err = errPipe[0];
    (void)::signal(SIGPIPE, SIG_IGN);
  }

  static bool readSome(int fd, std::string& into, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
      return false;
    }
    std::array<char, 4096> chunk{};
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got <= 0) {
      return false;
    }
    into.append(chunk.data(), static_cast<std::size_t>(got));
    return true;
  }

  static std::string drain(int fd) {
    std::string all;
    while (readSome(fd, all, Clock::now() + milliseconds(2000))) {
    }
    return all;
  }

  std::string scriptPath;
  std::string pending;  // read from standard output, not yet returned as a line
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
  bool exited = false;
};

const char* const grantedEnglish =
    "speech 3\n"
    "microphone yes\n"
    "current en-US\n"
    "locale en-US en on-device\n";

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
  Child child(GetParam().script, GetParam().args);
  EXPECT_EQ(child.waitExit(milliseconds(5000)), 1);
  EXPECT_EQ(child.restOfOutput(), GetParam().output);
  EXPECT_EQ(child.errorOutput(), "");
}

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
