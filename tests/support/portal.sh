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
# finding no compositor there, reaches the portal. `pid` holds the portal's
# process id, so a test can end the portal alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

die() { echo "portal: $*" >&2; exit 1; }

require() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh"
  done
}

environment() {
  local dir=$1
  printf 'export XDG_RUNTIME_DIR=%s\n' "$dir"
  printf 'export DBUS_SESSION_BUS_ADDRESS=unix:path=%s/bus\n' "$dir"
  printf 'export WAYLAND_DISPLAY=wayland-tuvane-none-%s\n' "$(cat "$dir/dbus.pid")"
}

# Waits until `check` succeeds, for at most 30 s, while `pid` lives.
wait_for() {
  local what=$1 pid=$2
  shift 2
  local tries=0
  until "$@" >/dev/null 2>&1; do
    ((++tries < 600)) || die "$what did not come up (see $DIR/*.log)"
    kill -0 "$pid" 2>/dev/null || die "$what exited (see $DIR/*.log)"
    sleep 0.05
  done
}

has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'
}

launch() {
  local name=$1
  shift
  setsid "$@" </dev/null >"$DIR/$name.log" 2>&1 &
  echo $! >"$DIR/$name.pid"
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
  require dbus-daemon dbus-send /usr/bin/python3
  /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null ||
    die "python3-dbus or python3-gi is missing: run scripts/setup.sh"
  mkdir -p "$DIR"
  DIR=$(cd "$DIR" && pwd)
  chmod 700 "$DIR"
  if [[ -f $DIR/pid ]] && kill -0 "$(cat "$DIR/pid")" 2>/dev/null; then
    die "a portal already runs in $DIR"
  fi
  export XDG_RUNTIME_DIR=$DIR
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$DIR/bus
  launch dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
  wait_for "dbus-daemon" "$(cat "$DIR/dbus.pid")" test -S "$DIR/bus"
  : >"$DIR/events.log"
  launch portal /usr/bin/python3 "$here/fake_portal.py" --log "$DIR/events.log" "${options[@]}"
  cp "$DIR/portal.pid" "$DIR/pid"
  wait_for "the fake portal" "$(cat "$DIR/pid")" has_name org.freedesktop.portal.Desktop
  environment "$DIR"
}

end_process() {
  local file=$1 pid
  [[ -f $file ]] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$file"
}

stop() {
  local dir=$1
  end_process "$dir/portal.pid"
  rm -f "$dir/pid"
  end_process "$dir/dbus.pid"
}

case ${1:-} in
  start) dir=${2:?directory}; shift 2; start "$dir" "$@" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: portal.sh start|stop DIR [--deny] [--size WxH] [--position X,Y]" ;;
esac
