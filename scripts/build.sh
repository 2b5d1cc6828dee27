#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (the
# release preset of CMakePresets.json): a Release build with warnings as
# errors, as the package ships it. Prints nothing when everything is already
# built; otherwise the build's progress and how long each step took, and a
# failed step's log.
#
#   scripts/build.sh [target...]   (default: everything)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
source scripts/preset.sh
bash scripts/setup.sh

configure_preset release
if ((PRESET_CONFIGURED)); then
  say "build: configured build/ (Release, warnings as errors) in $(duration "$STAGE_SECONDS")"
fi

targets=()
(($#)) && targets=(--target "$@")
# Quiet when ninja has nothing to do.
plan=$(cmake --build --preset release "${targets[@]}" -- -n 2>/dev/null || true)
if grep -q '^ninja: no work to do' <<<"$plan"; then
  exit 0
fi
steps=$(grep -cE '^\[[0-9]+/[0-9]+\]' <<<"$plan" || true)
say "build: $steps steps to build in build/${*:+ for $*}"
run_stage build '^\[[0-9]+/[0-9]+\]' cmake --build --preset release "${targets[@]}"
say "build: built in $(duration "$STAGE_SECONDS")"
rm -f "$STAGE_LOG"
