#!/usr/bin/env bash
# A private headless KWin (KDE Plasma's Wayland compositor) for tests,
# benchmarks and demos, under a D-Bus session bus of its own.
#
#   kwin.sh start DIR [--size WIDTHxHEIGHT] [--layout XKB_LAYOUT] [--grant PROGRAM]...
#                     [--data-dir DATA_DIR]...
#       prints the environment to use
#   kwin.sh stop DIR
#       ends KWin and its bus
#
# The output is one virtual screen (default 1280x720). --layout sets KWin's
# keyboard layout (default us). --grant PROGRAM installs, before KWin starts,
# a .desktop file into a data folder of this fixture (on XDG_DATA_DIRS) whose
# Exec= is the canonical path of PROGRAM and whose X-KDE-Wayland-Interfaces
# names org_kde_kwin_fake_input and org_kde_kwin_keystate: KWin then offers
# those interfaces to that program, exactly as an installed package's file does. --data-dir puts
# a folder (such as an install prefix's share/) on KWin's XDG_DATA_DIRS, so
# the .desktop files installed there count. Without either no client gets
# the interface.
#
# Debian's kwin_wayland carries the cap_sys_resource file capability, which
# an unprivileged container cannot grant; the fixture runs a copy of the
# binary without it (KWin only uses it to raise its own limits).
set -euo pipefail

fixture=kwin
source "$(dirname "$0")/fixture.bash"

grant() {
  local dir=$1 program=$2 path name
  path=$(readlink -f "$program") || die "no such program: $program"
  [[ -x $path ]] || die "not a program: $program"
  name=$(basename "$path")
  mkdir -p "$dir/share/applications"
  cat >"$dir/share/applications/tuvane-test-$name-$(printf '%s' "$path" | md5sum | cut -c1-8).desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=$name (test)
Exec=$path
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate
DESKTOP
}

start() {
  local dir=$1 size=1280x720 layout=us data_dirs=
  local -a grants=()
  shift
  while (($#)); do
    case $1 in
      --size) size=$2; shift 2 ;;
      --layout) layout=$2; shift 2 ;;
      --grant) grants+=("$2"); shift 2 ;;
      --data-dir) data_dirs+=":$(cd "$2" && pwd)"; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  command -v kwin_wayland >/dev/null || die "kwin_wayland is missing: run scripts/setup.sh test"
  command -v dbus-daemon >/dev/null || die "dbus-daemon is missing: run scripts/setup.sh test"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  mkdir -p "$dir/runtime" "$dir/config" "$dir/cache" "$dir/share/applications"
  chmod 700 "$dir/runtime"
  for program in "${grants[@]}"; do
    grant "$dir" "$program"
  done
  # Meta with a button is KWin's own window action (move, raise, resize) by
  # default, as on any Plasma desktop; the tests want every click delivered.
  cat >"$dir/config/kwinrc" <<'KWINRC'
[MouseBindings]
CommandAll1=Nothing
CommandAll2=Nothing
CommandAll3=Nothing
CommandAllWheel=Nothing
KWINRC
  # A plain copy drops the file capability (it lives in an extended attribute).
  cp "$(command -v kwin_wayland)" "$dir/kwin_wayland"

  local bus
  bus=$(dbus-daemon --session --fork --nopidfile --address="unix:path=$dir/bus" \
    --print-address=1 --print-pid=1 \
    2>>"$dir/log") || die "dbus-daemon did not start (see $dir/log)"
  local address pid
  address=$(sed -n 1p <<<"$bus")
  pid=$(sed -n 2p <<<"$bus")
  echo "$pid" >"$dir/dbus.pid"

  local socket="kwin-$$-$RANDOM"
  (
    export XDG_RUNTIME_DIR=$dir/runtime XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache
    export XDG_DATA_DIRS=$dir/share$data_dirs:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
    export DBUS_SESSION_BUS_ADDRESS=$address XKB_DEFAULT_LAYOUT=$layout
    export QT_QPA_PLATFORM=wayland KWIN_COMPOSE=Q
    unset WAYLAND_DISPLAY DISPLAY
    exec setsid "$dir/kwin_wayland" --virtual --no-lockscreen --no-global-shortcuts \
      --no-kactivities --socket "$socket" --width "${size%x*}" --height "${size#*x}" \
      </dev/null >>"$dir/log" 2>&1
  ) &
  echo $! >"$dir/pid"
  for _ in $(seq 300); do
    [[ -S $dir/runtime/$socket ]] && break
    running "$(cat "$dir/pid")" || { stop "$dir"; die "KWin ended at start (see $dir/log)"; }
    sleep 0.1
  done
  [[ -S $dir/runtime/$socket ]] || { stop "$dir"; die "KWin did not start (see $dir/log)"; }
  printf 'export WAYLAND_DISPLAY=%s\n' "$socket"
  printf 'export XDG_RUNTIME_DIR=%s\n' "$dir/runtime"
  printf 'export DBUS_SESSION_BUS_ADDRESS=%s\n' "$address"
  printf 'export XDG_DATA_DIRS=%s\n' "$dir/share$data_dirs:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
}

stop() {
  local dir=$1
  end_process "$dir/pid"
  end_process "$dir/dbus.pid"
}

case ${1:-} in
  start) dir=${2:?directory}; shift 2; start "$dir" "$@" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: kwin.sh start|stop DIR [--size WxH] [--layout L] [--grant PROGRAM] [--data-dir D]" ;;
esac
