#!/bin/sh
# What the window costs a reader, under a virtual X server with no GPU (so
# the software picture path), with sound on through SDL's dummy audio
# driver (it takes the sound at the device's pace, as a card would, and
# needs none): the processor time of 20 s of continuous scrolling of the
# first article (the wheel, down and up again every 5 s) and of 20 s
# waiting at the menu, silent (/nomusic: every source silent) and with the
# menu's music, the time from a key (keys at the still menu among them) to
# the frame that answers it, from start to the first frame, the resident
# memory, and whether any GL library got mapped. Each figure is the median
# of the runs, printed beside a reference run of DOSBox doing the same
# work on the development machine and the goals.
# Run by hand, not by CTest:
#   bench/host/window.sh [ISSUE] [RUNS]     (default build/ztg-25, 3 runs)
# DURATION=S changes the 20 s; AUDIO=driver another SDL audio driver;
# SHOT=FILE.png keeps the menu as it was waited at.
set -u
here=$(cd "$(dirname "$0")" && pwd)
issue=$(realpath "${1:-$here/../../build/ztg-25}")
runs=${2:-3}
duration=${DURATION:-20}
audio=${AUDIO:-dummy}
for tool in Xvfb xdotool xwd convert; do
  command -v $tool >/dev/null || { echo "needs $tool"; exit 1; }
done
[ -x "$issue" ] || { echo "no issue at $issue"; exit 1; }
work=$(mktemp -d)
cd "$work" || exit 1
. "$here/../../tests/host_frontends/xvfb.sh"
xvfb=
pid=
trap 'kill $pid $xvfb 2>/dev/null; rm -rf "$work"' EXIT
# A desktop's X server runs on between programs; a virtual one resets
# itself whenever its last client leaves, and a window opened during that
# waits about 25 ms more for SDL's set-up: kept from resetting, as a
# desktop's.
XVFB_ARGS=-noreset start_xvfb
title=$(basename "$issue" | tr a-z A-Z)
export ZTG_STATE_DIR="$work/state"

# Processor time of every thread of the process so far, in ns.
cpu_ns() {
  cat /proc/$1/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
}
# Percent of one core over a stretch: START_NS END_NS WALL_START WALL_END.
percent() { awk "BEGIN { printf \"%.2f\\n\", ($2 - $1) * 100 / ($4 - $3) }"; }
now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >scroll.txt; : >wait.txt; : >answer.txt; : >music.txt; : >first.txt; : >rss.txt; : >gl.txt
# One run: starts the issue with ARGS, measures the start, then with
# "scroll" the scrolling, then the waiting at the menu into WAIT_FILE.
run_one() {  # WAIT_FILE scroll|no ARGS...
  wait_file=$1 scroll=$2
  shift 2
  t0=$(now)
  ZTG_HOST_STATS=1 SDL_AUDIODRIVER=$audio ZTG_HOST=sdl "$issue" /nointro /nogif "$@" >out.txt 2>err.txt &
  pid=$!
  for i in $(seq 200); do grep -q 'first frame at' err.txt && break; sleep 0.02; done
  first=$(sed -n 's/^sdl: first frame at \([0-9]*\) ns$/\1/p' err.txt)
  [ -n "$first" ] || { echo "no first frame"; cat err.txt; exit 1; }
  # The window that shows it (a front-end that starts over with another
  # window leaves the first one gone).
  for i in $(seq 100); do
    win=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | tail -1)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || { echo "no window"; cat err.txt; exit 1; }
  sleep 4  # the first article has opened
  awk "BEGIN { printf \"%.1f\\n\", ($first - $t0) / 1e6 }" >>first.txt
  if [ $scroll = scroll ]; then
    # A notch every 60 ms keeps the smooth scroll going.
    xdotool mousemove --window "$win" 300 200
    c0=$(cpu_ns $pid); w0=$(now)
    notches=$((duration * 1000 / 60 / 4))
    for leg in 5 4 5 4; do xdotool click --repeat $notches --delay 60 --window "$win" $leg; done
    c1=$(cpu_ns $pid); w1=$(now)
    percent $c0 $c1 $w0 $w1 >>scroll.txt
  fi
  # Esc goes from the article to the menu, which waits for a key.
  xdotool key --window "$win" Escape
  sleep 2
  [ -n "${SHOT:-}" ] && xwd -id "$win" -silent | convert xwd:- -alpha off "$SHOT"
  c0=$(cpu_ns $pid); w0=$(now)
  sleep "$duration"
  c1=$(cpu_ns $pid); w1=$(now)
  percent $c0 $c1 $w0 $w1 >>"$wait_file"
  if [ $scroll = scroll ]; then
    # Keys at the still menu (each after a second of stillness, so the
    # virtual PC is running ahead of the wall clock when it comes).
    for key in Down Up Down Up; do xdotool key --window "$win" $key; sleep 1.2; done
    awk '/^VmRSS/ { printf "%.1f\n", $2 / 1024 }' /proc/$pid/status >>rss.txt
    if grep -qiE 'libGL|libEGL|libLLVM|mesa|_dri\.so|dri/' /proc/$pid/maps; then echo yes >>gl.txt; else echo no >>gl.txt; fi
  fi
  kill -INT $pid
  wait $pid 2>/dev/null
  pid=
  sed -n 's/^sdl: \(.*\), [0-9]* frames presented.*/\1/p' err.txt >path.txt
  if [ $scroll = scroll ]; then
    sed -n 's/^sdl: input answered in \([0-9.]*\) ms mean, \([0-9.]*\) ms max.*/\1 \2/p' err.txt >>answer.txt
  fi
}
for run in $(seq "$runs"); do
  # Silent (the music off, the sound device open and fed): scrolling and
  # waiting; then the menu waiting with its music playing.
  run_one wait.txt scroll /nomusic
  run_one music.txt no
done

echo "window under Xvfb, SDL audio driver '$audio', $runs runs of ${duration} s, medians ($(cat path.txt 2>/dev/null))"
printf '%-30s %10s %10s %10s\n' "" measured DOSBox goal
printf '%-30s %9s%% %9s%% %9s%%\n' "scrolling, CPU of a core" "$(median <scroll.txt)" 12 6
printf '%-30s %9s%% %9s%% %9s%%\n' "waiting at the menu, silent" "$(median <wait.txt)" 7.1 0.5
printf '%-30s %9s%% %9s %9s\n' "waiting with the menu's music" "$(median <music.txt)" "" ""
printf '%-30s %7s ms %10s %10s\n' "key to its frame, mean" "$(cut -d' ' -f1 <answer.txt | median)" "" ""
printf '%-30s %7s ms %10s %10s\n' "key to its frame, worst" "$(cut -d' ' -f2 <answer.txt | sort -n | tail -1)" "" ""
printf '%-30s %7s ms %7s ms %7s ms\n' "start to first frame" "$(median <first.txt)" 104 "< 80"
printf '%-30s %6s MiB %6s MiB %6s MiB\n' "resident memory" "$(median <rss.txt)" 70 "< 40"
printf '%-30s %10s %10s %10s\n' "GL libraries mapped" "$(sort -u gl.txt | tr '\n' ' ')" "" no
echo "each run: scrolling $(tr '\n' ' ' <scroll.txt)| waiting $(tr '\n' ' ' <wait.txt)| with music $(tr '\n' ' ' <music.txt)| first frame $(tr '\n' ' ' <first.txt)| RSS $(tr '\n' ' ' <rss.txt)"
