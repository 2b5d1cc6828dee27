/*
 * Turns the XDG variables, read through the caller's lookup, into an ordered folder list, with an
 * empty variable counting as unset.
 */
#include "speech/linux/data_folders.h"

#include <algorithm>
#include <optional>
#include <string>

namespace speech::linux_backend {
namespace fs = std::filesystem;
namespace {

fs::path homeDataFolder(const EnvironmentLookup& lookup) {
  std::optional<std::string> dataHome = lookup("XDG_DATA_HOME");
  if (dataHome && !dataHome->empty()) return *dataHome;
  std::optional<std::string> home = lookup("HOME");
  if (home && !home->empty()) return fs::path(*home) / ".local/share";
  // The empty path tells the caller to list no home folder.
  return {};
}

}  // namespace

std::vector<fs::path> standardDataFolders(const EnvironmentLookup& lookup) {
  std::vector<fs::path> folders;
  if (fs::path home = homeDataFolder(lookup); !home.empty()) folders.push_back(home);
  std::optional<std::string> dirs = lookup("XDG_DATA_DIRS");
  std::string list = dirs && !dirs->empty() ? *dirs : "/usr/local/share:/usr/share";
  // Without a further colon, find gives npos and min cuts it to the list's end. "/a::/b" yields
  // /a, skips the empty piece at 3, then yields /b.
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(':', start), list.size());
    if (end > start) folders.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

}  // namespace speech::linux_backend
