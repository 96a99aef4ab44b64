#!/bin/sh
# mkissue export of issue 25: the text version is byte for byte what the
# program's /txtfile writes (and so for the mini fixture); the main menu and
# the editorial, loaded from the export in headless Chromium, match the
# headless frames of the issue: at most 28 of the 720x400 pixels (0.01%)
# differ by more than 5% of colour. The menu's page opens with its first
# entry focused, lit as the issue's selection bar. A missing 9th column
# alone differs in over a hundred pixels of the editorial and thousands of
# the menu.
# Usage: export_html.sh MKISSUE ISSUE MANIFEST MINI MINI_MANIFEST TOUR WORKDIR
set -u
mkissue=$1 issue=$2 manifest=$3 mini=$4 mini_manifest=$5 tour=$6 work=$7
fail() { echo "FAIL: $*"; exit 1; }
command -v chromium >/dev/null || fail "chromium is not installed (scripts/deps.sh test installs it)"
command -v compare >/dev/null || fail "ImageMagick's compare is not installed (scripts/deps.sh test)"
rm -rf "$work"
mkdir -p "$work/run" "$work/txt" "$work/mini-txt"
cd "$work" || exit 1
"$mkissue" export "$manifest" --html --text -o "$work/html" || fail "mkissue export failed"
"$mkissue" export "$mini_manifest" --text -o "$work/mini" || fail "mkissue export of the mini issue failed"
"$mkissue" export "$mini_manifest" -o "$work/none" 2>/dev/null
[ $? = 2 ] || fail "mkissue export without --html or --text did not refuse with status 2"
[ -e "$work/none" ] && fail "a refused mkissue export made its folder"

# The text versions.
for pair in "$issue:txt:html/ZTG-25.TXT" "$mini:mini-txt:mini/MINI-1.TXT"; do
  exe=${pair%%:*} rest=${pair#*:}
  dir=${rest%%:*} exported=${rest#*:}
  (cd "$dir" && ZTG_HOST=headless ZTG_STATE_DIR="$work/$dir/state" "$exe" /txtfile >/dev/null) || fail "$exe /txtfile failed"
  written=$(ls "$dir"/*.TXT)
  cmp "$written" "$exported" || fail "$exported differs from what $exe /txtfile writes"
done

# The headless frames.
(cd run && ZTG_HOST=headless ZTG_STATE_DIR="$work/run/state" ZTG_SCRIPT="$tour" "$issue" /nointro >out.txt 2>&1) ||
  fail "the headless run failed: $(cat run/out.txt)"

# The pages, each at 720x400 in a fresh profile.
shot() {
  sandbox=
  [ "$(id -u)" = 0 ] && sandbox=--no-sandbox
  rm -rf "$work/profile"
  timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/profile" $sandbox --hide-scrollbars \
    --window-size=720,400 --screenshot="$work/$2" "file://$work/html/$1" >"$work/chromium.log" 2>&1 ||
    fail "chromium could not load $1: $(tail -5 "$work/chromium.log")"
  [ -s "$work/$2" ] || fail "chromium wrote no screenshot of $1"
}
status=0
for spec in "index.html menu.png" "editorial-3840.html editorial.png"; do
  set -- $spec
  page=$1 frame=$2
  shot "$page" "page-$frame"
  size=$(identify -format %wx%h "page-$frame")
  [ "$size" = 720x400 ] || fail "the screenshot of $page is $size"
  d=$(compare -metric AE -fuzz 5% "run/$frame" "page-$frame" "diff-$frame" 2>&1)
  echo "$page: $d of 288000 pixels differ from the headless frame"
  case $d in *[!0-9]*|'') fail "compare: $d" ;; esac
  [ "$d" -le 28 ] || { echo "FAIL: $page differs from the frame in more than 28 pixels"; status=1; }
done
exit $status
