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
  pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
  xvfb xterm x11-xkb-utils x11-utils x11-xserver-utils xdotool imagemagick python3
  fonts-dejavu-core xfonts-base
)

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
