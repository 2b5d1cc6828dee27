/*
 * Renders a list of installed models as text, either as aligned columns or as JSON lines. The
 * table is built in two passes: every cell is made first so that the widest of each column is
 * known, then the rows are padded to it. Both forms keep the order of the models they are given.
 */
#include "speech/models/model_listing.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "speech/models/download_progress.h"

namespace speech::models {
namespace {

std::string languagesCell(const std::vector<std::string>& languages) {
  // Up to three codes are spelled out, as in "en,zh,de"; four become "4 languages".
  if (languages.size() > 3) return std::to_string(languages.size()) + " languages";
  std::string cell;
  for (const std::string& language : languages) cell += (cell.empty() ? "" : ",") + language;
  return cell;
}

// Widths count bytes. A 4-byte cell in a column of 9 gets 5 + 2 blanks; the min keeps the unsigned
// subtraction from wrapping.
void pad(std::string& line, const std::string& cell, size_t width) {
  line += cell;
  line.append(width - std::min(width, cell.size()) + 2, ' ');
}

}  // namespace

std::string modelTable(const std::vector<InstalledModel>& models) {
  if (models.empty()) return "no models installed (tuvane-models add openai/whisper-base)\n";
  std::vector<std::vector<std::string>> rows = {{"NAME", "SIZE", "LANGUAGES", "PLACE", "FOLDER"}};
  for (const InstalledModel& model : models) {
    rows.push_back({model.name, readableSize(model.sizeBytes), languagesCell(model.languages),
                    placeName(model.place), model.folder.string()});
  }
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], row[column].size());
    }
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    // The last cell is added unpadded, so lines have no trailing blanks.
    for (size_t column = 0; column + 1 < row.size(); ++column)
      pad(line, row[column], widths[column]);
    table += line + row.back() + "\n";
  }
  return table;
}

std::string modelJsonLines(const std::vector<InstalledModel>& models) {
  std::string lines;
  for (const InstalledModel& model : models) {
    // Line breaks inside strings are escaped by dump, so one model stays on one line.
    nlohmann::json line = {
        {"name", model.name},
        {"size", model.sizeBytes},
        {"languages", model.languages},
        {"place", model.place == Place::userFolder ? "user-folder" : "hub-cache"},
        {"folder", model.folder.string()}};
    // Invalid UTF-8 in a folder's name is replaced, never a thrown error.
    lines += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
  return lines;
}

}  // namespace speech::models
