#!/usr/bin/env bash
# Installs the Debian packages the project needs for a purpose:
#
#   scripts/setup.sh [build|test|bench]   (default build)
#
# build: what building needs (configuring build/ included, whose test
#        targets want GoogleTest, Google Benchmark and nlohmann-json headers)
#        and what the demo, scripts/dictate.sh, runs: a private PulseAudio
#        playing a recording, a private Xvfb with xterm. scripts/build.sh asks
#        for this.
# test:  all of build, and the test servers and peers: the compositors (sway,
#        mutter, KWin), PipeWire, the D-Bus tools, xdotool, wtype, ImageMagick,
#        valgrind, clang for the fuzz targets and the linters, the packaging
#        tools and Node for the client. scripts/test.sh, sanitize.sh, fuzz.sh
#        and valgrind.sh ask for this.
# bench: all of test, and the speech bench's voices and chart (run by hand).
#
# Idempotent: on a machine that already has everything it checks the list and
# prints nothing. Otherwise it says which packages it installs, shows apt's
# progress and how long each step took, and shows a failed step's log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
purpose=${1:-build}

build_packages=(
  # toolchain, and the test frameworks that configuring the tree asks for
  # (FuzzedDataProvider.h comes with libclang-rt)
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  # clang's OpenMP runtime: the Whisper engine's layers use OpenMP, and the
  # fuzz build compiles them with clang
  libomp-14-dev
  # libraries of the programs and their backends; tuvane-models reads the
  # hub's JSON (nlohmann-json, also the tests' JSON oracle), downloads with
  # libcurl and checks hashes with OpenSSL's libcrypto
  libicu-dev libpulse-dev libsoxr-dev libwebrtc-audio-processing-dev libseccomp-dev libpocketsphinx-dev libsphinxbase-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  # the Whisper engine: the FFT of its front end, BLAS (the OpenMP flavour,
  # which starts no thread before its first product), zlib for its guards
  libfftw3-dev libopenblas-openmp-dev zlib1g-dev
  libx11-dev libxtst-dev libxrandr-dev libxi-dev libxkbcommon-dev libxkbcommon-x11-dev
  libdbus-1-dev libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols
  # the English model, and the demo: a private PulseAudio whose microphone
  # plays a recording (sox, pacat), a private Xvfb with xterm as the window
  pocketsphinx-en-us pocketsphinx-testdata pulseaudio pulseaudio-utils sox
  xvfb xterm x11-utils fonts-dejavu-core xfonts-base
)
test_packages=(
  # linters, the fuzz targets' compiler, memcheck
  clang clang-format clang-tidy valgrind strace
  # the colour emoji font the application suites' receivers draw emoji with
  fonts-noto-color-emoji
  # the speech suites' second audio server and the command-line recognizer
  pipewire pipewire-bin pipewire-pulse wireplumber pocketsphinx
  # the Whisper suite speaks its French, German, Spanish and Portuguese
  # sentences at test time
  espeak-ng
  # X11 peers: keyboard maps, the pointer and screenshots
  x11-xkb-utils x11-xserver-utils xdotool imagemagick
  # GNOME: headless mutter with a private D-Bus and PipeWire, foot as the
  # Wayland text receiver
  mutter dbus-daemon dbus-bin libglib2.0-bin foot
  # KDE: headless KWin
  kwin-wayland
  # wlroots: headless sway, grim for screenshots, wtype for the benchmark
  sway grim wtype
  # the applications the text goes into (tests/apps_e2e): Chromium, a GTK 3
  # and a Qt 5 text field through Debian's python3 (Qt on Wayland through
  # qtwayland5)
  chromium python3-gi gir1.2-gtk-3.0 python3-pyqt5 qtwayland5
  # the desktop portal's tests: a fake portal in Python (D-Bus bindings and
  # the GLib main loop), the real portal with its GNOME backend on the
  # headless mutter, and the filtering proxy a Flatpak puts in front of the
  # session bus; the accessibility bus and its bindings, through which the
  # tests read the portal's dialog as a screen reader does
  python3-dbus python3-gi xdg-desktop-portal xdg-desktop-portal-gnome xdg-dbus-proxy
  at-spi2-core gir1.2-atspi-2.0
  # packaging: the Debian package's dependencies (dpkg-shlibdeps), checking
  # its programs and man pages
  dpkg-dev file mandoc man-db
)
# The speech bench (bench/speech/accuracy_latency.py, whisper_trial.py), run
# by hand: festival's kal and slt voices and espeak-ng synthesize its
# sentences, festival's Italian and Russian voices the multilingual set's
# extra conditions, numpy mixes the noise, matplotlib draws the chart, venv
# holds the peers of the Whisper trial and speed bench (peers_venv.sh,
# speed_bench.py).
bench_packages=(festival festvox-kallpc16k festvox-us-slt-hts festvox-italp16k festvox-itapc16k festvox-ru
  espeak-ng python3-numpy python3-matplotlib python3-venv)
case $purpose in
  build) packages=("${build_packages[@]}") ;;
  bench) packages=("${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  test)
    packages=("${build_packages[@]}" "${test_packages[@]}")
    # The Node client (clients/node) builds and tests with node and npm:
    # Debian's, unless both are already here from elsewhere (a newer Node).
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
      packages+=(nodejs npm)
    fi
    ;;
  *)
    echo "usage: scripts/setup.sh [build|test|bench]" >&2
    exit 2
    ;;
esac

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
