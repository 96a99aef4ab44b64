#!/bin/sh
# The SDL window under a virtual X server shows the very pixels of the
# headless renderer: text mode and mode 13h, shown 1:1 (integer scaling,
# nearest, no aspect correction), compared pixel by pixel.
# Usage: sdl_window.sh PROBE WORKDIR
set -u
probe=$1
work=$2
for tool in Xvfb xwd convert compare; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
mkdir -p "$work"
cd "$work" || exit 1
rm -f ref-*.png win-*.png

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display.txt 2>xvfb.log &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for i in $(seq 50); do [ -s display.txt ] && break; sleep 0.1; done
[ -s display.txt ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(cat display.txt)

status=0
for mode in text picture; do
  printf 'wait 1\nscreenshot ref-%s.png\nkey Esc\n' $mode >ref.script
  ZTG_HOST=headless ZTG_SCRIPT=ref.script "$probe" pattern $mode >/dev/null || { echo "headless run failed"; exit 1; }

  ZTG_HOST=sdl ZTG_ASPECT=0 ZTG_SCALE=nearest ZTG_INTEGER_SCALE=1 ZTG_FM=0 ZTG_SB=0 \
    "$probe" pattern $mode >sdl.out 2>sdl.err &
  pid=$!
  shot=""
  for i in $(seq 60); do
    sleep 0.25
    if xwd -name HOSTPROBE -silent >win.xwd 2>/dev/null; then
      sleep 0.5  # let the first frames be presented
      xwd -name HOSTPROBE -silent >win.xwd && shot=yes
      break
    fi
  done
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  [ -n "$shot" ] || { echo "no window appeared"; cat sdl.err; exit 1; }
  convert win.xwd -alpha off win-$mode.png
  size=$(identify -format '%wx%h' win-$mode.png)
  [ "$size" = 720x400 ] || { echo "$mode: window is $size, expected 720x400"; status=1; continue; }
  if [ $mode = text ]; then
    cmp_ref=ref-$mode.png
  else
    # 320 x 200 at twice its size, centred: columns 40 to 679.
    convert ref-$mode.png -sample 200% ref-$mode-2x.png
    convert win-$mode.png -crop 640x400+40+0 +repage win-$mode.png
    cmp_ref=ref-$mode-2x.png
  fi
  diff=$(compare -metric AE "$cmp_ref" win-$mode.png null: 2>&1)
  echo "$mode: $diff pixels differ"
  [ "$diff" = 0 ] || status=1
done
exit $status
