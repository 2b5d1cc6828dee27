// The store against model folders written here in a temporary folder, laid
// out as the standard hub client and a user lay them out.
#include "speech/models/model_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "speech/models/model_files.h"

namespace fs = std::filesystem;
using speech::models::checkModelFolder;
using speech::models::hubCacheFolder;
using speech::models::installedModels;
using speech::models::languagesOf;
using speech::models::Place;

namespace {

// The ids put zh (50260) before de (50261), so the expected order en, zh, de differs both from the
// order in this text and from the alphabet.
const char* const multilingual =
    R"({"is_multilingual": true, "lang_to_id": {"<|en|>": 50259, "<|de|>": 50261, "<|zh|>": 50260}})";
const char* const englishOnly = R"({"is_multilingual": false, "max_length": 448})";
const char* const revision = "169d4a4341b33bc18d8881c4b69c2e104e1cc0af";

// Creates missing parents and replaces old contents. The stream is a temporary, closed at the end
// of the statement, so the text is on disk when this returns.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A model's files with their contents.
std::map<std::string, std::string> modelFiles(const std::string& generation = multilingual) {
  // The smallest set that passes the check; cases below start from it and break one thing. The
  // weights need only be non-empty, so 64 bytes do.
  return {{"config.json", R"({"model_type": "whisper", "d_model": 384})"},
          {"generation_config.json", generation},
          {"vocab.json", R"({"!": 0})"},
          {"added_tokens.json", R"({"<|endoftext|>": 50257})"},
          {"model.safetensors", std::string(64, 'w')}};
}

// Gives each test its own empty root_ and the helpers that lay out a model as the hub client or a
// user would.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name contains a slash
    // ("ACompleteModelCountsAndNothingElseDoes/complete"), so root_ is then nested one level
    // deeper; create_directories makes both levels.
    root_ = fs::temp_directory_path() /
            ("tuvane-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same seed and test name may have left.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The standard client's layout: blobs named by hash, the snapshot's files
  // relative links to them, refs/main naming the snapshot.
  fs::path cacheModel(const fs::path& cache, const std::string& folderName,
                      const std::map<std::string, std::string>& files) {
    fs::path repository = cache / folderName;
    int blob = 0;
    for (const auto& [name, text] : files) {
      // Numbers follow the map's sorted names, so added_tokens.json is blob0 and config.json
      // blob1.
      std::string blobName = "blob" + std::to_string(blob++);
      write(repository / "blobs" / blobName, text);
      fs::create_directories(repository / "snapshots" / revision);
      // A relative target is resolved from the link's own folder: two levels up from
      // snapshots/REVISION is the repository folder, where blobs lies.
      fs::create_symlink(fs::path("../../blobs") / blobName,
                         repository / "snapshots" / revision / name);
    }
    write(repository / "refs" / "main", revision);
    return repository / "snapshots" / revision;
  }

  // The files are plain ones here, with no blobs, links or refs; name is "ORG/NAME" and so makes
  // two folder levels.
  fs::path userModel(const fs::path& data, const std::string& name,
                     const std::map<std::string, std::string>& files) {
    fs::path folder = data / "tuvane/models" / name;
    for (const auto& [file, text] : files) write(folder / file, text);
    return folder;
  }

  fs::path root_;
};

// One layout of a model in the hub cache, changed from a complete one.
struct CacheCase {
  // Used as the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Run after the complete model is written and before the store is read.
  std::function<void(const fs::path& snapshot, const fs::path& root)> change;
  // Whether the model must still be listed after the change.
  bool counts;
};

class CacheLayoutTest : public TempFolder, public ::testing::WithParamInterface<CacheCase> {};

// Starts from a layout that is known to count, so a case that is not listed fails because of its
// one change. The "complete" case proves that starting point.
TEST_P(CacheLayoutTest, ACompleteModelCountsAndNothingElseDoes) {
  fs::path cache = root_ / "hub";
  fs::path snapshot = cacheModel(cache, "models--openai--whisper-tiny", modelFiles());
  GetParam().change(snapshot, root_);
  auto models = speech::models::hubCacheModels(cache);
  if (!GetParam().counts) {
    // The streamed part is evaluated only when the expectation fails, so front() is never called
    // on an empty vector.
    EXPECT_TRUE(models.empty()) << models.front().folder;
    return;
  }
  ASSERT_EQ(models.size(), 1U);
  EXPECT_EQ(models[0].name, "openai/whisper-tiny");
  EXPECT_EQ(models[0].folder, snapshot);
  EXPECT_EQ(models[0].place, Place::hubCache);
  EXPECT_EQ(models[0].languages, (std::vector<std::string>{"en", "zh", "de"}));
  std::uint64_t expected = 0;
  // file_size follows the links, so this sums the blobs' sizes, not those of the links.
  for (const auto& entry : fs::directory_iterator(snapshot))
    expected += fs::file_size(entry.path());
  EXPECT_EQ(models[0].sizeBytes, expected);
}

// remove deletes the link and not its target, and create_symlink fails if the name is still taken,
// so the order matters.
void replaceLink(const fs::path& link, const fs::path& target) {
  fs::remove(link);
  fs::create_symlink(target, link);
}

const CacheCase cacheCases[] = {
    {"complete", [](const fs::path&, const fs::path&) {}, true},
    {"tokenizer_json_instead_of_added_tokens",
     [](const fs::path& s, const fs::path&) {
       // Renames the link alone; its blob keeps its name and contents.
       fs::rename(s / "added_tokens.json", s / "tokenizer.json");
     },
     true},
    {"missing_vocab", [](const fs::path& s, const fs::path&) { fs::remove(s / "vocab.json"); },
     false},
    {"no_tokenizer",
     [](const fs::path& s, const fs::path&) { fs::remove(s / "added_tokens.json"); }, false},
    {"empty_weights",
     [](const fs::path& s, const fs::path&) {
       // Opening with trunc and writing nothing leaves a blob of zero bytes, to which the link
       // still resolves.
       std::ofstream(fs::canonical(s / "model.safetensors"), std::ios::trunc);
     },
     false},
    {"broken_link",
     [](const fs::path& s, const fs::path&) { fs::remove(fs::canonical(s / "config.json")); },
     false},
    {"link_leaving_the_cache",
     [](const fs::path& s, const fs::path& root) {
       // The target is a non-empty regular file, so only its place, outside root/hub, can rule the
       // model out.
       write(root / "elsewhere/model.safetensors", std::string(64, 'x'));
       replaceLink(s / "model.safetensors", root / "elsewhere/model.safetensors");
     },
     false},
    {"refs_main_names_no_snapshot",
     [](const fs::path& s, const fs::path&) {
       // Two levels up from the snapshot is the repository folder. The revision is a valid name,
       // but no such folder exists under snapshots.
       write(s.parent_path().parent_path() / "refs/main", std::string(40, 'f'));
     },
     false},
    {"refs_main_leaves_the_snapshots",
     [](const fs::path& s, const fs::path&) {
       // From snapshots, this path would lead back to the repository folder itself, which exists;
       // mainSnapshot must refuse it for its form.
       write(s.parent_path().parent_path() / "refs/main", "../../models--openai--whisper-tiny");
     },
     false},
    {"no_refs_main",
     [](const fs::path& s, const fs::path&) {
       // The snapshot stays complete, but without the ref nothing says which one to use.
       fs::remove(s.parent_path().parent_path() / "refs/main");
     },
     false},
    {"not_whisper",
     [](const fs::path& s, const fs::path&) {
       // Writing to the blob keeps the link intact, so the model_type is the only thing that
       // changes.
       fs::path config = fs::canonical(s / "config.json");
       write(config, R"({"model_type": "wav2vec2"})");
     },
     false},
    {"config_not_json",
     [](const fs::path& s, const fs::path&) { write(fs::canonical(s / "config.json"), "{"); },
     false},
    {"weights_a_folder",
     [](const fs::path& s, const fs::path&) {
       fs::remove(s / "model.safetensors");
       // The inner folder makes it non-empty, so it is the kind of entry that fails and not an
       // empty size.
       fs::create_directories(s / "model.safetensors/inner");
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Layouts, CacheLayoutTest, ::testing::ValuesIn(cacheCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempFolder, AHalfDownloadedModelIsNotInstalled) {
  // What an interrupted download leaves: blobs, one of them incomplete, and
  // no links or refs yet.
  fs::path repository = root_ / "hub/models--openai--whisper-base";
  // With no refs/main, mainSnapshot gives nothing and the folder is skipped before its files are
  // looked at.
  write(repository / "blobs/0123abcd", "{}");
  write(repository / "blobs/4567ef01.incomplete", "partial");
  fs::create_directories(repository / "snapshots" / revision);
  EXPECT_TRUE(speech::models::hubCacheModels(root_ / "hub").empty());
}

// All three hold complete files, so only the names can rule them out: the first has no second
// "--", the second lacks the "models--" prefix, and the third reads as "../whisper-tiny", which is
// no valid repository name.
TEST_F(TempFolder, AFolderNameThatIsNotARepositoryIsPassedOver) {
  cacheModel(root_ / "hub", "models--openai", modelFiles());
  cacheModel(root_ / "hub", "datasets--openai--whisper-tiny", modelFiles());
  cacheModel(root_ / "hub", "models--..--whisper-tiny", modelFiles());
  EXPECT_TRUE(speech::models::hubCacheModels(root_ / "hub").empty());
}

// The unchanged folder is checked first, so the reason that follows comes from the removed file
// alone.
TEST_F(TempFolder, ReasonsNameTheFileAtFault) {
  fs::path folder = userModel(root_ / "data", "me/whisper", modelFiles());
  EXPECT_EQ(checkModelFolder(folder, {}).problem, "");
  fs::remove(folder / "generation_config.json");
  EXPECT_EQ(checkModelFolder(folder, {}).problem, "generation_config.json is missing");
}

TEST(ModelLanguages, ComeInTokenOrderOrAreEnglishAlone) {
  EXPECT_EQ(languagesOf(multilingual), (std::vector<std::string>{"en", "zh", "de"}));
  EXPECT_EQ(languagesOf(englishOnly), (std::vector<std::string>{"en"}));
  EXPECT_EQ(languagesOf(R"({"max_length": 448})"), (std::vector<std::string>{"en"}));
  // "junk" has no marks and "<|x|" lacks its closing ">", so both are skipped though their ids are
  // lower than that of fr. A lang_to_id without is_multilingual still counts as multilingual.
  EXPECT_EQ(languagesOf(R"({"lang_to_id": {"<|fr|>": 3, "junk": 1, "<|x|": 2}})"),
            (std::vector<std::string>{"fr"}));
  // Text that is not JSON gives nullopt, not the English-only answer.
  EXPECT_EQ(languagesOf("not json"), std::nullopt);
}

TEST_F(TempFolder, UserFoldersComeBeforeTheHubCacheInDataFolderOrder) {
  fs::path cache = root_ / "hub";
  // The cache and the system folder are filled before home, so the expected order cannot come from
  // the order of creation.
  cacheModel(cache, "models--openai--whisper-base", modelFiles());
  userModel(root_ / "system", "openai/whisper-tiny", modelFiles());
  userModel(root_ / "home", "openai/whisper-tiny.en", modelFiles(englishOnly));
  userModel(root_ / "home", "acme/whisper-pt", modelFiles());
  // Lacks the other needed files, so it must not appear among the names.
  userModel(root_ / "home", "acme/incomplete", {{"config.json", "{}"}});
  auto lookup = [&](const std::string& name) -> std::optional<std::string> {
    // Only this variable is answered, so the real cache of the machine running the test is never
    // read.
    if (name == "HF_HUB_CACHE") return cache.string();
    return std::nullopt;
  };
  auto models = installedModels(lookup, {root_ / "home", root_ / "system"});
  std::vector<std::string> names;
  std::vector<Place> places;
  for (const auto& model : models) {
    names.push_back(model.name);
    places.push_back(model.place);
  }
  // Sorting is within one data folder only: home's "whisper-tiny.en" comes before system's
  // "whisper-tiny", which a sort of the whole list would reverse.
  EXPECT_EQ(names, (std::vector<std::string>{"acme/whisper-pt", "openai/whisper-tiny.en",
                                             "openai/whisper-tiny", "openai/whisper-base"}));
  EXPECT_EQ(places, (std::vector<Place>{Place::userFolder, Place::userFolder, Place::userFolder,
                                        Place::hubCache}));
  // Index 1 is "openai/whisper-tiny.en", the one written with the English-only configuration.
  EXPECT_EQ(models[1].languages, (std::vector<std::string>{"en"}));
}

// Two kinds of link are followed: the model folder itself, and the snapshot's file links into
// blobs. Both lead out of the data folder, which is allowed because userFolderModels passes an
// empty link root.
TEST_F(TempFolder, AUserFolderMayLinkIntoTheHubCache) {
  fs::path snapshot = cacheModel(root_ / "hub", "models--openai--whisper-base", modelFiles());
  fs::create_directories(root_ / "home/tuvane/models/openai");
  fs::create_directory_symlink(snapshot, root_ / "home/tuvane/models/openai/whisper-base");
  auto models = speech::models::userFolderModels(root_ / "home");
  ASSERT_EQ(models.size(), 1U);
  // The place tells where the model was found, not where its files lie.
  EXPECT_EQ(models[0].place, Place::userFolder);
}

struct CacheFolderCase {
  std::map<std::string, std::string> environment;
  const char* expected;
};

TEST(HubCacheFolder, FollowsTheStandardClientsVariables) {
  // Most rows also set a variable of lower rank, which must lose. In the fourth, the empty
  // HF_HUB_CACHE counts as unset, so XDG_CACHE_HOME decides. With nothing set, the result is an
  // empty path.
  const CacheFolderCase cases[] = {
      {{{"HF_HUB_CACHE", "/c"}, {"HF_HOME", "/h"}, {"HOME", "/home/u"}}, "/c"},
      {{{"HUGGINGFACE_HUB_CACHE", "/old"}, {"HF_HOME", "/h"}}, "/old"},
      {{{"HF_HOME", "/h"}, {"XDG_CACHE_HOME", "/x"}}, "/h/hub"},
      {{{"HF_HUB_CACHE", ""}, {"XDG_CACHE_HOME", "/x"}, {"HOME", "/home/u"}}, "/x/huggingface/hub"},
      {{{"HOME", "/home/u"}}, "/home/u/.cache/huggingface/hub"},
      {{}, ""},
  };
  for (const CacheFolderCase& c : cases) {
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(hubCacheFolder(lookup), fs::path(c.expected)) << c.expected;
  }
}

TEST(DataFolders, AreTheUsersThenTheSystems) {
  // The empty entry between the two colons must not become a folder.
  std::map<std::string, std::string> env = {{"HOME", "/home/u"}, {"XDG_DATA_DIRS", "/a::/b"}};
  // Captures env by reference, so the new map assigned below is what the second check reads.
  auto lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(speech::models::dataFolders(lookup),
            (std::vector<fs::path>{"/home/u/.local/share", "/a", "/b"}));
  // XDG_DATA_HOME is taken as it is, without ".local/share", and the missing XDG_DATA_DIRS gives
  // the two default system folders.
  env = {{"XDG_DATA_HOME", "/d"}};
  EXPECT_EQ(speech::models::dataFolders(lookup),
            (std::vector<fs::path>{"/d", "/usr/local/share", "/usr/share"}));
}

}  // namespace
