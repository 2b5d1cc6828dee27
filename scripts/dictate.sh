#!/usr/bin/env bash
# Sets the machine up, builds, then dictates into a window (see scripts/dictate.py).
# The set-up and build say what they do, and nothing when there is nothing to do;
# only the two programs are built, which is all the driver runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh tuvane-speech tuvane-input
exec python3 scripts/dictate.py "$@"
