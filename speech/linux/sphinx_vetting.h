// Choosing, among the installed copies of one model, the first that loads,
// without letting a damaged one end or crash this process.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "speech/linux/sphinx_decoder.h"
#include "speech/linux/sphinx_models.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// Forks the vetting server: a process that forks one child per model to vet.
// Call it while this process has a single thread, first thing in main: a
// child forked later, while another thread holds a lock (the allocator's,
// under a sanitizer), could wait for that lock forever, and only a process
// forked with one thread is free of that. The server leaves the host's pipes
// alone and ends when this process does. Calling it again does nothing.
void startModelVetting();

// PocketSphinx calls exit(1) on many malformed files and crashes inside
// ps_init on others, so a model is first loaded in a forked child: true only
// when that child loaded it, found that its dictionary pronounces words of its
// language model, and exited 0. The child's output goes nowhere and it leaves
// no core file. The vetting server forks the child; without one (never
// started, or gone), this process forks it itself.
bool modelLoadsInChild(const SphinxModel& model);

// A decoder for the first candidate whose vetting child succeeded; a
// candidate that fails is passed over for the next. The parent loads a
// folder only after a child has proven it.
std::variant<std::unique_ptr<SphinxDecoder>, PlatformError> loadFirstSoundModel(
    const std::vector<SphinxModel>& candidates);

}  // namespace speech::linux_backend
