/*
 * Points both output descriptors at one memory file and keeps duplicates of the originals, which
 * finish() puts back before it reads the file.
 */
#include "tests/fuzz/silence_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// The flush comes first so that text buffered earlier reaches the real output instead of being
// counted.
SilenceCheck::SilenceCheck() {
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  sink = memfd_create("fuzz-output", 0);
  if (sink < 0) failInput("memfd_create failed");
  savedOut = dup(STDOUT_FILENO);
  savedErr = dup(STDERR_FILENO);
  (void)dup2(sink, STDOUT_FILENO);
  (void)dup2(sink, STDERR_FILENO);
}

SilenceCheck::~SilenceCheck() {
  if (sink >= 0) (void)finish();
}

std::string SilenceCheck::finish() {
  // Whatever stdio still buffers was written by the code under test too.
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  (void)dup2(savedOut, STDOUT_FILENO);
  (void)dup2(savedErr, STDERR_FILENO);
  close(savedOut);
  close(savedErr);
  const off_t size = lseek(sink, 0, SEEK_END);
  std::string written(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // pread takes its own offset, so the seek to the end above does not matter.
  if (size > 0) (void)pread(sink, written.data(), written.size(), 0);
  close(sink);
  // Tells the destructor that the descriptors are already restored.
  sink = -1;
  return written;
}

void failInput(const std::string& message) {
  (void)std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

}  // namespace fuzz
