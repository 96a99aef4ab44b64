#!/bin/sh
# Installs the Debian packages the project needs, when any is missing.
set -e
PACKAGES="build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
libtomlplusplus-dev libsdl2-dev libpng-dev zlib1g-dev libsndfile1-dev libsamplerate0-dev
xvfb xauth tmux x11-apps imagemagick procps clang-14 libclang-rt-14-dev
libgif-dev"
# libgif-dev: only the GIF decoding benchmark (bench/gfx) compares against it.
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
