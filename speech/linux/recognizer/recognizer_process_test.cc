// Recognizer processes with the scripted engine: loading, passing over the
// candidates that fail, the server and its network lockdown, the messages of
// a dictation.
#include "speech/linux/recognizer/recognizer_process.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "speech/linux/recognizer/child_processes.h"
#include "speech/linux/recognizer/network_lockdown.h"
#include "speech/linux/recognizer/recognizer_wire.h"
#include "speech/linux/recognizer/scripted_decoding.h"

namespace speech::linux_backend {
namespace {
namespace fs = std::filesystem;

const DecodingEngineRow engines[] = {{scriptedEngineId, loadScriptedDecoding}};

// Scripts in a scratch folder, each a model of the scripted engine.
class ScriptedModels : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "recognizer-process-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    startRecognizerServer(engines);
  }
  void TearDown() override { fs::remove_all(root_); }

  ModelReference script(const std::string& lines) {
    const fs::path file = root_ / ("script" + std::to_string(scripts_++));
    std::ofstream(file) << lines;
    return {scriptedEngineId, {file}, "en-US"};
  }

  fs::path root_;
  int scripts_ = 0;
};

std::variant<double, NotLoaded> load(const ModelReference& model) {
  auto connection = RecognizerConnection::start(model, {});
  if (!connection) return NotLoaded{"no recognizer process"};
  return connection->waitUntilLoaded();
}

