#!/bin/sh
# The mini-game's title screen, a game frame and its win screen in the SDL
# window under a virtual X server, each frozen at one moment (ZTG_FREEZE_AT)
# and compared pixel by pixel with the headless screenshot of that moment:
# 320x200 at twice its size in the middle of the 720x400 window (integer
# scaling, nearest, no aspect correction).
# Usage: sdl_game_window.sh GAMESHOT WORKDIR
set -u
. "$(cd "$(dirname "$0")" && pwd)/xvfb.sh"
gameshot=$1
work=$2
for tool in Xvfb xwd convert compare identify xdotool; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
mkdir -p "$work"
cd "$work" || exit 1
rm -f ref-*.png win-*.png

xvfb=
trap 'kill $xvfb 2>/dev/null' EXIT
start_xvfb

# The window's picture, SECONDS after it shows up (the run goes in real
# time, frozen by then); fails when none shows up.
grab() {  # OUT.png SECONDS
  for i in $(seq 60); do
    sleep 0.25
    if xwd -name GAMESHOT -silent >win.xwd 2>/dev/null; then
      sleep "$2"
      xwd -name GAMESHOT -silent >win.xwd && convert win.xwd -alpha off "$1" && return 0
    fi
  done
  return 1
}

status=0
# The moments: the title faded in with its logo's colour cycling; the game
# stopped after its scripted frames (about six seconds at 70 Hz); the win
# screen faded in. A script starts at the first retrace, 13.09 ms after
# power-on, so "wait S" shows the first retrace at or after S + 13.09 ms.
for case in title:2 play:7.5 win:2; do
  mode=${case%%:*}
  moment=${case#*:}
  printf 'wait %s\nscreenshot ref-%s.png\nkey Esc\nwait 2\n' $moment $mode >$mode.script
  ZTG_HOST=headless ZTG_SCRIPT=$mode.script "$gameshot" $mode >headless-$mode.out 2>&1 ||
    { echo "$mode: headless run failed"; cat headless-$mode.out; status=1; continue; }
  size=$(identify -format '%wx%h' ref-$mode.png)
  [ "$size" = 320x200 ] || { echo "$mode: the headless screenshot is $size, not 320x200"; status=1; continue; }
  # Not a blank or one-colour picture.
  colours=$(identify -format '%k' ref-$mode.png)
  [ "$colours" -ge 8 ] || { echo "$mode: only $colours colours on the screen"; status=1; }

  # SDL and X keep memory they never free: no leak check for the window.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  SDL_AUDIODRIVER=dummy ZTG_HOST=sdl ZTG_FREEZE_AT=$(awk "BEGIN { print $moment + 0.013093 }") \
    ZTG_ASPECT=0 ZTG_SCALE=nearest ZTG_INTEGER_SCALE=1 "$gameshot" $mode >sdl-$mode.out 2>sdl-$mode.err &
  pid=$!
  if grab win-$mode.png $(awk "BEGIN { print $moment + 1.5 }"); then
    convert ref-$mode.png -sample 200% ref-$mode-2x.png
    # A busy machine may hold the window's run back past the grab: the
    # frozen picture never changes, so look again a few times before
    # calling a difference.
    for look in 1 2 3 4 5; do
      [ $look = 1 ] || { sleep 1; xwd -name GAMESHOT -silent >win.xwd && convert win.xwd -alpha off win-$mode.png; }
      wsize=$(identify -format '%wx%h' win-$mode.png)
      [ "$wsize" = 720x400 ] || { diff="a window of $wsize, not 720x400:"; continue; }
      convert win-$mode.png -crop 640x400+40+0 +repage win-$mode.png
      diff=$(compare -metric AE ref-$mode-2x.png win-$mode.png null: 2>&1)
      [ "$diff" = 0 ] && break
    done
    echo "$mode at $moment s: $diff pixels differ"
    [ "$diff" = 0 ] || status=1
  else
    echo "$mode: no window"; cat sdl-$mode.err; status=1
  fi
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
done

# Three different pictures.
for pair in title:play title:win play:win; do
  a=ref-${pair%%:*}.png b=ref-${pair#*:}.png
  [ -f $a ] && [ -f $b ] || continue
  d=$(compare -metric AE $a $b null: 2>&1)
  [ "$d" != 0 ] || { echo "$a and $b are the same picture"; status=1; }
done
exit $status
