#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: on a machine that already has everything it checks the list and
# prints nothing. Otherwise it says which packages it installs, shows apt's
# progress and how long each step took, and shows a failed step's log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy
  libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev valgrind strace
  # libraries
  nlohmann-json3-dev libicu-dev
  libpulse-dev libsoxr-dev libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  libx11-dev libxtst-dev libxrandr-dev libxi-dev libxkbcommon-dev libxkbcommon-x11-dev
  # run-time and end-to-end test peers
  pulseaudio pulseaudio-utils pocketsphinx pocketsphinx-testdata sox
  pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
  xvfb xterm x11-xkb-utils x11-utils x11-xserver-utils xdotool imagemagick python3
  fonts-dejavu-core xfonts-base
  # GNOME backend (sd-bus) and its end-to-end peers: headless mutter with a
  # private D-Bus and PipeWire, foot as the Wayland text receiver, and the
  # Wayland client library and protocols for the probe window
  libsystemd-dev mutter pipewire wireplumber dbus-daemon dbus-bin libglib2.0-bin foot
  libwayland-dev libwayland-bin wayland-protocols
  # KDE backend: headless KWin as its end-to-end peer, KDE's protocol XML
  kwin-wayland plasma-wayland-protocols
  # the desktop portal backend's tests: a fake portal in Python (D-Bus
  # bindings and the GLib main loop)
  python3-dbus python3-gi
  # packaging: the Debian package's dependencies (dpkg-shlibdeps), checking
  # its programs and man pages
  dpkg-dev file mandoc man-db
  # wlroots backend: headless sway as its end-to-end peer, grim, and wtype for
  # the benchmark
  sway grim wtype
  # speech bench: festival's kal and slt voices and espeak-ng synthesize its
  # sentences; numpy mixes the noise, matplotlib draws the chart
  festival festvox-kallpc16k festvox-us-slt-hts espeak-ng python3-numpy python3-matplotlib
)
# The Node client (clients/node) builds and tests with node and npm: Debian's,
# unless both are already here from elsewhere (a newer Node, for example).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

# One query for the whole list: a package dpkg does not know is missing too.
declare -A have=()
while read -r name status; do
  [[ $status == "install ok installed" ]] && have[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n ${have[$p]:-} ]] || missing+=("$p")
done
((${#missing[@]})) || exit 0

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)

say "setup: installing ${#missing[@]} Debian package(s) and what they need: ${missing[*]}"
run_stage "package lists" '^(Get|Hit):' "${apt[@]}" update
say "setup: package lists updated in $(duration "$STAGE_SECONDS")"
rm -f "$STAGE_LOG"
run_stage install '^(Get:|Unpacking |Setting up )' \
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
added=$(grep -oE '^[0-9]+ upgraded, [0-9]+ newly installed' "$STAGE_LOG" | grep -oE '[0-9]+ newly' |
  grep -oE '[0-9]+' || true)
say "setup: ${added:-the} package(s) installed in $(duration "$STAGE_SECONDS")"
rm -f "$STAGE_LOG"
