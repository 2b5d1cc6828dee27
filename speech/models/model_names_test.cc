// Names from the hub are data: which repository and file names are taken,
// which files are fetched, and how the standard client's variables are read.
#include <gtest/gtest.h>

#include <map>

#include "speech/models/hub_settings.h"
#include "speech/models/remote_model.h"
#include "speech/models/repository_name.h"

namespace models = speech::models;

namespace {

// The refused names cover a missing or extra slash, dot components, hidden names, a leading dash,
// blanks and a trailing line break.
TEST(RepositoryNames, OnlyOrgSlashNameOfSafeCharacters) {
  for (const char* good : {"openai/whisper-tiny", "openai/whisper-base.en", "A_b/c.d-e"}) {
    EXPECT_TRUE(models::validRepositoryName(good)) << good;
  }
  for (const char* bad :
       {"whisper-tiny", "../etc", "openai/..", "openai/../x", "/openai/x", "openai/x/y", "openai/",
        "openai/.hidden", "open--ai/x", "a/b c", "openai/x\n", "-a/b", ""}) {
    EXPECT_FALSE(models::validRepositoryName(bad)) << bad;
  }
  // The slash becomes "--", which is why "open--ai/x" is refused above: its folder,
  // models--open--ai--x, would be split at the first "--" and read back as "open" and "ai--x".
  EXPECT_EQ(models::cacheFolderName("openai/whisper-tiny"), "models--openai--whisper-tiny");
}

// Subfolders are allowed, and so are two dots within a name ("a..b.txt"); what is refused is a
// component that is "..", "." or empty, a backslash or a control character.
TEST(FileNames, StayInsideTheModelsFolder) {
  for (const char* good : {"config.json", "onnx/encoder.onnx", "a..b.txt"}) {
    EXPECT_TRUE(models::safeFileName(good)) << good;
  }
  for (const char* bad : {"../config.json", "a/../../b", "/etc/passwd", "a//b", "./a", "a/",
                          "a\\..\\b", "", "bad\x01name"}) {
    EXPECT_FALSE(models::safeFileName(bad)) << bad;
  }
}

// The match is on the whole path: "onnx/config.json" is refused though its last component is a
// needed name.
TEST(NeededFiles, AreTheEnginesAlone) {
  for (const char* needed :
       {"config.json", "generation_config.json", "vocab.json", "added_tokens.json",
        "tokenizer.json", "merges.txt", "model.safetensors"}) {
    EXPECT_TRUE(models::neededFile(needed)) << needed;
  }
  for (const char* other : {"pytorch_model.bin", "tf_model.h5", "flax_model.msgpack", "README.md",
                            ".gitattributes", "onnx/config.json", "model.fp16.safetensors"}) {
    EXPECT_FALSE(models::neededFile(other)) << other;
  }
}

// Runs hubSettings on a map instead of the process's environment, so the machine's own variables
// cannot change a result.
models::SettingsResult settingsOf(const std::map<std::string, std::string>& env) {
  return models::hubSettings([&](const std::string& name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  });
}

TEST(HubSettings, HttpsOrLoopbackOnly) {
  EXPECT_EQ(settingsOf({}).settings->endpoint, "https://huggingface.co");
  EXPECT_FALSE(settingsOf({}).settings->plainHttp);
  for (const char* loopback : {"http://127.0.0.1:8080/", "http://localhost:1", "http://[::1]:9"}) {
    auto result = settingsOf({{"HF_ENDPOINT", loopback}});
    ASSERT_TRUE(result.settings) << loopback;
    EXPECT_TRUE(result.settings->plainHttp);
    // The first address is given with a trailing slash, which must be gone from the endpoint.
    EXPECT_FALSE(result.settings->endpoint.ends_with("/"));
  }
  // The host must match as a whole: two of these merely begin with a loopback name.
  for (const char* refused : {"http://example.com", "http://127.0.0.1.evil.com", "ftp://x",
                              "http://localhost.example:80"}) {
    EXPECT_FALSE(settingsOf({{"HF_ENDPOINT", refused}}).settings) << refused;
  }
}

TEST(HubSettings, ReadTheStandardClientsVariables) {
  auto settings = *settingsOf({{"HF_HUB_OFFLINE", "True"},
                               {"HF_TOKEN", "hf_secret"},
                               {"HF_HUB_ETAG_TIMEOUT", "1500000000"},
                               {"HF_HUB_DOWNLOAD_TIMEOUT", "2.5"}})
                       .settings;
  EXPECT_TRUE(settings.offline);
  EXPECT_EQ(settings.token, "hf_secret");
  EXPECT_EQ(settings.metadataTimeout, 1500000000);
  // The timeout is in whole units, and 2.5 becomes 3 rather than being cut to 2.
  EXPECT_EQ(settings.downloadTimeout, 3);
  // A value that is no number falls back to the default of 10, and an empty token counts as none.
  auto defaults =
      *settingsOf({{"HF_HUB_OFFLINE", "0"}, {"HF_HUB_DOWNLOAD_TIMEOUT", "soon"}, {"HF_TOKEN", ""}})
           .settings;
  EXPECT_FALSE(defaults.offline);
  EXPECT_EQ(defaults.token, std::nullopt);
  EXPECT_EQ(defaults.downloadTimeout, 10);
}

}  // namespace
