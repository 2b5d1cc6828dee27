#!/usr/bin/env bash
# Sets the machine up for the tests (scripts/setup.sh test: the build's
# packages and the test servers and peers; scripts/test_models.sh: the models
# the tests read), builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
bash scripts/test_models.sh
bash scripts/build.sh
ctest --preset release
