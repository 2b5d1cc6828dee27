#!/usr/bin/env bash
# Prints the end of each failed test's output from the last ctest run in each
# build folder given, e.g. scripts/failures.sh build build-asan.
#
# CI prints this last. Its log is long, and a log that is kept only in part
# must not lose why a test failed: a failure seen once and never again can
# only be found from what it printed then.
set -uo pipefail
lines=${TUVANE_FAILURE_LINES:-80}
for build in "$@"; do
  failed=$build/Testing/Temporary/LastTestsFailed.log
  log=$build/Testing/Temporary/LastTest.log
  [[ -s $failed && -s $log ]] || continue
  while IFS=: read -r _ name; do
    echo "=== failed in $build: $name (the last $lines lines of its output)"
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Test: / { current = substr($0, index($0, " Test: ") + 7) }
      current == name && $0 == "<end of output>" { inside = 0 }
      inside { print }
      current == name && $0 == "Output:" { getline; inside = 1 }
    ' "$log" | tail -n "$lines"
  done <"$failed"
done
