#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: re-running it on a machine that already has everything is cheap.
set -euo pipefail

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
  xvfb xterm x11-xkb-utils x11-utils x11-xserver-utils xdotool imagemagick python3
  fonts-dejavu-core xfonts-base
  # GNOME backend (sd-bus) and its end-to-end peers: headless mutter with a
  # private D-Bus and PipeWire, foot as the Wayland text receiver, and the
  # Wayland client library and protocols for the probe window
  libsystemd-dev mutter pipewire wireplumber dbus-daemon dbus-bin libglib2.0-bin foot
  libwayland-dev libwayland-bin wayland-protocols
)
# The Node client (clients/node) builds and tests with node and npm: Debian's,
# unless both are already here from elsewhere (a newer Node, for example).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
