#!/usr/bin/env bash
# Builds the Node client and runs its tests against the programs named by
# TUVANE_SPEECH and TUVANE_INPUT (CTest points both at the programs of its build).
# The dependencies (TypeScript and Node's type declarations, both from the npm
# registry) are installed from package-lock.json the first time.
set -euo pipefail
cd "$(dirname "$0")"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh test" >&2; exit 1; }
done
[[ -d node_modules ]] || npm ci --no-audit --no-fund
npm run build
npm test
