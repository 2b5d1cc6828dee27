/*
 * Checks the order, the defaults and the splitting of the data folders against made-up
 * environments, so the real one plays no part.
 */
#include "speech/linux/data_folders.h"

#include <gtest/gtest.h>

#include <map>

namespace speech::linux_backend {
namespace {
namespace fs = std::filesystem;

TEST(StandardDataFoldersTest, FollowsTheXdgBaseDirectories) {
  auto lookupIn = [](const std::map<std::string, std::string>& environment) {
    // The returned lookup holds its own copy of the map, so it does not depend on the temporary
    // passed in.
    return [environment](const std::string& name) -> std::optional<std::string> {
      auto it = environment.find(name);
      if (it == environment.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_EQ(standardDataFolders(lookupIn({{"HOME", "/home/u"}})),
            (std::vector<fs::path>{"/home/u/.local/share", "/usr/local/share", "/usr/share"}));
  // XDG_DATA_HOME wins over HOME, and the empty piece between the two colons adds no folder.
  EXPECT_EQ(standardDataFolders(lookupIn(
                {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_DATA_DIRS", "/a::/b"}})),
            (std::vector<fs::path>{"/d", "/a", "/b"}));
  // Empty counts as unset; without a home there is no home folder.
  EXPECT_EQ(standardDataFolders(lookupIn({{"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}})),
            (std::vector<fs::path>{"/usr/local/share", "/usr/share"}));
}

}  // namespace
}  // namespace speech::linux_backend
