#!/usr/bin/env bash
# A private PulseAudio server for tests and demos, independent of any desktop.
#
#   pulse.sh start DIR [--no-mic | --silent-mic | --pipe-mic]
#                                                   prints the environment to use
#   pulse.sh stop DIR                               ends that server
#
# The server lives in DIR (its socket, state, log and pid). It has a null sink
# "speaker" (48 kHz stereo) that a test plays into, and, by default, a virtual
# microphone "mic": a remapped source over the speaker's monitor, which is not
# a monitor itself, set as the default source.
#   --no-mic      only the speaker: the sole source is its monitor
#   --silent-mic  "mic" is a pipe source that nobody writes: it delivers nothing
#   --pipe-mic    "mic" is a pipe source that the caller feeds through the FIFO
#                 DIR/mic.fifo (s16le, 48 kHz, stereo): it delivers what is
#                 written, when it is written, with none of the half second or
#                 more that a null sink's monitor holds audio back
#
# Usage: eval "$(pulse.sh start "$dir")"; ...; pulse.sh stop "$dir"
set -euo pipefail

fixture=pulse
source "$(dirname "$0")/fixture.bash"

environment() {
  local dir=$1
  printf 'export PULSE_SERVER=unix:%s/native\n' "$dir"
  printf 'export PULSE_RUNTIME_PATH=%s\n' "$dir"
  printf 'export PULSE_STATE_PATH=%s\n' "$dir"
  printf 'export PULSE_CLIENTCONFIG=%s/client.conf\n' "$dir"
  printf 'export PULSE_COOKIE=%s/cookie\n' "$dir"
}

start() {
  local dir=$1 kind=${2:-}
  require pulseaudio pactl
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [[ -f $dir/pid ]] && running "$(cat "$dir/pid")"; then
    die "a server already runs in $dir"
  fi
  # No client may start a server of its own when this one is not up yet.
  printf 'autospawn = no\n' >"$dir/client.conf"
  local modules=(
    "--load=module-native-protocol-unix auth-anonymous=0 auth-cookie=$dir/cookie socket=$dir/native"
    "--load=module-null-sink sink_name=speaker rate=48000 channels=2"
  )
  case $kind in
    "") modules+=("--load=module-remap-source source_name=mic master=speaker.monitor") ;;
    --silent-mic) modules+=("--load=module-pipe-source source_name=mic file=$dir/silent.fifo rate=48000 channels=2") ;;
    --pipe-mic) modules+=("--load=module-pipe-source source_name=mic file=$dir/mic.fifo format=s16le rate=48000 channels=2") ;;
    --no-mic) ;;
    *) die "unknown option $kind" ;;
  esac
  eval "$(environment "$dir")"
  # -n: none of the system's default.pa; as root it warns but runs as a user
  # server in our folder.
  XDG_RUNTIME_DIR=$dir HOME=$dir setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --disallow-exit --log-target="file:$dir/log" "${modules[@]}" \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/pid"
  local tries=0
  until pactl info >/dev/null 2>&1; do
    ((++tries < 300)) || { stop "$dir"; die "the server did not come up (see $dir/log)"; }
    running "$(cat "$dir/pid")" || die "the server exited (see $dir/log)"
    sleep 0.05
  done
  [[ $kind == --no-mic ]] || pactl set-default-source mic
  environment "$dir"
}

stop() {
  local dir=$1
  end_process "$dir/pid"
}

case ${1:-} in
  start) start "${2:?directory}" "${3:-}" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: pulse.sh start|stop DIR [--no-mic|--silent-mic|--pipe-mic]" ;;
esac
