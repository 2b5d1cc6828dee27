#!/usr/bin/env bash
# Runs a command inside a fresh private server of the shared fixture layer and
# stops the server afterwards, whatever the command did.
#
#   with.sh KIND [server options...] -- command [args...]
#
# KIND names a script beside this one (xvfb, pulse, ...) that follows the
# fixture contract: `KIND.sh start DIR [options]` prints `export NAME=VALUE`
# lines for the clients, `KIND.sh stop DIR` ends everything it started.
# The command sees that environment; the exit status is the command's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kind=${1:?usage: with.sh KIND [options] -- command}
shift
options=()
while (($#)) && [[ $1 != -- ]]; do
  options+=("$1")
  shift
done
[[ ${1:-} == -- ]] && shift
(($#)) || { echo "with.sh: no command given" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tuvane-$kind.XXXXXX")
cleanup() {
  "$here/$kind.sh" stop "$dir" || true
  rm -rf "$dir"
}
trap cleanup EXIT
environment=$("$here/$kind.sh" start "$dir" "${options[@]}") || exit 2
eval "$environment"
status=0
"$@" || status=$?
exit "$status"
