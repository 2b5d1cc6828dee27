/*
 * Checks repository and file names as plain text and derives cache folder names from them, without
 * touching the file system.
 */
#include "speech/models/repository_name.h"

#include <algorithm>

namespace speech::models {
namespace {

bool validPart(std::string_view part) {
  if (part.empty() || part.size() > 96 || part.front() == '.' || part.front() == '-') return false;
  if (part.find("--") != std::string_view::npos || part.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

}  // namespace

bool validRepositoryName(std::string_view name) {
  size_t slash = name.find('/');
  if (slash == std::string_view::npos) return false;
  // Only the first slash splits the name: in "a/b/c" the second part is "b/c", which validPart
  // refuses for its slash. "/b" and "a/" fail on an empty part.
  return validPart(name.substr(0, slash)) && validPart(name.substr(slash + 1));
}

bool safeFileName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return false;
  }
  // The start may equal the size, so that the empty part after a trailing slash is seen: for "a/"
  // it goes from 0 to 2, and the name is refused.
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string cacheFolderName(std::string_view repository) {
  std::string folder = "models--";
  for (char c : repository) {
    if (c == '/') {
      folder += "--";
    } else {
      folder += c;
    }
  }
  return folder;
}

}  // namespace speech::models
