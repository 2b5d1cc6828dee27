#!/usr/bin/env bash
# Runs a command against a private Xvfb display of its own and stops the
# display afterwards, whatever the command did.
#
#   private_xvfb.sh [--size WIDTHxHEIGHT] [--] command [args...]
#
# The command sees DISPLAY set to the private display, whose server has the
# XTEST, RANDR and XKEYBOARD extensions; the exit status is the command's.
set -euo pipefail

size=1280x800
while (($#)); do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if ((!$#)); then
  echo "usage: private_xvfb.sh [--size WxH] [--] command [args...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null; then
  echo "private_xvfb.sh: Xvfb is missing; run scripts/setup.sh" >&2
  exit 2
fi

workdir=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT

# -displayfd lets the server pick a free display number and tell us which,
# so parallel runs never race for the same one.
mkfifo "$workdir/displayfd"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset \
  3>"$workdir/displayfd" >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
if ! read -r -t 30 display <"$workdir/displayfd" || [[ -z $display ]]; then
  echo "private_xvfb.sh: Xvfb did not start:" >&2
  cat "$workdir/xvfb.log" >&2
  exit 2
fi

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
