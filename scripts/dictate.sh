#!/usr/bin/env bash
# Sets the machine up, builds, then dictates into a window (see scripts/dictate.py).
set -euo pipefail
cd "$(dirname "$0")/.."
log=$(mktemp); bash scripts/build.sh >"$log" 2>&1 || { cat "$log"; exit 1; }; rm -f "$log"
exec python3 scripts/dictate.py "$@"
