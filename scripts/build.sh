#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/: a Release
# build with warnings as errors, as the package ships it. Prints nothing when
# everything is already built; otherwise the build's progress and how long
# each step took, and a failed step's log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
bash scripts/setup.sh

# Configure only a new build folder or one configured otherwise; ninja runs
# CMake again by itself when a CMakeLists.txt changes.
options=(-DCMAKE_BUILD_TYPE=Release -DTUVANE_WERROR=ON)
if [[ ! -f build/build.ninja ]] ||
  ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' build/CMakeCache.txt 2>/dev/null ||
  ! grep -qx 'TUVANE_WERROR:BOOL=ON' build/CMakeCache.txt 2>/dev/null; then
  run_stage configure '^-- (The|Found|Checking)' cmake -S . -B build -G Ninja "${options[@]}"
  say "build: configured build/ (Release, warnings as errors) in $(duration "$STAGE_SECONDS")"
  rm -f "$STAGE_LOG"
fi

# Quiet when ninja has nothing to do.
if cmake --build build -- -n 2>/dev/null | grep -q '^ninja: no work to do'; then
  exit 0
fi
steps=$(cmake --build build -- -n 2>/dev/null | grep -cE '^\[[0-9]+/[0-9]+\]' || true)
say "build: $steps steps to build in build/"
run_stage build '^\[[0-9]+/[0-9]+\]' cmake --build build
say "build: built in $(duration "$STAGE_SECONDS")"
rm -f "$STAGE_LOG"
