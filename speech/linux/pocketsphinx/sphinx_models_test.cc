/*
 * Checks model discovery on scratch folders, and once on the model installed on the system. Each
 * fixture test gets its own temporary root, fills it with one-byte files and searches data folders
 * beneath it. One byte is enough because discovery looks at names and sizes, not contents.
 */
#include "speech/linux/pocketsphinx/sphinx_models.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "speech/linux/locale_tags.h"

namespace speech::linux_backend {
namespace {
namespace fs = std::filesystem;

// A scratch data folder in which each test lays out model folders.
class ModelFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sphinx-models-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so root_ can be set only after it
    // succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void touch(const fs::path& relative) {
    // The stream creates the file but not its folders, so those must exist first.
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
  }

  // The layout Debian uses for en-us.
  void addModel(const fs::path& dataFolder, const std::string& tag) {
    fs::path folder = dataFolder / "pocketsphinx/model" / tag;
    touch(folder / tag / "mdef");
    touch(folder / (tag + ".lm.bin"));
    // A decoy: "en-us-phone.lm.bin" sorts before "en-us.lm.bin", so a plain scan for the first
    // ".lm.bin" would pick it.
    touch(folder / (tag + "-phone.lm.bin"));
    touch(folder / ("cmudict-" + tag + ".dict"));
  }

  fs::path root_;
};

TEST_F(ModelFolderTest, FindsCompleteModelsAndNamesThemAsLanguageTags) {
  addModel("share", "en-us");
  // The underscore checks that the folder's name is brought to a language tag; sorting puts this
  // model second.
  addModel("share", "fr_fr");
  touch("share/pocketsphinx/model/de-de/de-de.lm.bin");  // no acoustic model, no dictionary
  auto models = findSphinxModels({root_ / "share"});
  ASSERT_EQ(models.size(), 2U);
  EXPECT_EQ(models[0].locale.identifier, "en-US");
  EXPECT_EQ(models[0].locale.languageCode, "en");
  EXPECT_EQ(models[0].acousticModel, root_ / "share/pocketsphinx/model/en-us/en-us");
  EXPECT_EQ(models[0].languageModel, root_ / "share/pocketsphinx/model/en-us/en-us.lm.bin");
  EXPECT_EQ(models[0].dictionary, root_ / "share/pocketsphinx/model/en-us/cmudict-en-us.dict");
  EXPECT_EQ(models[1].locale.identifier, "fr-FR");
}

TEST_F(ModelFolderTest, NeverTakesAPhoneModelForTheWordModel) {
  // This folder is not named after the model, so it is found only by the scan of the entries.
  touch("share/pocketsphinx/model/en-us/acoustic/mdef");
  touch("share/pocketsphinx/model/en-us/en-us-phone.lm.bin");
  touch("share/pocketsphinx/model/en-us/words.dict");
  // With the phone model as the only language model, the folder counts as incomplete.
  EXPECT_TRUE(findSphinxModels({root_ / "share"}).empty());
  touch("share/pocketsphinx/model/en-us/general.lm");
  auto models = findSphinxModels({root_ / "share"});
  ASSERT_EQ(models.size(), 1U);
  EXPECT_EQ(models[0].acousticModel.filename(), "acoustic");
  EXPECT_EQ(models[0].languageModel.filename(), "general.lm");
}

TEST_F(ModelFolderTest, AnEarlierFolderComesFirstAndALaterOneStaysItsFallback) {
  addModel("home", "en-us");
  addModel("system", "fr-fr");
  addModel("system", "en-us");
  auto models = forLanguageTag(
      findSphinxModels({root_ / "home", root_ / "missing", root_ / "system"}), "en_US");
  ASSERT_EQ(models.size(), 2U);
  EXPECT_EQ(models[0].acousticModel, root_ / "home/pocketsphinx/model/en-us/en-us");
  EXPECT_EQ(models[1].acousticModel, root_ / "system/pocketsphinx/model/en-us/en-us");
}

TEST_F(ModelFolderTest, AnEmptyPartIsNoPart) {
  for (const char* part : {"en-us/mdef", "en-us.lm.bin", "cmudict-en-us.dict"}) {
    SCOPED_TRACE(part);
    // Writes every part anew, which also refills the one emptied in the previous round.
    addModel("share", "en-us");
    ASSERT_EQ(findSphinxModels({root_ / "share"}).size(), 1U);
    // Opening with trunc and writing nothing leaves the file in place at zero bytes, so this tests
    // emptiness and not absence.
    std::ofstream(root_ / "share/pocketsphinx/model/en-us" / part, std::ios::trunc).flush();
    EXPECT_TRUE(findSphinxModels({root_ / "share"}).empty());
  }
}

// Debian's pocketsphinx-en-us, which the project installs, is found where the
// system keeps it.
TEST(InstalledModelsTest, DebianEnglishModelIsEnUs) {
  // Depends on the machine: the package must be installed, or the assertion below fails with a
  // hint on how to install it.
  auto models = findSphinxModels({"/usr/share"});
  auto english = modelForIdentifier(models, "en_US");
  ASSERT_TRUE(english) << "pocketsphinx-en-us is not installed: run scripts/setup.sh";
  EXPECT_EQ(english->locale.identifier, "en-US");
  EXPECT_TRUE(fs::exists(english->acousticModel / "mdef"));
}

}  // namespace
}  // namespace speech::linux_backend
