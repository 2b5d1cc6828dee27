#!/usr/bin/env bash
# A private Xvfb display for tests, benchmarks and demos.
#
#   xvfb.sh start DIR [--size WIDTHxHEIGHT]   prints the environment to use
#   xvfb.sh stop DIR                          ends that display
#
# The server has the XTEST, RANDR and XKEYBOARD extensions. It always runs
# with -noreset: without it the server resets whenever its last client leaves
# and the pointer jumps back to the centre, which a test would read as a move.
set -euo pipefail

fixture=xvfb
source "$(dirname "$0")/fixture.bash"

start() {
  local dir=$1 size=1280x800
  shift
  while (($#)); do
    case $1 in
      --size) size=$2; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  command -v Xvfb >/dev/null || die "Xvfb is missing: run scripts/setup.sh"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  rm -f "$dir/displayfd"
  mkfifo "$dir/displayfd"
  # -displayfd lets the server pick a free display number and tell us which,
  # so parallel runs never race for the same one. The descriptor is opened
  # read-write so that opening does not wait for the server.
  exec 3<>"$dir/displayfd"
  setsid Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset \
    </dev/null >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  local display=
  if ! read -r -t 30 display <&3 || [[ -z $display ]]; then
    exec 3<&-
    stop "$dir"
    die "Xvfb did not start (see $dir/log)"
  fi
  exec 3<&-
  printf 'export DISPLAY=:%s\n' "$display"
}

stop() {
  local dir=$1
  end_process "$dir/pid"
}

case ${1:-} in
  start) dir=${2:?directory}; shift 2; start "$dir" "$@" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: xvfb.sh start|stop DIR [--size WxH]" ;;
esac
