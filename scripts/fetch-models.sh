#!/usr/bin/env bash
# Fetches speech models from the hub with the built tuvane-models, unless
# they are installed already:
#
#   scripts/fetch-models.sh [--build DIR] MODEL...   (DIR default build)
#
# e.g. `scripts/fetch-models.sh openai/whisper-tiny` for the test suites or
# `scripts/fetch-models.sh openai/whisper-base` for dictation. It builds
# nothing: tuvane-models must be built (scripts/build.sh). A model that
# `tuvane-models list` already shows (in the hub cache or a user folder) is
# passed over and nothing is printed for it; otherwise it says what it
# fetches, tuvane-models shows the progress (a bar on a terminal, a line every
# few seconds in a log) and it says how long it took. The hub cache and the
# hub are the standard client's: HF_HUB_CACHE, HF_HOME, HF_ENDPOINT and the
# other HF_* variables are passed on as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
build=build
if [[ ${1:-} == --build ]]; then
  build=${2:?usage: scripts/fetch-models.sh [--build DIR] MODEL...}
  shift 2
fi
(($#)) || { echo "usage: scripts/fetch-models.sh [--build DIR] MODEL..." >&2; exit 2; }
models=$build/speech/models/tuvane-models
[[ -x $models ]] || { echo "fetch-models: $models is not built: run scripts/build.sh" >&2; exit 1; }

installed=$("$models" list --json)
for model in "$@"; do
  grep -qF "\"name\":\"$model\"" <<<"$installed" && continue
  say "models: fetching $model from ${HF_ENDPOINT:-https://huggingface.co}"
  started=$SECONDS
  "$models" add "$model" >/dev/null
  say "models: $model installed in $(duration $((SECONDS - started)))"
done
