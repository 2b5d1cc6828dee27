# shellcheck shell=bash
# Configures a build folder from a preset of CMakePresets.json (sourced by the
# build scripts, not run).
#
#   configure_preset NAME
#
# The preset named NAME builds into build/ (release) or build-NAME/. The
# folder is configured when it is new, when CMakePresets.json changed, or when
# its cache changed after the preset last configured it (a hand-run
# `cmake -D...`, or CMake re-running itself for a changed CMakeLists.txt), so
# a folder configured otherwise is put back. Otherwise nothing is run, which
# keeps a build with nothing to do quiet and quick. Sets PRESET_DIR, and
# PRESET_CONFIGURED to 1 when it configured.
configure_preset() {
  local name=$1
  PRESET_DIR=build
  [[ $name == release ]] || PRESET_DIR=build-$name
  PRESET_CONFIGURED=0
  local stamp=$PRESET_DIR/.configured-by-preset
  if [[ -f $PRESET_DIR/build.ninja && -f $stamp && ! CMakePresets.json -nt $stamp &&
        ! $PRESET_DIR/CMakeCache.txt -nt $stamp ]]; then
    return 0
  fi
  run_stage "configure $name" '^-- (The|Found|Checking)' cmake --preset "$name"
  rm -f "$STAGE_LOG"
  touch "$stamp"
  PRESET_CONFIGURED=1
}
