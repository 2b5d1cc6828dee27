#!/usr/bin/env bash
# A private PipeWire for tests and demos: pipewire, its session manager
# WirePlumber and its PulseAudio server pipewire-pulse, independent of any
# desktop. Clients talk to it through the PulseAudio protocol, as most
# desktop programs do.
#
#   pipewire.sh start DIR [--no-mic | --silent-mic | --pipe-mic | --no-session-manager]
#                                                  prints the environment to use
#   pipewire.sh stop DIR                           ends everything it started
#
# Everything lives in DIR: the sockets, the state, the logs, the pids, and a
# session bus of its own (WirePlumber quits without one). As with pulse.sh
# there is a null sink "speaker" (48 kHz stereo) that a test plays into, and,
# by default, a virtual microphone "mic": a remapped source over the speaker's
# monitor (48 kHz stereo: a 16 kHz mono one delivered no data), which is not
# a monitor itself, set as the default source.
#   --no-mic              only the speaker: the sole source is its monitor
#   --silent-mic          "mic" is a pipe source that nobody writes
#   --pipe-mic            "mic" is a pipe source that the caller feeds through
#                         the FIFO DIR/mic.fifo (s16le, 48 kHz, stereo)
#   --no-session-manager  as the default, then WirePlumber is stopped: the
#                         server can no longer link new streams to anything
#
# Usage: eval "$(pipewire.sh start "$dir")"; ...; pipewire.sh stop "$dir"
set -euo pipefail

fixture=pipewire
source "$(dirname "$0")/fixture.bash"

# What the clients need; the server processes get more (see server_environment).
environment() {
  local dir=$1
  printf 'export PULSE_SERVER=unix:%s/pulse/native\n' "$dir"
  printf 'export PULSE_RUNTIME_PATH=%s/pulse\n' "$dir"
  printf 'export PULSE_STATE_PATH=%s\n' "$dir"
  printf 'export PULSE_CLIENTCONFIG=%s/client.conf\n' "$dir"
  printf 'export PULSE_COOKIE=%s/cookie\n' "$dir"
  printf 'export PIPEWIRE_RUNTIME_DIR=%s\n' "$dir"
}

server_environment() {
  local dir=$1
  environment "$dir"
  printf 'export XDG_RUNTIME_DIR=%s\n' "$dir"
  printf 'export HOME=%s\n' "$dir"
  printf 'export XDG_CONFIG_HOME=%s/config\n' "$dir"
  printf 'export XDG_STATE_HOME=%s/state\n' "$dir"
  printf 'export XDG_DATA_HOME=%s/data\n' "$dir"
  printf 'export DBUS_SESSION_BUS_ADDRESS=unix:path=%s/bus\n' "$dir"
  # No desktop to ask for real-time scheduling or devices.
  printf 'export PIPEWIRE_LOG_SYSTEMD=false\n'
  printf 'export DISABLE_RTKIT=1\n'
}

# Starts one server process in the background, its pid in DIR/NAME.pid.
spawn() {
  local dir=$1 name=$2
  shift 2
  setsid "$@" </dev/null >"$dir/$name.log" 2>&1 &
  echo $! >"$dir/$name.pid"
}

wait_until() {
  local dir=$1 what=$2
  shift 2
  local tries=0
  until "$@" >/dev/null 2>&1; do
    ((++tries < 300)) || { stop "$dir"; die "$what did not come up (see $dir/*.log)"; }
    sleep 0.05
  done
}

# The default source is set once the session manager has seen "mic".
default_source_is_mic() {
  pactl set-default-source mic && [[ $(pactl get-default-source) == mic ]]
}

start() {
  local dir=$1 kind=${2:-}
  require pipewire pipewire-pulse wireplumber dbus-daemon pactl
  case $kind in
    "" | --no-mic | --silent-mic | --pipe-mic | --no-session-manager) ;;
    *) die "unknown option $kind" ;;
  esac
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [[ -f $dir/pipewire.pid ]] && running "$(cat "$dir/pipewire.pid")"; then
    die "a server already runs in $dir"
  fi
  mkdir -p "$dir/pulse" "$dir/config" "$dir/state" "$dir/data"
  printf 'autospawn = no\n' >"$dir/client.conf"
  eval "$(server_environment "$dir")"
  spawn "$dir" dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
  wait_until "$dir" "the session bus" test -S "$dir/bus"
  spawn "$dir" pipewire pipewire
  wait_until "$dir" "pipewire" test -S "$dir/pipewire-0"
  spawn "$dir" wireplumber wireplumber
  spawn "$dir" pipewire-pulse pipewire-pulse
  # The server the clients talk to counts as the fixture's main process.
  cp "$dir/pipewire-pulse.pid" "$dir/pid"
  wait_until "$dir" "pipewire-pulse" pactl info
  pactl load-module module-null-sink sink_name=speaker rate=48000 channels=2 >/dev/null
  case $kind in
    --no-mic) ;;
    --silent-mic)
      pactl load-module module-pipe-source source_name=mic file="$dir/silent.fifo" \
        rate=48000 channels=2 >/dev/null ;;
    --pipe-mic)
      pactl load-module module-pipe-source source_name=mic file="$dir/mic.fifo" format=s16le \
        rate=48000 channels=2 >/dev/null ;;
    *)
      pactl load-module module-remap-source source_name=mic master=speaker.monitor \
        rate=48000 channels=2 >/dev/null ;;
  esac
  [[ $kind == --no-mic ]] || wait_until "$dir" "the default source" default_source_is_mic
  if [[ $kind == --no-session-manager ]]; then
    stop_one "$dir" wireplumber
  fi
  environment "$dir"
}

# Ends the named processes: SIGTERM to all, up to 5 s, then SIGKILL.
stop_all() {
  local dir=$1 name pids=()
  shift
  for name in "$@"; do
    [[ -f $dir/$name.pid ]] || continue
    pids+=("$(cat "$dir/$name.pid")")
    kill "${pids[-1]}" 2>/dev/null || true
  done
  for _ in $(seq 100); do
    local alive=0 pid
    for pid in "${pids[@]}"; do running "$pid" && alive=1; done
    ((alive)) || break
    sleep 0.05
  done
  for pid in "${pids[@]}"; do
    if running "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
  done
  for name in "$@"; do rm -f "$dir/$name.pid"; done
}

stop_one() { stop_all "$1" "$2"; }

stop() {
  local dir=$1
  stop_all "$dir" pipewire-pulse wireplumber pipewire dbus
  rm -f "$dir/pid"
}

case ${1:-} in
  start) start "${2:?directory}" "${3:-}" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: pipewire.sh start|stop DIR [--no-mic|--silent-mic|--pipe-mic|--no-session-manager]" ;;
esac
