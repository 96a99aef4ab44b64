#!/bin/sh
# CPU of the issue's web page in headless Chromium (the tab's own task time,
# Performance.getMetrics) while it waits at the main menu and while an
# article scrolls, 20 s each, next to the native SDL window's (under a
# virtual X server) doing the same. By hand, after make web-test:
#   bench/web/page_cpu.sh [BUILD [SECONDS]]
# ARGS="/nogif /nomusic" waits in silence (the default: with the music).
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
SECONDS_EACH=${2:-20}
[ -f "$BUILD/web/ztg-25.wasm" ] && [ -d "$BUILD/web-driver/node_modules/puppeteer-core" ] ||
  { echo "run make web-test first" >&2; exit 2; }
cp bench/web/page_cpu.mjs web/test/browser.mjs "$BUILD/web-driver/"
exec node "$BUILD/web-driver/page_cpu.mjs" "$(pwd)/$BUILD" "$SECONDS_EACH"
