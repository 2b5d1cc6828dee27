// Repository and file names as the hub hands them out: data that must never
// lead a path out of the model's folder.
#pragma once

#include <string>
#include <string_view>

namespace speech::models {

// Whether NAME is "ORG/NAME" with each part of letters, digits, '-', '_' and
// '.', not starting with '.' or '-', and without "--" or "..": the hub's own
// rules, which also keep the cache folder name models--ORG--NAME unambiguous.
bool validRepositoryName(std::string_view name);

// Whether a file name of a repository stays inside its folder: relative, no
// empty, "." or ".." component, no backslash or control character.
bool safeFileName(std::string_view name);

// The hub cache's folder name of a repository: "models--ORG--NAME".
std::string cacheFolderName(std::string_view repository);

}  // namespace speech::models
