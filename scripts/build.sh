#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/: a Release
# build with warnings as errors, as the package ships it. Prints nothing when
# everything is already built; otherwise the build's progress and how long
# each step took, and a failed step's log.
#
#   scripts/build.sh [target...]   (default: everything)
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

targets=()
(($#)) && targets=(--target "$@")
# Quiet when ninja has nothing to do.
plan=$(cmake --build build "${targets[@]}" -- -n 2>/dev/null || true)
if grep -q '^ninja: no work to do' <<<"$plan"; then
  exit 0
fi
steps=$(grep -cE '^\[[0-9]+/[0-9]+\]' <<<"$plan" || true)
say "build: $steps steps to build in build/${*:+ for $*}"
run_stage build '^\[[0-9]+/[0-9]+\]' cmake --build build "${targets[@]}"
say "build: built in $(duration "$STAGE_SECONDS")"
rm -f "$STAGE_LOG"
