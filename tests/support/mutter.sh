#!/usr/bin/env bash
# A private headless GNOME compositor (mutter) for tests, benchmarks and demos.
#
#   mutter.sh start DIR [--size WIDTHxHEIGHT[,WIDTHxHEIGHT...]] [--layout XKB-LAYOUT]
#                                  prints the environment to use
#   mutter.sh stop DIR             ends the compositor and its helpers
#
# DIR becomes the session's runtime folder (XDG_RUNTIME_DIR). In it run a
# private D-Bus session bus (mutter's RemoteDesktop, ScreenCast and
# DisplayConfig services live there), a private PipeWire with WirePlumber
# (screen casts, which absolute pointer motion needs, are PipeWire streams)
# and mutter itself: Wayland only, one virtual monitor of each given size
# (default one of 1920x1080; the first is the primary one), keyboard layout
# "us" unless --layout names another.
# `pid` holds mutter's process id, so a test can kill the compositor alone.
set -euo pipefail
fixture=mutter
# shellcheck source=tests/support/fixture.bash
source "$(dirname "$0")/fixture.bash"

environment() {
  local dir=$1
  printf 'export XDG_RUNTIME_DIR=%s\n' "$dir"
  printf 'export DBUS_SESSION_BUS_ADDRESS=unix:path=%s/bus\n' "$dir"
  printf 'export WAYLAND_DISPLAY=%s\n' "$(cat "$dir/wayland-name")"
}

start() {
  DIR=$1
  shift
  local size=1920x1080 layout=us
  while (($#)); do
    case $1 in
      --size) size=$2; shift 2 ;;
      --layout) layout=$2; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  require dbus-daemon dbus-send mutter pipewire wireplumber
  mkdir -p "$DIR"
  DIR=$(cd "$DIR" && pwd)
  chmod 700 "$DIR"
  if [[ -f $DIR/pid ]] && running "$(cat "$DIR/pid")"; then
    die "a compositor already runs in $DIR"
  fi
  # A name of our own, so that parallel runs never meet on one socket.
  echo "wayland-tuvane-$$" >"$DIR/wayland-name"
  export XDG_RUNTIME_DIR=$DIR HOME=$DIR XDG_CONFIG_HOME=$DIR/config
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$DIR/bus
  # Settings in memory only: nothing of the machine's own desktop leaks in.
  export GSETTINGS_BACKEND=memory
  unset DISPLAY WAYLAND_DISPLAY

  start_session_bus

  launch pipewire pipewire
  wait_for "pipewire" "$(cat "$DIR/pipewire.pid")" test -S "$DIR/pipewire-0"
  launch wireplumber wireplumber

  # Mutter without GNOME Shell always asks libxkbcommon for the "us" layout;
  # another layout is put in its place in a private copy of the XKB data.
  if [[ $layout != us ]]; then
    [[ -f /usr/share/X11/xkb/symbols/$layout ]] || die "no XKB layout $layout"
    cp -rs /usr/share/X11/xkb "$DIR/xkb"
    rm "$DIR/xkb/symbols/us"
    printf 'default xkb_symbols "basic" { include "%s" };\n' "$layout" >"$DIR/xkb/symbols/us"
    export XKB_CONFIG_ROOT=$DIR/xkb
  fi
  local monitors=()
  IFS=, read -ra sizes <<<"$size"
  for each in "${sizes[@]}"; do
    monitors+=(--virtual-monitor "$each")
  done
  launch mutter mutter --headless --wayland --no-x11 \
    --wayland-display "$(cat "$DIR/wayland-name")" "${monitors[@]}"
  cp "$DIR/mutter.pid" "$DIR/pid"
  local pid
  pid=$(cat "$DIR/pid")
  wait_for "mutter" "$pid" test -S "$DIR/$(cat "$DIR/wayland-name")"
  wait_for "mutter's remote desktop" "$pid" has_name org.gnome.Mutter.RemoteDesktop
  wait_for "mutter's screen cast" "$pid" has_name org.gnome.Mutter.ScreenCast
  wait_for "mutter's display config" "$pid" has_name org.gnome.Mutter.DisplayConfig
  environment "$DIR"
}

stop() {
  local dir=$1
  # The compositor first, then what it used.
  end_process "$dir/mutter.pid"
  rm -f "$dir/pid"
  end_process "$dir/wireplumber.pid"
  end_process "$dir/pipewire.pid"
  end_process "$dir/dbus.pid"
}

case ${1:-} in
  start) dir=${2:?directory}; shift 2; start "$dir" "$@" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: mutter.sh start|stop DIR [--size WxH] [--layout LAYOUT]" ;;
esac
