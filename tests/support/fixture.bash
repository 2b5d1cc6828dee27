# Helpers that the server scripts of the fixture layer source (not a server
# kind itself). The script sets `fixture` (its name, for messages) before
# sourcing, and `DIR` (the server's folder) before launching anything.

die() { echo "${fixture:-fixture}: $*" >&2; exit 1; }

require() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh test"
  done
}

# True while the process runs. A process that ended stays a zombie until
# whoever adopted it reaps it, and `kill -0` still reaches a zombie: where
# the init process reaps slowly (seconds, in some containers) every stop and
# every "did it exit" check would wait that long.
running() {
  local line state
  [[ -n ${1:-} ]] && read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  # The state follows the command name, which is in parentheses and may
  # hold spaces.
  state=${line##*) }
  [[ ${state%% *} != Z ]]
}

# Waits until `check` succeeds, for at most 30 s, while `pid` lives.
wait_for() {
  local what=$1 pid=$2
  shift 2
  local tries=0
  until "$@" >/dev/null 2>&1; do
    ((++tries < 600)) || die "$what did not come up (see $DIR/*.log)"
    running "$pid" || die "$what exited (see $DIR/*.log)"
    sleep 0.05
  done
}

# Whether a connection owns the name on the session bus.
has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'
}

# Starts a process of its own session in the background, its output in
# DIR/NAME.log and its process id in DIR/NAME.pid.
launch() {
  local name=$1
  shift
  setsid "$@" </dev/null >"$DIR/$name.log" 2>&1 &
  echo $! >"$DIR/$name.pid"
}

# Ends the process whose id the file holds: asked first, killed after 5 s.
end_process() {
  local file=$1 pid
  [[ -f $file ]] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    running "$pid" || break
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$file"
}

# A private session bus in DIR/bus for the processes started after it.
start_session_bus() {
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$DIR/bus
  launch dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
  wait_for "dbus-daemon" "$(cat "$DIR/dbus.pid")" test -S "$DIR/bus"
}

# The filtering proxy that Flatpak puts in front of the session bus, with
# Flatpak's rules for an application that asks for nothing more: it may own
# its own names, call the desktop portals and hear their broadcasts; mutter,
# KWin and every other service stay hidden. Listens on DIR/sandbox-bus.
start_sandbox_bus() {
  launch sandbox-bus xdg-dbus-proxy "$DBUS_SESSION_BUS_ADDRESS" "$DIR/sandbox-bus" --filter \
    '--own=app.tuvane.Host.*' '--call=org.freedesktop.portal.*=*' \
    '--broadcast=org.freedesktop.portal.*=@/org/freedesktop/portal/*'
  wait_for "xdg-dbus-proxy" "$(cat "$DIR/sandbox-bus.pid")" \
    env DBUS_SESSION_BUS_ADDRESS="unix:path=$DIR/sandbox-bus" dbus-send --session --print-reply \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId
}
