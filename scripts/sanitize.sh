#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers.
#
#   scripts/sanitize.sh [asan|tsan|all]   (default all)
#
# asan: everything built with AddressSanitizer and UndefinedBehaviorSanitizer
#       into build-asan/, then the whole suite, end-to-end and fault tests
#       included (they drive the sanitized programs). Only the memcheck tests
#       are left out: valgrind cannot run sanitized programs.
# tsan: the listener built with ThreadSanitizer into build-tsan/, then its
#       threaded tests: the logic over the scripted platform, the process
#       tests, and the fault and privacy tests of the real tuvane-speech.
# Each is a preset of CMakePresets.json (configure, build and test), so
# `cmake --preset asan` and `ctest --preset asan` do the same by hand.
# Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
source scripts/preset.sh
which=${1:-all}
bash scripts/setup.sh test

# tuvane-speech points its standard error at /dev/null, so reports go to
# files (one per process) instead, which are printed after the run.
reports=$PWD/build-sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/faults/tsan.supp:log_path=$reports/tsan"

# Printed only when the stage fails: a passing run has reports too, from the
# model-vetting children that the damaged-model tests crash on purpose.
show_reports() {
  local status=$? report
  ((status)) || return 0
  for report in "$reports"/*; do
    [[ -s $report ]] || continue
    echo "=== sanitizer report $report"
    cat "$report"
  done
}
trap show_reports EXIT

if [[ $which == asan || $which == all ]]; then
  configure_preset asan
  cmake --build --preset asan
  bash scripts/fetch-models.sh --build build-asan openai/whisper-tiny
  ctest --preset asan
fi

if [[ $which == tsan || $which == all ]]; then
  configure_preset tsan
  cmake --build --preset tsan
  bash scripts/fetch-models.sh --build build-tsan openai/whisper-tiny
  build-tsan/tests/speech/speech_tests
  build-tsan/tests/speech/speech_process_tests
  ctest --preset tsan
fi
