#!/usr/bin/env bash
# Checks every C++ source against .clang-format and .clang-tidy.
# Usage: scripts/lint.sh [build dir with compile_commands.json]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mapfile -t sources < <(git ls-files '*.cc' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
# Headers are checked through the files that include them. Fuzz targets are
# built only with clang's libFuzzer and are not in a g++ build's database.
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cc$' | grep -v '^tests/fuzz/')
printf '%s\n' "${units[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null |
  tee /dev/stderr | { ! grep -qE '(warning|error):'; }
echo "lint: ${#sources[@]} files clean"
