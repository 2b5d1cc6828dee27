// Which installed model serves a language, from lists of installed models.
#include "speech/models/model_choice.h"

#include <gtest/gtest.h>

using speech::models::InstalledModel;
using speech::models::modelsForLanguage;
using speech::models::Place;

namespace {

// Six languages keep a model from counting as English-only, which takes a list of exactly "en".
const std::vector<std::string> many = {"en", "zh", "de", "es", "pt", "fr"};

// The folder keeps the slash of the name, unlike a real cache folder. That is enough here, because
// the ordering puts cache models last by their place and does not look at their folder.
InstalledModel cached(const std::string& name, std::vector<std::string> languages = many) {
  return {name, "/hub/models--" + name + "/snapshots/r", 1, std::move(languages), Place::hubCache};
}

// The model sits two levels below tuvane/models, since the ordering takes two parents of the
// folder to find its root. Models given the same `data` therefore share a root and are ranked by
// merit among themselves.
InstalledModel user(const std::string& data, const std::string& name,
                    std::vector<std::string> languages = many) {
  return {name, data + "/tuvane/models/" + name, 1, std::move(languages), Place::userFolder};
}

struct ChoiceCase {
  const char* what;
  // The order is part of the input: a user root ranks by the index of its first model, so "/sys"
  // at 0 comes before "/home" at 1.
  std::vector<InstalledModel> installed;  // in the store's order
  const char* language;
  std::vector<std::string> expected;  // folders, preferred first
};

// Folders are compared rather than names because they also show which place a model came from. The
// order is kept, so a wrong ranking fails the comparison.
std::vector<std::string> folders(const std::vector<InstalledModel>& models) {
  std::vector<std::string> found;
  found.reserve(models.size());
  for (const auto& model : models) found.push_back(model.folder.string());
  return found;
}

// The cases separate the sort keys from one another. For "en-GB", base.en precedes base because
// merit ties and English-only decides, yet tiny.en comes last because merit is compared before
// that. "zh_TW" and "PT-br" are looked up as "zh" and "pt".
TEST(ModelsForLanguage, FollowTheDocumentedOrder) {
  const std::vector<ChoiceCase> cases = {
      {"merit among the cache's models: base, small, tiny, then others by name",
       {cached("acme/whisper-pt"), cached("openai/whisper-tiny"), cached("openai/whisper-small"),
        cached("openai/whisper-base"), cached("aaa/whisper")},
       "pt",
       {"/hub/models--openai/whisper-base/snapshots/r",
        "/hub/models--openai/whisper-small/snapshots/r",
        "/hub/models--openai/whisper-tiny/snapshots/r", "/hub/models--aaa/whisper/snapshots/r",
        "/hub/models--acme/whisper-pt/snapshots/r"}},
      {"a user's folder first, even with a lesser model; earlier data folders first",
       {user("/sys", "openai/whisper-small"), user("/home", "openai/whisper-tiny"),
        cached("openai/whisper-base")},
       "de",
       {"/sys/tuvane/models/openai/whisper-small", "/home/tuvane/models/openai/whisper-tiny",
        "/hub/models--openai/whisper-base/snapshots/r"}},
      {"merit within one data folder",
       {user("/home", "openai/whisper-tiny"), user("/home", "openai/whisper-base")},
       "fr",
       {"/home/tuvane/models/openai/whisper-base", "/home/tuvane/models/openai/whisper-tiny"}},
      {"English: the English-only twin before the multilingual model of its size",
       {cached("openai/whisper-base"), cached("openai/whisper-base.en", {"en"}),
        cached("openai/whisper-tiny.en", {"en"})},
       "en-GB",
       {"/hub/models--openai/whisper-base.en/snapshots/r",
        "/hub/models--openai/whisper-base/snapshots/r",
        "/hub/models--openai/whisper-tiny.en/snapshots/r"}},
      {"an English-only model serves no other language",
       {cached("openai/whisper-base.en", {"en"}), cached("openai/whisper-tiny")},
       "zh_TW",
       {"/hub/models--openai/whisper-tiny/snapshots/r"}},
      {"a language no model knows", {cached("openai/whisper-tiny")}, "tlh", {}},
      {"case does not matter",
       {cached("openai/whisper-tiny")},
       "PT-br",
       {"/hub/models--openai/whisper-tiny/snapshots/r"}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the case's text tells which one failed.
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(folders(modelsForLanguage(c.installed, c.language)), c.expected) << c.what;
  }
}

}  // namespace