// Every way a model fails to load stays in its own process: this test
// process lives on to see the next.
TEST_F(ScriptedModels, EachLoadTellsItsRateOrWhyNot) {
  const struct {
    const char* name;
    ModelReference model;
    std::variant<double, NotLoaded> expected;
  } cases[] = {
      {"loads", script("rate 22050\n"), 22050.0},
      {"refused", script("load fail the script is damaged\n"),
       NotLoaded{"Scripted: the script is damaged"}},
      {"crashes", script("load crash\n"), NotLoaded{""}},
      {"exits", script("load exit\n"), NotLoaded{""}},
      {"of no engine here",
       {"nobody", {}, "en-US"},
       NotLoaded{"This program has no speech engine \"nobody\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load(c.model);
    ASSERT_EQ(loaded.index(), c.expected.index());
    if (const double* rate = std::get_if<double>(&c.expected)) {
      EXPECT_DOUBLE_EQ(std::get<double>(loaded), *rate);
    } else {
      EXPECT_EQ(std::get<NotLoaded>(loaded).reason, std::get<NotLoaded>(c.expected).reason);
    }
  }
}

TEST_F(ScriptedModels, TheFirstCandidateThatLoadsDecodes) {
  const PlatformError noneLoads{"Scripted: no model loads"};
  auto loaded = loadFirstSoundModel(
      {script("load crash\n"), script("load fail no\n"), script("rate 8000\n"), script("")}, {},
      noneLoads);
  ASSERT_TRUE(std::holds_alternative<LoadedRecognizer>(loaded));
  EXPECT_DOUBLE_EQ(std::get<LoadedRecognizer>(loaded).sampleRate, 8000.0);

  auto none = loadFirstSoundModel({script("load crash\n"), script("load exit\n")}, {}, noneLoads);
  ASSERT_TRUE(std::holds_alternative<PlatformError>(none));
  EXPECT_EQ(std::get<PlatformError>(none).localizedDescription, noneLoads.localizedDescription);
}

// Recognizers come from the server, which this process forked while it had
// one thread, and each one is locked out of the network before it loads.
TEST_F(ScriptedModels, TheServerForksLockedDownRecognizers) {
  const std::vector<pid_t> server = childrenOf(getpid());
  ASSERT_EQ(server.size(), 1U);
  startRecognizerServer(engines);  // a second call keeps the one server
  EXPECT_EQ(childrenOf(getpid()), server);
  EXPECT_FALSE(std::holds_alternative<double>(load(script("load crash\n"))));
  EXPECT_FALSE(std::holds_alternative<double>(load(script("load exit\n"))));
  auto connection = RecognizerConnection::start(script("probe network\n"), {});
  ASSERT_TRUE(connection);
  ASSERT_TRUE(std::holds_alternative<double>(connection->waitUntilLoaded()));
  EXPECT_EQ(childrenOf(getpid()), server);  // the server forked the recognizers, not this process
  const std::vector<pid_t> recognizers = settledChildren(server.front(), 1);
  ASSERT_EQ(recognizers.size(), 1U);                            // the failed ones are gone, reaped
  EXPECT_EQ(statusField(recognizers.front(), "Seccomp"), "2");  // a filter is in force
  EXPECT_EQ(statusField(recognizers.front(), "NoNewPrivs"), "1");
}

// Samples the scripted engine hears as one word per burst: `words` bursts of
// a tenth of a second, each followed by as much quiet, then `pause` seconds
// of quiet.
std::vector<std::int16_t> spoken(int words, double pause, double rate = 16000) {
  std::vector<std::int16_t> samples;
  const auto tenth = static_cast<std::size_t>(rate / 10);
  for (int word = 0; word < words; ++word) {
    samples.insert(samples.end(), tenth, 16000);
    samples.insert(samples.end(), tenth, 0);
  }
  samples.insert(samples.end(), static_cast<std::size_t>(rate * pause), 0);
  return samples;
}

// What the recognizer process sends for a dictation, message by message.
std::vector<std::string> dictate(const ModelReference& model, TextStyle style,
                                 const std::vector<std::int16_t>& samples) {
  auto connection = RecognizerConnection::start(model, style);
  if (!connection || !std::holds_alternative<double>(connection->waitUntilLoaded())) return {};
  (void)wire::sendAudio(connection->socket(), samples);
  (void)wire::send(connection->socket(), wire::Kind::end);
  std::vector<std::string> messages;
  while (auto message = wire::receive(connection->socket())) {
    messages.push_back(std::string(1, static_cast<char>(message->kind)) + message->payload);
    if (message->kind == wire::Kind::finished) break;
  }
  return messages;
}

// The engine's text goes out as it wrote it, in its style: hypotheses as
// they change, each utterance once, the last one at the end of the audio.
TEST_F(ScriptedModels, ADictationSendsTheEnginesTextThenFinished) {
  const std::string words = "word go\nword forward\nword ten\n";
  std::vector<std::int16_t> samples = spoken(2, 0.5);
  const std::vector<std::int16_t> last = spoken(1, 0);
  samples.insert(samples.end(), last.begin(), last.end());
  // One audio message of 4096 samples holds two of the words.
  EXPECT_EQ(dictate(script(words), {true}, samples),
            (std::vector<std::string>{"HGo forward", "UGo forward.", "HTen", "UTen.", "F"}));
  EXPECT_EQ(dictate(script(words), {false}, samples),
            (std::vector<std::string>{"Hgo forward", "Ugo forward", "Hten", "Uten", "F"}));
}

TEST_F(ScriptedModels, ARecognizerThatCrashesMidDictationEndsItsConnection) {
  EXPECT_EQ(dictate(script("word go\nword on\ncrash at end\n"), {true}, spoken(2, 0.1)),
            (std::vector<std::string>{"HGo on"}));
}

// What the filter that every recognizer runs under lets through, tried in a
// child so that this test process stays free.
TEST(NetworkLockdown, OnlyLocalSocketsOpen) {
  const struct {
    const char* name;
    int family;
    int type;
    bool opens;
  } cases[] = {
      {"IPv4 stream", AF_INET, SOCK_STREAM, false},
      {"IPv4 datagram", AF_INET, SOCK_DGRAM, false},
      {"IPv6 stream", AF_INET6, SOCK_STREAM, false},
      {"netlink", AF_NETLINK, SOCK_RAW, false},
      {"packet", AF_PACKET, SOCK_RAW, false},
      {"local stream", AF_UNIX, SOCK_STREAM, true},
      {"local packets", AF_UNIX, SOCK_SEQPACKET, true},
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!lockDownNetwork()) _exit(100);
    int index = 0;
    for (const auto& c : cases) {
      const int fd = socket(c.family, c.type, 0);
      if ((fd >= 0) != c.opens || (fd < 0 && errno != EACCES)) _exit(1 + index);
      if (fd >= 0) (void)close(fd);
      ++index;
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  ASSERT_NE(code, 100) << "the filter could not be installed";
  EXPECT_EQ(code, 0) << "wrong answer for " << cases[code == 0 ? 0 : code - 1].name;
}

}  // namespace
}  // namespace speech::linux_backend
