// Proves that code run between construction and finish() writes nothing to
// standard output or standard error, whichever way it writes (stdio, iostreams
// or write(2)): both descriptors point at an anonymous in-memory file for that
// time, and the file must still be empty at the end.
#pragma once

#include <string>

namespace fuzz {

class SilenceCheck {
 public:
  SilenceCheck();
  ~SilenceCheck();
  SilenceCheck(const SilenceCheck&) = delete;
  SilenceCheck& operator=(const SilenceCheck&) = delete;

  // Restores both descriptors and returns what was written in between
  // (empty when the code was silent). Call once.
  std::string finish();

 private:
  int sink = -1;
  int savedOut = -1;
  int savedErr = -1;
};

// Prints the message to standard error and aborts, so that libFuzzer keeps
// the input as a crash and a rerun of that input says what was wrong.
[[noreturn]] void failInput(const std::string& message);

}  // namespace fuzz
