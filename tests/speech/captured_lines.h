// Points the listener's lines at a temporary file for one test and reads them
// back, so in-process tests see the exact bytes the host would.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "speech/protocol.h"

namespace speechtest {

class CapturedLines {
 public:
  CapturedLines() : file(std::tmpfile()) { speech::redirectLines(file); }
  ~CapturedLines() {
    speech::redirectLines(nullptr);
    if (file != nullptr) {
      (void)std::fclose(file);
    }
  }
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  // Everything written so far, byte for byte.
  [[nodiscard]] std::string bytes() const {
    std::string out;
    if (file == nullptr) {
      return out;
    }
    (void)std::fflush(file);
    std::rewind(file);
    char chunk[4096];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
      out.append(chunk, got);
    }
    (void)std::fseek(file, 0, SEEK_END);
    return out;
  }

  // The lines written so far, each without its line feed.
  [[nodiscard]] std::vector<std::string> lines() const {
    std::vector<std::string> out;
    const std::string all = bytes();
    std::size_t begin = 0;
    for (std::size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', begin)) {
      out.push_back(all.substr(begin, end - begin));
      begin = end + 1;
    }
    if (begin < all.size()) {
      out.push_back(all.substr(begin) + "<no line feed>");
    }
    return out;
  }

 private:
  std::FILE* file;
};

}  // namespace speechtest
