#!/usr/bin/env bash
# Runs one CTest suite many times in a row, to find out whether it is flaky:
# a failure that shows once in twenty runs is still a failure.
#
#   scripts/soak.sh SUITE N [BUILD_DIR]   (BUILD_DIR default: build)
#
# SUITE is a CTest name regular expression, anchored at both ends, so that
# `input_e2e.wayland.TypingTest` names that suite alone (`ctest -N` in the
# build folder lists the names; a pattern such as 'kde_e2e.*' takes several
# suites, all run in each round). The build is used as it is: build it first
# (scripts/build.sh). Prints one line per run, passed or failed with its time,
# keeps the CTest output of every failed run in BUILD_DIR/soak/, and ends with
# the failure count. Exits 1 when any run failed, 2 on a usage error.
#
# Meant to be run by hand, beside nothing else heavy: the end-to-end suites
# start compositors and audio servers, and a starved receiver is not what a
# desktop sees.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh

usage() {
  echo "usage: scripts/soak.sh SUITE N [BUILD_DIR]" >&2
  exit 2
}
(($# >= 2 && $# <= 3)) || usage
suite=$1
runs=$2
build=${3:-build}
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
[[ -f $build/CTestTestfile.cmake ]] || {
  echo "soak: no tests in $build/: build it first (scripts/build.sh)" >&2
  exit 2
}
pattern="^($suite)\$"
count=$(ctest --test-dir "$build" -N -R "$pattern" | grep -cE '^ *Test +#')
((count > 0)) || {
  echo "soak: no test in $build/ is named $suite (see ctest --test-dir $build -N)" >&2
  exit 2
}

logs=$build/soak
mkdir -p "$logs"
failures=0
say "soak: $suite ($count test(s)), $runs runs"
for ((run = 1; run <= runs; run++)); do
  log=$logs/$(printf '%s' "$suite" | tr -c 'A-Za-z0-9_.-' '_')-$run.log
  started=$SECONDS
  if ctest --test-dir "$build" -R "$pattern" --output-on-failure >"$log" 2>&1; then
    printf 'run %d/%d: passed in %s\n' "$run" "$runs" "$(duration $((SECONDS - started)))"
    rm -f "$log"
  else
    failures=$((failures + 1))
    printf 'run %d/%d: FAILED in %s (%s; log %s)\n' "$run" "$runs" \
      "$(duration $((SECONDS - started)))" \
      "$(grep -oE '[^ ]+ \(Failed\)|[^ ]+ \(Timeout\)|[^ ]+ \(SEGFAULT\)' "$log" |
        sed 's/ .*//' | paste -sd, -)" "$log"
  fi
done
say "soak: $suite: $failures failure(s) in $runs runs"
((failures == 0))
