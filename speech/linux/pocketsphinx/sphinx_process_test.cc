// Recognizer processes with Debian's real English model and copies of it
// damaged the ways PocketSphinx does not survive.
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

#include "speech/audio_request.h"
#include "speech/linux/pocketsphinx/pocketsphinx_recognizer.h"
#include "speech/linux/pocketsphinx/sphinx_decoding.h"
#include "speech/linux/pocketsphinx/sphinx_models.h"
#include "speech/linux/recognizer/child_processes.h"
#include "speech/linux/recognizer/pumped_queue.h"
#include "speech/linux/recognizer/recognizer_process.h"

namespace speech::linux_backend {
namespace {
namespace fs = std::filesystem;

// Whether the model loads in a recognizer process of its own, or why not.
std::variant<double, NotLoaded> load(const SphinxModel& model) {
  auto connection = RecognizerConnection::start(referenceTo(model), {});
  if (!connection) return NotLoaded{"no recognizer process"};
  return connection->waitUntilLoaded();
}

bool loads(const SphinxModel& model) { return std::holds_alternative<double>(load(model)); }

const DecodingEngineRow engines[] = {{sphinxEngineId, loadSphinxDecoding}};

class RecognizerProcess : public testing::Test {
 protected:
  void SetUp() override {
    auto models = findSphinxModels({"/usr/share"});
    auto english = modelForIdentifier(models, "en-US");
    ASSERT_TRUE(english) << "pocketsphinx-en-us is missing: run scripts/setup.sh";
    system_ = *english;
    std::string pattern = (fs::temp_directory_path() / "recognizer-process-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A copy of the system model whose acoustic-model file `name` is cut
  // short; the other files are links to the system's. A means file keeps its
  // first half, which makes the decoder exit(1). An mdef keeps its first
  // 4 KiB, which crashes ps_init every time: with half of it the decoder
  // sometimes loads and then hangs in its search, sometimes crashes.
  SphinxModel cutShort(const std::string& name) {
    fs::path acoustic = root_ / (name + std::to_string(copies_++));
    fs::create_directories(acoustic);
    for (const auto& entry : fs::directory_iterator(system_.acousticModel)) {
      if (entry.path().filename() != name) {
        fs::create_symlink(entry.path(), acoustic / entry.path().filename());
      }
    }
    const std::string bytes = readFile(system_.acousticModel / name);
    const std::size_t kept = name == "mdef" ? 4096 : bytes.size() / 2;
    std::ofstream(acoustic / name, std::ios::binary) << bytes.substr(0, kept);
    SphinxModel copy = system_;
    copy.acousticModel = acoustic;
    return copy;
  }

  // A copy of the system model with `words` as its dictionary.
  SphinxModel withDictionary(const std::string& words) {
    fs::path dictionary = root_ / ("dict" + std::to_string(copies_++));
    std::ofstream(dictionary, std::ios::binary) << words;
    SphinxModel copy = system_;
    copy.dictionary = dictionary;
    return copy;
  }

  // The first `share` of the system dictionary's bytes.
  std::string systemDictionary(double share) {
    const std::string bytes = readFile(system_.dictionary);
    return bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
  }

  SphinxModel system_;
  fs::path root_;
  int copies_ = 0;
};

// A cut mdef crashes ps_init (SIGSEGV); half a means file makes it exit(1).
// Either would take this test process with it, were it loaded here.
// The recognizer over such copies alone ends its task with the engine's
// own words.
TEST_F(RecognizerProcess, ADamagedCopyFailsInItsProcessAndThisProcessLivesOn) {
  startRecognizerServer(engines);
  for (const char* name : {"mdef", "means"}) {
    SCOPED_TRACE(name);
    auto failed = load(cutShort(name));
    ASSERT_TRUE(std::holds_alternative<NotLoaded>(failed));
    auto queue = std::make_shared<PumpedQueue>();
    auto recognizer = makeSphinxRecognizer({cutShort(name)}, queue);
    ASSERT_TRUE(recognizer);
    std::optional<PlatformError> error;
    auto task = recognizer->recognitionTask(
        std::make_shared<AudioRequest>(),
        [&](const auto& /*result*/, const auto& failure) { error = failure; });
    ASSERT_TRUE(queue->pumpUntil([&] { return error.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(error->localizedDescription, "PocketSphinx: no installed model for en-US loads");
  }
}

// Dictionaries that load but leave the language model's words unspoken: each
// decoder would recognise next to nothing, so the copy is passed over. One
// line of random bytes with a real phone was enough to pass before.
TEST_F(RecognizerProcess, ADictionaryThatPronouncesFewOfTheWordsFails) {
  const struct {
    const char* name;
    std::string words;
    bool loads;
    const char* reason;  // what the engine says it found, when it does not load
  } cases[] = {
      {"one made-up word", "qqqzzz G\n", false, "the dictionary pronounces too few"},
      {"fillers only", "<sil> SIL\n", false, "could not be loaded"},
      {"the first 1% of the system's", systemDictionary(0.01), false,
       "the dictionary pronounces too few"},
      {"the first 90% of the system's", systemDictionary(0.9), true, ""},
  };
  startRecognizerServer(engines);
  for (const auto& dictionary : cases) {
    SCOPED_TRACE(dictionary.name);
    auto loaded = load(withDictionary(dictionary.words));
    ASSERT_EQ(std::holds_alternative<double>(loaded), dictionary.loads);
    if (!dictionary.loads) {
      const std::string& reason = std::get<NotLoaded>(loaded).reason;
      EXPECT_EQ(reason.rfind("PocketSphinx: ", 0), 0U) << reason;
      EXPECT_NE(reason.find(dictionary.reason), std::string::npos) << reason;
    }
  }
}

TEST_F(RecognizerProcess, TheFirstCopyThatLoadsIsUsed) {
  startRecognizerServer(engines);
  auto loaded = loadFirstSoundModel({referenceTo(cutShort("mdef")), referenceTo(system_)}, {},
                                    PlatformError{"none loads"});
  ASSERT_TRUE(std::holds_alternative<LoadedRecognizer>(loaded));
  EXPECT_DOUBLE_EQ(std::get<LoadedRecognizer>(loaded).sampleRate, 16000.0);
}

// The same answers through the server, which this process forks while it
// has one thread (an earlier test in this process may have done so already);
// after it, recognizers come from the server, and each one is locked out of
// the network.
TEST_F(RecognizerProcess, TheServerForksLockedDownRecognizers) {
  startRecognizerServer(engines);
  const std::vector<pid_t> server = childrenOf(getpid());
  ASSERT_EQ(server.size(), 1U);
  startRecognizerServer(engines);  // a second call keeps the one server
  EXPECT_EQ(childrenOf(getpid()), server);
  EXPECT_FALSE(loads(cutShort("mdef")));
  EXPECT_FALSE(loads(cutShort("means")));
  auto loaded = loadFirstSoundModel({referenceTo(cutShort("means")), referenceTo(system_)}, {},
                                    PlatformError{"none loads"});
  ASSERT_TRUE(std::holds_alternative<LoadedRecognizer>(loaded));
  EXPECT_EQ(childrenOf(getpid()), server);  // the server forked the recognizers, not this process
  const std::vector<pid_t> recognizers = settledChildren(server.front(), 1);
  ASSERT_EQ(recognizers.size(), 1U);                            // the failed ones are gone, reaped
  EXPECT_EQ(statusField(recognizers.front(), "Seccomp"), "2");  // a filter is in force
  EXPECT_EQ(statusField(recognizers.front(), "NoNewPrivs"), "1");
}

}  // namespace
}  // namespace speech::linux_backend
