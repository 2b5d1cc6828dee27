#!/usr/bin/env bash
# The real desktop portal on a private headless GNOME compositor: mutter from
# mutter.sh beside this script, xdg-desktop-portal-gnome as the portal's
# backend (its dialogs are GTK windows on that mutter) and xdg-desktop-portal
# itself, and in front of the session bus the filtering proxy a Flatpak puts
# there, for a program that runs as if sandboxed.
#
#   gnome_portal.sh start DIR [mutter.sh options]   prints the environment to use
#   gnome_portal.sh stop DIR                        ends everything it started
#
# The environment is mutter.sh's (the full session bus, on which the test
# plays the user) plus SANDBOX_BUS_ADDRESS, the proxy's address: a program
# given it as DBUS_SESSION_BUS_ADDRESS sees the portal and nothing of
# mutter's own services. `pid` holds mutter's process id, `portal.pid`
# xdg-desktop-portal's.
set -euo pipefail
fixture=gnome_portal
# shellcheck source=tests/support/fixture.bash
source "$(dirname "$0")/fixture.bash"
here=$(cd "$(dirname "$0")" && pwd)

start() {
  DIR=$1
  shift
  require xdg-dbus-proxy /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome
  mkdir -p "$DIR"
  DIR=$(cd "$DIR" && pwd)
  local environment
  environment=$("$here/mutter.sh" start "$DIR" "$@") || exit 1
  eval "$environment"
  export HOME=$DIR XDG_CONFIG_HOME=$DIR/config GSETTINGS_BACKEND=memory
  # The backend first, with the compositor to put its dialogs on: the bus
  # would start it without WAYLAND_DISPLAY, and it would fail.
  launch portal-gnome /usr/libexec/xdg-desktop-portal-gnome
  wait_for "xdg-desktop-portal-gnome" "$(cat "$DIR/portal-gnome.pid")" \
    has_name org.freedesktop.impl.portal.desktop.gnome
  XDG_CURRENT_DESKTOP=GNOME launch portal /usr/libexec/xdg-desktop-portal
  wait_for "xdg-desktop-portal" "$(cat "$DIR/portal.pid")" has_name org.freedesktop.portal.Desktop
  start_sandbox_bus
  printf '%s\n' "$environment"
  printf 'export SANDBOX_BUS_ADDRESS=unix:path=%s/sandbox-bus\n' "$DIR"
}

stop() {
  local dir=$1
  end_process "$dir/sandbox-bus.pid"
  end_process "$dir/portal.pid"
  end_process "$dir/portal-gnome.pid"
  "$here/mutter.sh" stop "$dir"
}

case ${1:-} in
  start) dir=${2:?directory}; shift 2; start "$dir" "$@" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: gnome_portal.sh start|stop DIR [mutter.sh options]" ;;
esac
