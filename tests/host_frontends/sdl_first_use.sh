#!/bin/sh
# What a reader meets first in the window, with an issue executable, under
# a virtual X server: the wheel scrolls the first article, SIGINT and
# SIGTERM end the run through its closing lines with 130 and 143, and
# ZTG_AUDIO_OUT captures the window's sound.
# Usage: sdl_first_use.sh ISSUE WORKDIR
set -u
. "$(cd "$(dirname "$0")" && pwd)/xvfb.sh"
issue=$1
work=$2
for tool in Xvfb xwd convert compare xdotool; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
mkdir -p "$work"
cd "$work" || exit 1
export ZTG_STATE_DIR="$work/state"
rm -f *.png

xvfb=
trap 'kill $xvfb 2>/dev/null' EXIT
start_xvfb
fail() { echo "FAIL: $*"; status=1; }
status=0
title=$(basename "$issue" | tr a-z A-Z)

printf 'wait 3\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n' >leave.script
ZTG_HOST=headless ZTG_SCRIPT=leave.script "$issue" /nointro /nogif >headless.out || { echo "headless run failed"; exit 1; }
tail -n 2 headless.out >closing.txt

shot() { xwd -id "$1" -silent >win.xwd && convert win.xwd -alpha off "$2"; }
window() {
  for i in $(seq 60); do
    w=$(xdotool search --name "^$title\$" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.25
  done
  return 1
}

for sig in INT TERM; do
  rm -f sound.wav
  capture=
  [ $sig = TERM ] && capture=sound.wav
  # SDL and X keep memory they never free (as in host_sdl_test): no leak
  # check for the window runs.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  SDL_AUDIODRIVER=dummy ZTG_HOST=sdl ZTG_AUDIO_OUT=$capture "$issue" /nointro /nogif >sdl.out 2>sdl.err &
  pid=$!
  win=$(window) || { fail "no window"; cat sdl.err; kill $pid; continue; }
  sleep 3  # the first article has opened
  if [ $sig = INT ]; then
    # The wheel over the article: towards the reader scrolls it on.
    xdotool mousemove --window "$win" 300 200
    shot "$win" before.png
    for i in 1 2 3 4 5 6; do xdotool click --window "$win" 5; sleep 0.1; done
    sleep 1
    shot "$win" after.png
    diff=$(compare -metric AE before.png after.png null: 2>&1)
    [ "$diff" != 0 ] || fail "the wheel did not scroll the article"
  fi
  kill -$sig $pid
  wait $pid
  code=$?
  want=$([ $sig = INT ] && echo 130 || echo 143)
  [ $code = $want ] || fail "SIG$sig ended the window's run with $code, not $want"
  tail -n 2 sdl.out >closing-shown.txt
  cmp -s closing.txt closing-shown.txt || { fail "SIG$sig: the closing lines are missing"; cat sdl.out sdl.err; }
  if [ -n "$capture" ]; then
    # A second and more at 48 kHz stereo, 16 bits: over 100 KB.
    size=$(stat -c %s sound.wav 2>/dev/null || echo 0)
    [ "$size" -gt 100000 ] && [ "$(head -c 4 sound.wav)" = RIFF ] || fail "no sound captured from the window ($size bytes)"
  fi
done
exit $status
