#!/bin/sh
# make web-test: the web page in Debian's headless Chromium, checked against
# the native headless run of the same start (web/test/web_test.mjs).
#   scripts/web-test.sh [BUILD]
# Screenshots and the native reference land in BUILD/web-test.
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build}
top=$(pwd)
out=$top/$BUILD/web-test
mkdir -p "$out"
scripts/web.sh "$BUILD"

# The reference: the native program, headless, at the same moments: the
# main menu, then Candleflame from the Fun and Games menu, burning.
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
printf 'wait 3\nkey Esc\nwait 2\ndump-text %s\nscreenshot %s\n' "$out/native-menu.txt" "$out/native-menu.png" \
  > "$state/script.txt"
printf 'key 9 Enter\nuntil-text "F U N   A N D" 20\nwait 0.5\nkey 4 Enter\nwait 3\nscreenshot %s\nkey Space\n' \
  "$out/native-candle.png" >> "$state/script.txt"
rm -f "$out/native-menu.txt" "$out/native-menu.png" "$out/native-candle.png"
ZTG_HOST=headless ZTG_STATE_DIR="$state" ZTG_SCRIPT="$state/script.txt" "$BUILD/ztg-25" /nogif >"$out/native-run.log" 2>&1 || true
for f in native-menu.png native-candle.png; do
  [ -f "$out/$f" ] || { echo "web-test: the native reference run made no $f" >&2; exit 1; }
done

# The browser's driver, from the npm registry by the lock file; it never
# fetches a browser of its own: the test runs Debian's.
driver=$top/$BUILD/web-driver
mkdir -p "$driver"
cp web/test/package.json web/test/package-lock.json web/test/web_test.mjs web/test/browser.mjs "$driver/"
if [ ! -d "$driver/node_modules/puppeteer-core" ] || [ web/test/package-lock.json -nt "$driver/node_modules" ]; then
  (cd "$driver" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
node web/test/worklet_test.mjs web/sound-worklet.js
node "$driver/web_test.mjs" "$top/$BUILD/web" "$out"
