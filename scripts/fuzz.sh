#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (the fuzz preset of
# CMakePresets.json), then fuzzes each target for a bounded time and prints
# its figures.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
#
# Each target starts from its seeds in tests/fuzz/corpus/ and keeps what it
# finds in build-fuzz/tests/fuzz/<target>.run/corpus (not in the repository).
# A failing input is saved there as crash-*, leak-* or timeout-*; rerun it with
#   build-fuzz/tests/fuzz/<target> <that file>
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
source scripts/preset.sh
seconds=${1:-60}
bash scripts/setup.sh test
configure_preset fuzz
cmake --build --preset fuzz

status=0
for target in input_line_fuzzer speech_line_fuzzer safetensors_header_fuzzer whisper_config_fuzzer; do
  run=build-fuzz/tests/fuzz/$target.run
  mkdir -p "$run/corpus"
  options=(-max_total_time="$seconds" -timeout=5 -max_len=16384 -rss_limit_mb=2048
           -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$run/")
  [[ -f tests/fuzz/${target%_fuzzer}.dict ]] && options+=(-dict="tests/fuzz/${target%_fuzzer}.dict")
  started=$SECONDS
  if ! "build-fuzz/tests/fuzz/$target" "${options[@]}" "$run/corpus" "tests/fuzz/corpus/$target" \
      >"$run/log" 2>&1; then
    status=1
    echo "$target FAILED; the end of its log ($run/log):"
    tail -40 "$run/log"
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")
  coverage=$(grep -o 'cov: [0-9]*' "$run/log" | tail -1)
  echo "$target: ${executions:-?} inputs in $((SECONDS - started)) s, $coverage," \
    "corpus $(find "$run/corpus" -type f | wc -l) files"
done
exit "$status"
