#!/bin/sh
# Two minutes of the issue in the SDL window (under a virtual X server,
# sound through SDL's dummy device unless SDL_AUDIODRIVER says otherwise)
# with the menu cursor moved about seven times a second, each move an
# effect; prints the host's statistics at the end (frames, pacing
# restarts, sound underruns, queue delay).
# Usage: window_run.sh ISSUE [SECONDS [KEY_GAP]]  (KEY_GAP 0: no moves)
set -u
issue=$(realpath "$1")
seconds=${2:-120}
gap=${3:-0.14}
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for i in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
(cd "$work" && ZTG_HOST=sdl ZTG_HOST_STATS=1 ZTG_STATE_DIR="$work/state" "$issue" /nointro 2>"$work/stats") &
run=$!
sleep 4
xdotool key Escape  # out of the editorial that opens by itself
sleep 2
end=$(( $(date +%s) + seconds ))
while [ "$(date +%s)" -lt "$end" ]; do
  if [ "$gap" = 0 ]; then sleep 1; continue; fi
  xdotool key Down
  sleep "$gap"
done
# Leave the main menu, then past the closing picture, its lens and the
# credits: a key a second until the run ends.
for i in $(seq 30); do
  kill -0 $run 2>/dev/null || break
  xdotool key Escape
  sleep 1
done
wait $run
echo "exit code $?"
cat "$work/stats"
