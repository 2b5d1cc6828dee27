#!/usr/bin/env bash
# Runs both programs end to end under valgrind's memcheck (tests labelled
# valgrind in tests/faults/): the injector on a private Xvfb display, the
# listener through a whole dictation on a private PulseAudio server. Any
# memcheck error or definitely or indirectly lost block fails the run.
#
#   scripts/valgrind.sh [BUILD_DIR]   (default build, as scripts/build.sh makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
bash scripts/setup.sh test
cmake -S . -B "$dir" -G Ninja -DTUVANE_WERROR=ON >/dev/null
cmake --build "$dir" --target tuvane-input tuvane-speech
ctest --test-dir "$dir" --output-on-failure -L valgrind
