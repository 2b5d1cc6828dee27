// `tuvane-models list`: the installed models for a person (a table) and for
// a host (one JSON object per line).
#pragma once

#include <string>
#include <vector>

#include "speech/models/model_store.h"

namespace speech::models {

// A table with a header: name, size, languages, place and folder per model;
// a note instead when there is none.
std::string modelTable(const std::vector<InstalledModel>& models);

// One compact JSON object per model and line: name, size (bytes), languages
// (codes), place ("user-folder" or "hub-cache") and folder.
std::string modelJsonLines(const std::vector<InstalledModel>& models);

}  // namespace speech::models
