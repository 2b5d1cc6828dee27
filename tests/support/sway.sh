#!/usr/bin/env bash
# A private headless sway compositor for tests, benchmarks and demos.
#
#   sway.sh start DIR [--second-output]   prints the environment to use
#   sway.sh stop DIR                      ends that compositor
#
# sway refuses to run as root, so the compositor runs as an unprivileged
# user (nobody, unless TUVANE_SWAY_UID/TUVANE_SWAY_GID say otherwise). That
# user may not reach DIR (a private temporary folder of root's), so its own
# folders live in a fresh folder under /tmp that DIR/home points to: run (the
# private XDG_RUNTIME_DIR), home and files. Wayland clients should run as
# that user too: prefix them with the words of $TUVANE_RUN_AS (a setpriv
# command). Files such clients write belong in $TUVANE_RUN_DIR.
#
# The output HEADLESS-1 is 1280x800 at the layout's origin; --second-output
# adds HEADLESS-2, 1280x800, at +1280,0. No window borders, no title bars, no
# XWayland, no key bindings: a window fills its output.
set -euo pipefail

fixture=sway
source "$(dirname "$0")/fixture.bash"

uid=${TUVANE_SWAY_UID:-65534}
gid=${TUVANE_SWAY_GID:-65534}
run_as=(setpriv "--reuid=$uid" "--regid=$gid" --clear-groups --)

environment() {
  local dir=$1
  printf 'export WAYLAND_DISPLAY=%s\n' "$(cat "$dir/display")"
  printf 'export XDG_RUNTIME_DIR=%s\n' "$(cat "$dir/home")/run"
  printf 'export SWAYSOCK=%s\n' "$(cat "$dir/ipc")"
  printf "export TUVANE_RUN_AS='%s'\n" "${run_as[*]}"
  printf 'export TUVANE_RUN_DIR=%s\n' "$(cat "$dir/home")/files"
}

config() {
  cat <<'CONFIG'
output HEADLESS-1 resolution 1280x800 position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
xwayland disable
CONFIG
}

swaymsg_() { "${run_as[@]}" env SWAYSOCK="$(cat "$dir/ipc")" swaymsg "$@" >/dev/null; }

outputs() {
  "${run_as[@]}" env SWAYSOCK="$(cat "$dir/ipc")" swaymsg -t get_outputs 2>/dev/null |
    grep -c '"name": "HEADLESS' || true
}

wait_for() {  # seconds, then a command that succeeds once the wait is over
  local tries=$(($1 * 20))
  shift
  until "$@"; do
    ((--tries > 0)) || return 1
    running "$(cat "$dir/pid")" || return 1
    sleep 0.05
  done
}

sockets_ready() {
  local socket ipc run
  run=$(cat "$dir/home")/run
  socket=$(find "$run" -maxdepth 1 -name 'wayland-[0-9]*' -type s -printf '%f\n' | head -1)
  ipc=$(find "$run" -maxdepth 1 -name 'sway-ipc.*.sock' -type s -print | head -1)
  [[ -n $socket && -n $ipc ]] || return 1
  echo "$socket" >"$dir/display"
  echo "$ipc" >"$dir/ipc"
  [[ $(outputs) -ge 1 ]]
}

start() {
  dir=$1
  local second=
  shift
  while (($#)); do
    case $1 in
      --second-output) second=1; shift ;;
      *) die "unknown option $1" ;;
    esac
  done
  for tool in sway swaymsg setpriv; do
    command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh test"
  done
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local home
  home=$(mktemp -d /tmp/tuvane-sway-user.XXXXXX)
  echo "$home" >"$dir/home"
  chmod 711 "$home"
  mkdir -p "$home/run" "$home/files"
  config >"$home/config"
  chown -R "$uid:$gid" "$home"
  chmod 700 "$home/run"
  setsid "${run_as[@]}" env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$home/config" </dev/null >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  wait_for 30 sockets_ready || { stop "$dir"; die "sway did not start (see $dir/log)"; }
  if [[ -n $second ]]; then
    swaymsg_ create_output
    swaymsg_ output HEADLESS-2 resolution 1280x800 position 1280 0
    swaymsg_ focus output HEADLESS-1
    wait_for 10 test "$(outputs)" -ge 2 || { stop "$dir"; die "no second output (see $dir/log)"; }
  fi
  environment "$dir"
}

stop() {
  local dir=$1
  end_process "$dir/pid"
  if [[ -f $dir/home ]]; then
    rm -rf "$(cat "$dir/home")"
    rm -f "$dir/home"
  fi
}

case ${1:-} in
  start) dir=${2:?directory}; shift 2; start "$dir" "$@" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: sway.sh start|stop DIR [--second-output]" ;;
esac
