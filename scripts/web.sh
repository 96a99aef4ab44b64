#!/bin/sh
# The issue as a web page, built with Debian's emscripten into BUILD/web
# (index.html, page.js, sound-worklet.js, ztg-25.js, ztg-25.wasm,
# ztg-25.data): any static file server serves it.
#   scripts/web.sh [BUILD]    BUILD is the native build folder (build)
# The native build comes first: its tools make the generated data and the
# issue's archive the page is built from.
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build}
JOBS=${JOBS:-6}
top=$(pwd)
native=$top/$BUILD
# emcc runs on Debian's node with Debian's node modules (acorn). Its system
# libraries are compiled once into a cache of this build's own (Debian's
# is read-only and frozen), without network.
export NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs
export EM_CACHE="$native/emcache"
export EM_FROZEN_CACHE=
export EMCC_CORES="$JOBS"
mkdir -p "$EM_CACHE"
if [ ! -f "$EM_CACHE/sysroot_install.stamp" ]; then
  echo "web: the first build compiles emscripten's system libraries into $EM_CACHE (a few minutes)"
fi
emcmake cmake -S web -B "$native/web-build" -DCMAKE_BUILD_TYPE=Release -DZTG_NATIVE_BUILD="$native" \
  -DZTG_WEB_OUT="$native/web" >/dev/null
cmake --build "$native/web-build" -j "$JOBS"
echo "web: the page is in $native/web"
