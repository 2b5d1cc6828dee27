#!/usr/bin/env bash
# A private session bus with a fake desktop portal (fake_portal.py beside
# this script) for tests of the portal backend.
#
#   portal.sh start DIR [--deny] [--size WIDTHxHEIGHT] [--position X,Y]
#                                  prints the environment to use
#   portal.sh stop DIR             ends the portal and the bus
#
# DIR becomes the session's runtime folder. The portal writes every input
# event it receives to DIR/events.log, one JSON line each; --deny makes it
# refuse the user's consent. WAYLAND_DISPLAY names a socket that does not
# exist, so that tuvane-input tries its Wayland backends and, the others
# finding no compositor there, reaches the portal. SANDBOX_BUS_ADDRESS is the
# filtering proxy a Flatpak puts in front of the session bus (fixture.bash's
# start_sandbox_bus), for a program run as if sandboxed. `pid` holds the
# portal's process id, so a test can end the portal alone.
set -euo pipefail
fixture=portal
# shellcheck source=tests/support/fixture.bash
source "$(dirname "$0")/fixture.bash"
here=$(cd "$(dirname "$0")" && pwd)

environment() {
  local dir=$1
  printf 'export XDG_RUNTIME_DIR=%s\n' "$dir"
  printf 'export DBUS_SESSION_BUS_ADDRESS=unix:path=%s/bus\n' "$dir"
  printf 'export WAYLAND_DISPLAY=wayland-tuvane-none-%s\n' "$(cat "$dir/dbus.pid")"
  printf 'export SANDBOX_BUS_ADDRESS=unix:path=%s/sandbox-bus\n' "$dir"
}

start() {
  DIR=$1
  shift
  local options=()
  while (($#)); do
    case $1 in
      --deny) options+=(--deny); shift ;;
      --size | --position) options+=("$1" "$2"); shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  require dbus-daemon dbus-send xdg-dbus-proxy /usr/bin/python3
  /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null ||
    die "python3-dbus or python3-gi is missing: run scripts/setup.sh"
  mkdir -p "$DIR"
  DIR=$(cd "$DIR" && pwd)
  chmod 700 "$DIR"
  if [[ -f $DIR/pid ]] && running "$(cat "$DIR/pid")"; then
    die "a portal already runs in $DIR"
  fi
  export XDG_RUNTIME_DIR=$DIR
  start_session_bus
  : >"$DIR/events.log"
  launch portal /usr/bin/python3 "$here/fake_portal.py" --log "$DIR/events.log" "${options[@]}"
  cp "$DIR/portal.pid" "$DIR/pid"
  wait_for "the fake portal" "$(cat "$DIR/pid")" has_name org.freedesktop.portal.Desktop
  start_sandbox_bus
  environment "$DIR"
}

stop() {
  local dir=$1
  end_process "$dir/sandbox-bus.pid"
  end_process "$dir/portal.pid"
  rm -f "$dir/pid"
  end_process "$dir/dbus.pid"
}

case ${1:-} in
  start) dir=${2:?directory}; shift 2; start "$dir" "$@" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: portal.sh start|stop DIR [--deny] [--size WxH] [--position X,Y]" ;;
esac
