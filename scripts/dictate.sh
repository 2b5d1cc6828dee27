#!/usr/bin/env bash
# Sets the machine up, builds, fetches the recommended speech model, then
# dictates into a window (see scripts/dictate.py).
# The set-up, build and fetch say what they do, and nothing when there is
# nothing to do; only the programs the driver runs and tuvane-models are built.
# The model (openai/whisper-base, about 290 MB) goes into the standard hub
# cache, with a progress bar on a terminal (scripts/fetch-models.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh tuvane-speech tuvane-input tuvane-models
bash scripts/fetch-models.sh openai/whisper-base
exec python3 scripts/dictate.py "$@"
