// Vetting model copies in a child, with Debian's real English model and
// copies of it damaged the ways PocketSphinx does not survive.
#include "speech/linux/sphinx_vetting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace speech::linux_backend {
namespace {
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SphinxVetting : public testing::Test {
 protected:
  void SetUp() override {
    auto models = findSphinxModels({"/usr/share"});
    auto english = modelForIdentifier(models, "en-US");
    ASSERT_TRUE(english) << "pocketsphinx-en-us is missing: run scripts/setup.sh";
    system_ = *english;
    std::string pattern = (fs::temp_directory_path() / "sphinx-vetting-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A copy of the system model whose acoustic-model file `name` holds only
  // its first half; the other files are links to the system's.
  SphinxModel halved(const std::string& name) {
    fs::path acoustic = root_ / (name + std::to_string(copies_++));
    fs::create_directories(acoustic);
    for (const auto& entry : fs::directory_iterator(system_.acousticModel)) {
      if (entry.path().filename() != name) {
        fs::create_symlink(entry.path(), acoustic / entry.path().filename());
      }
    }
    const std::string bytes = readFile(system_.acousticModel / name);
    std::ofstream(acoustic / name, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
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

// Half an mdef crashes ps_init (SIGSEGV); half a means file makes it exit(1).
// Either would take this test process with it, were it loaded here.
TEST_F(SphinxVetting, ADamagedCopyFailsInTheChildAndThisProcessLivesOn) {
  for (const char* name : {"mdef", "means"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(modelLoadsInChild(halved(name)));
    auto loaded = loadFirstSoundModel({halved(std::string(name))});
    ASSERT_TRUE(std::holds_alternative<PlatformError>(loaded));
    EXPECT_EQ(std::get<PlatformError>(loaded).localizedDescription,
              "PocketSphinx: no installed model for en-US loads");
  }
}

// Dictionaries that load but leave the language model's words unspoken: each
// decoder would recognise next to nothing, so the copy is passed over. One
// line of random bytes with a real phone was enough to pass before.
TEST_F(SphinxVetting, ADictionaryThatPronouncesFewOfTheWordsFails) {
  const struct {
    const char* name;
    std::string words;
    bool loads;
  } cases[] = {
      {"one made-up word", "qqqzzz G\n", false},
      {"fillers only", "<sil> SIL\n", false},
      {"the first 1% of the system's", systemDictionary(0.01), false},
      {"the first 90% of the system's", systemDictionary(0.9), true},
  };
  for (const auto& dictionary : cases) {
    SCOPED_TRACE(dictionary.name);
    EXPECT_EQ(modelLoadsInChild(withDictionary(dictionary.words)), dictionary.loads);
  }
}

TEST_F(SphinxVetting, TheFirstCopyThatLoadsIsUsed) {
  EXPECT_TRUE(modelLoadsInChild(system_));
  auto loaded = loadFirstSoundModel({halved("mdef"), system_});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SphinxDecoder>>(loaded));
  EXPECT_DOUBLE_EQ(std::get<std::unique_ptr<SphinxDecoder>>(loaded)->sampleRate(), 16000.0);
}

// The same answers through the vetting server, which this process forks
// while it has one thread (an earlier test in this process may have done so
// already); after it, vetting goes through the server.
TEST_F(SphinxVetting, TheVettingServerGivesTheSameAnswers) {
  // The main thread's children, as the kernel lists them.
  auto children = [] {
    const std::string self = std::to_string(getpid());
    return readFile("/proc/" + self + "/task/" + self + "/children");
  };
  startModelVetting();
  const std::string server = children();
  EXPECT_NE(server, "");
  startModelVetting();  // a second call keeps the one server
  EXPECT_EQ(children(), server);
  EXPECT_FALSE(modelLoadsInChild(halved("mdef")));
  EXPECT_FALSE(modelLoadsInChild(halved("means")));
  EXPECT_TRUE(modelLoadsInChild(system_));
  auto loaded = loadFirstSoundModel({halved("means"), system_});
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SphinxDecoder>>(loaded));
  EXPECT_EQ(children(), server);  // the server forked the children, not this process
}

}  // namespace
}  // namespace speech::linux_backend
