# shellcheck shell=bash
# Stage runner for the set-up and build scripts (sourced, not run).
#
#   run_stage NAME PATTERN command [args...]
#
# Runs the command with its output going to a log file. While it runs, the
# latest output line matching PATTERN (an extended regular expression: apt's
# "Setting up" lines, ninja's "[n/m]" lines) is shown as progress: on a
# terminal as one line rewritten in place, otherwise (CI, a pipe) at most
# once every PROGRESS_EVERY seconds (default 15). When the command fails,
# the stage's whole log is shown. Sets STAGE_SECONDS and STAGE_LOG; returns
# the command's status. The log of a stage that succeeded is left for the
# caller to read and remove.

PROGRESS_EVERY=${PROGRESS_EVERY:-15}

# "42 s" or "3 min 05 s".
duration() {
  local seconds=$1
  if ((seconds < 60)); then
    printf '%d s' "$seconds"
  else
    printf '%d min %02d s' $((seconds / 60)) $((seconds % 60))
  fi
}

say() {
  printf '[%s]\n' "$*"
}

# Reads the command's output: every line into the log, matching lines shown.
_show_progress() {
  local name=$1 pattern=$2 log=$3 line shown=0 last_print=$((SECONDS - PROGRESS_EVERY)) width
  width=$(tput cols 2>/dev/null || echo 80)
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line =~ $pattern ]] || continue
    if [[ -t 1 ]]; then
      local text="  $name: $line"
      printf '\r\033[K%s' "${text:0:width-1}"
      shown=1
    elif ((SECONDS - last_print >= PROGRESS_EVERY)); then
      printf '  %s: %s\n' "$name" "$line"
      last_print=$SECONDS
    fi
  done
  if ((shown)); then printf '\r\033[K'; fi
}

run_stage() {
  local name=$1 pattern=$2
  shift 2
  STAGE_LOG=$(mktemp "${TMPDIR:-/tmp}/tuvane-${name// /-}.XXXXXX")
  local started=$SECONDS status
  set +e
  "$@" 2>&1 | _show_progress "$name" "$pattern" "$STAGE_LOG"
  status=${PIPESTATUS[0]}
  set -e
  STAGE_SECONDS=$((SECONDS - started))
  if ((status != 0)); then
    say "$name failed after $(duration "$STAGE_SECONDS") (status $status); its log, $STAGE_LOG:"
    cat "$STAGE_LOG"
    say "end of the $name log"
    return "$status"
  fi
  return 0
}
