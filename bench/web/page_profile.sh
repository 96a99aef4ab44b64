#!/bin/sh
# Where the web page's main thread spends its time, waiting or scrolling:
# the page built once more with function names (BUILD/web-profile) and
# profiled in headless Chromium. By hand, after make web-test:
#   bench/web/page_profile.sh [BUILD [wait|scroll [SECONDS]]]
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
MODE=${2:-wait}
SECONDS_EACH=${3:-8}
[ -d "$BUILD/web-driver/node_modules/puppeteer-core" ] || { echo "run make web-test first" >&2; exit 2; }
top=$(pwd)
export NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs
export EM_CACHE="$top/$BUILD/emcache"
export EM_FROZEN_CACHE=
emcmake cmake -S web -B "$BUILD/web-profile-build" -DCMAKE_BUILD_TYPE=Release -DZTG_NATIVE_BUILD="$top/$BUILD" \
  -DZTG_WEB_OUT="$top/$BUILD/web-profile" -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs >/dev/null
cmake --build "$BUILD/web-profile-build" -j "${JOBS:-6}" >/dev/null
cp bench/web/page_profile.mjs web/test/browser.mjs "$BUILD/web-driver/"
exec node "$BUILD/web-driver/page_profile.mjs" "$top/$BUILD/web-profile" "$MODE" "$SECONDS_EACH"
