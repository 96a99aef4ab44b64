#!/bin/sh
# Installs the Debian packages the project needs, when any is missing.
#   scripts/deps.sh [run]   what building and running the issue needs
#   scripts/deps.sh test    that, and what the tests, benchmarks and fuzzing
#                           need on top
#   scripts/deps.sh web     that, and what the web page and its browser test
#                           need (emscripten, headless Chromium)
# An optional package that apt cannot install is reported and skipped: the
# build does without it (no SDL2, no window: the issue runs in the terminal).
set -e
RUN="build-essential cmake pkg-config libtomlplusplus-dev libpng-dev zlib1g-dev
libsndfile1-dev libsamplerate0-dev libcups2-dev nasm libxxhash-dev"
RUN_OPTIONAL="libsdl2-dev"
# clang and its runtime libraries (libFuzzer, the sanitizers) in Debian's
# default version; giflib only for the GIF decoding benchmark (bench/gfx),
# which compares against it; libx86emu only for the processor's test
# (tests/vpc), which compares our processor with it.
TEST="libx86emu-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth tmux x11-apps xdotool imagemagick
procps clang libclang-rt-dev cups printer-driver-cups-pdf poppler-utils libgif-dev ansilove"
# Headless Chromium for the test of the exported web pages (tests/export_html).
TEST="$TEST chromium"
# The web page: Debian's emscripten (with node's acorn and binaryen); npm
# for the browser test's driver comes with node, or as Debian's package.
# Its browser test runs the Chromium of the tests.
WEB="emscripten node-acorn binaryen"

case ${1:-run} in
  run) need=$RUN ;;
  test) need="$RUN $TEST" ;;
  web) need="$RUN $TEST $WEB" ;;
  *) echo "usage: $0 [run|test|web]" >&2; exit 2 ;;
esac

missing() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || printf ' %s' "$p"
  done
}
need=$(missing $need)
[ "${1:-run}" = web ] && ! command -v npm >/dev/null 2>&1 && need="$need npm"
optional=$(missing $RUN_OPTIONAL)
[ -z "$need$optional" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing:$need$optional"
if [ -n "$need" ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends $need
else
  $SUDO apt-get update -q || echo "apt-get update failed; trying the optional packages anyway"
fi
for p in $optional; do
  $SUDO apt-get install -y -q --no-install-recommends "$p" ||
    echo "could not install $p (optional); building without it"
done
