#!/usr/bin/env bash
# Sets the machine up for the tests (scripts/setup.sh test: the build's
# packages and the test servers and peers), builds with warnings as errors,
# fetches the models the tests read with the built tuvane-models
# (scripts/fetch-models.sh, into the standard hub cache) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
bash scripts/build.sh
bash scripts/fetch-models.sh openai/whisper-tiny
ctest --preset release
