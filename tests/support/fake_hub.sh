#!/usr/bin/env bash
# A model hub on loopback (fake_hub.py beside this script) for the tests of
# tuvane-models.
#
#   fake_hub.sh start DIR --repos FOLDER   prints the environment to use
#   fake_hub.sh stop DIR                   ends the hub
#
# FOLDER holds the repositories the hub serves, as FOLDER/ORG/NAME/FILE.
# HF_ENDPOINT points the standard client's variables at the hub;
# TUVANE_FAKE_HUB is DIR, where a test writes faults.json and reads
# requests.log (see fake_hub.py). `pid` holds the hub's process id.
set -euo pipefail
fixture=fake_hub
# shellcheck source=tests/support/fixture.bash
source "$(dirname "$0")/fixture.bash"
here=$(cd "$(dirname "$0")" && pwd)

start() {
  DIR=$1
  shift
  local repos=
  while (($#)); do
    case $1 in
      --repos) repos=$2; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  [[ -n $repos ]] || die "--repos FOLDER is needed"
  require /usr/bin/python3
  mkdir -p "$DIR"
  DIR=$(cd "$DIR" && pwd)
  if [[ -f $DIR/pid ]] && running "$(cat "$DIR/pid")"; then
    die "a hub already runs in $DIR"
  fi
  rm -f "$DIR/port"
  : >"$DIR/requests.log"
  launch hub /usr/bin/python3 "$here/fake_hub.py" --dir "$DIR" --repos "$repos"
  cp "$DIR/hub.pid" "$DIR/pid"
  wait_for "the fake hub" "$(cat "$DIR/pid")" test -s "$DIR/port"
  printf 'export HF_ENDPOINT=http://127.0.0.1:%s\n' "$(cat "$DIR/port")"
  printf 'export TUVANE_FAKE_HUB=%s\n' "$DIR"
}

stop() {
  local dir=$1
  end_process "$dir/hub.pid"
  rm -f "$dir/pid"
}

case ${1:-} in
  start) dir=${2:?directory}; shift 2; start "$dir" "$@" ;;
  stop) stop "${2:?directory}" ;;
  *) die "usage: fake_hub.sh start|stop DIR --repos FOLDER" ;;
esac
