#!/bin/sh
# The SDL window under a virtual X server shows the very pixels of the
# headless renderer: text mode, mode 13h, the unchained 320x240 mode and
# VESA 640x480 (in a window made taller for it), shown 1:1 (integer scaling,
# nearest, no aspect correction), compared pixel by pixel, through every
# picture path; and the sharp look at the window's first size through each
# path, against one another.
# With an issue executable, its start-up frozen at one moment
# (ZTG_FREEZE_AT) against the headless screenshot of that moment, the
# pictures left out, and with them: a frame of the introduction and its
# 320x240 picture after it.
# Usage: sdl_window.sh PROBE WORKDIR [ISSUE]
set -u
. "$(cd "$(dirname "$0")" && pwd)/xvfb.sh"
probe=$1
work=$2
issue=${3:-}
for tool in Xvfb xwd convert compare; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
mkdir -p "$work"
cd "$work" || exit 1
rm -f ref-*.png win-*.png

xvfb=
trap 'kill $xvfb 2>/dev/null' EXIT
start_xvfb

# A window's picture by its title, as a PNG, SECONDS after it shows up
# (the run goes in real time), resized to WxH first when given; fails when
# none shows up.
grab() {  # TITLE OUT.png [SECONDS] [WxH]
  for i in $(seq 60); do
    sleep 0.25
    if xwd -name "$1" -silent >win.xwd 2>/dev/null; then
      if [ -n "${4:-}" ]; then
        command -v xdotool >/dev/null || return 1
        xdotool search --name "$1" windowsize "${4%x*}" "${4#*x}" || return 1
      fi
      sleep "${3:-0.5}"
      xwd -name "$1" -silent >win.xwd && convert win.xwd -alpha off "$2" || continue
      # A slow start may resize the window after our resize: try again
      # until it has the size asked for.
      [ -z "${4:-}" ] || [ "$(identify -format '%wx%h' "$2")" = "$4" ] || continue
      return 0
    fi
  done
  return 1
}

status=0
if [ -n "$issue" ]; then
  export ZTG_STATE_DIR="$work/state"
  title=$(basename "$issue" | tr a-z A-Z)
  # Pictures left out (/nogif): they wait for a key. Two moments: the
  # start-up's fade and the first article. A script
  # starts at the first retrace, 13.09 ms after power-on, so "wait S" shows
  # the first retrace at or after S + 13.09 ms: freeze the window there.
  for moment in 0.3 3.0; do
    printf 'wait %s\nscreenshot ref-issue.png\nwait 3\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n' $moment >issue.script
    ZTG_HOST=headless ZTG_SCRIPT=issue.script "$issue" /nogif >issue-headless.out || { echo "headless issue run failed"; exit 1; }
    freeze=$(awk "BEGIN { print $moment + 0.013093 }")
    SDL_AUDIODRIVER=dummy ZTG_HOST=sdl ZTG_FREEZE_AT=$freeze ZTG_ASPECT=0 ZTG_SCALE=nearest ZTG_INTEGER_SCALE=1 \
      "$issue" /nogif >issue-sdl.out 2>issue-sdl.err &
    pid=$!
    if grab "$title" win-issue-$moment.png $(awk "BEGIN { print $moment + 1 }"); then
      diff=$(compare -metric AE ref-issue.png win-issue-$moment.png null: 2>&1)
      echo "issue at $moment s: $diff pixels differ"
      [ "$diff" = 0 ] || status=1
      cp ref-issue.png ref-issue-$moment.png
    else
      echo "no window for $title"; cat issue-sdl.err; status=1
    fi
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
  done
  # With the pictures: at 5 s a frame of the introduction (320x200, at
  # twice its size in the middle of the window), at 17 s the 320x240
  # picture after it waiting for a key, shown once in the middle.
  for moment in 5 17; do
    printf 'wait %s\nscreenshot ref-issue.png\nwait 1\n' $moment >issue.script
    for k in 1 2 3 4 5 6 7 8; do printf 'key Esc\nwait 3\n' >>issue.script; done
    ZTG_HOST=headless ZTG_SCRIPT=issue.script "$issue" >issue-headless.out || { echo "headless issue run with pictures failed"; exit 1; }
    SDL_AUDIODRIVER=dummy ZTG_HOST=sdl ZTG_FREEZE_AT=$moment.013093 ZTG_ASPECT=0 ZTG_SCALE=nearest ZTG_INTEGER_SCALE=1 \
      "$issue" >issue-sdl.out 2>issue-sdl.err &
    pid=$!
    case $moment in
      5) want=320x200 crop=640x400+40+0 ;;
      *) want=320x240 crop=320x240+200+80 ;;
    esac
    if [ "$(identify -format '%wx%h' ref-issue.png)" != $want ]; then
      echo "the issue shows no $want picture at $moment s"; status=1
    elif grab "$title" win-issue-$moment.png $((moment + 1)); then
      convert win-issue-$moment.png -crop $crop +repage win-issue-$moment.png
      ref=ref-issue.png
      [ $moment = 5 ] && convert ref-issue.png -sample 200% ref-issue-2x.png && ref=ref-issue-2x.png
      diff=$(compare -metric AE $ref win-issue-$moment.png null: 2>&1)
      echo "issue picture at $moment s: $diff pixels differ"
      [ "$diff" = 0 ] || status=1
      cp ref-issue.png ref-issue-picture-$moment.png
    else
      echo "no window for $title"; cat issue-sdl.err; status=1
    fi
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
  done
fi

# Every picture path, 1:1: our own scaler into the window's surface (what
# a machine without a GPU gets), and SDL's renderers named through
# SDL_RENDER_DRIVER: its software one and GL (here rasterised by Mesa, the
# render-target path a GPU takes).
paths="own software"
[ -n "$(ls /usr/lib/*/dri/*swrast* /usr/lib/*/dri/*llvmpipe* 2>/dev/null)" ] && paths="$paths opengl"
for mode in text picture planar vesa; do
  printf 'wait 1\nscreenshot ref-%s.png\nkey Esc\n' $mode >ref.script
  ZTG_HOST=headless ZTG_SCRIPT=ref.script "$probe" pattern $mode >/dev/null || { echo "headless run failed"; exit 1; }
  for path in $paths; do
    driver=
    [ $path = own ] || driver=$path
    SDL_RENDER_DRIVER=$driver ZTG_HOST=sdl ZTG_ASPECT=0 ZTG_SCALE=nearest ZTG_INTEGER_SCALE=1 ZTG_FM=0 ZTG_SB=0 \
      "$probe" pattern $mode >sdl.out 2>sdl.err &
    pid=$!
    want=720x400
    [ $mode = vesa ] && want=720x480
    grab HOSTPROBE win-$mode.png 1 $([ $mode = vesa ] && echo $want) || { echo "no window appeared"; cat sdl.err; kill $pid; exit 1; }
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    size=$(identify -format '%wx%h' win-$mode.png)
    [ "$size" = $want ] || { echo "$mode ($path): window is $size, expected $want"; status=1; continue; }
    cmp_ref=ref-$mode.png
    case $mode in
      picture)
        # 320 x 200 at twice its size, centred: columns 40 to 679.
        convert ref-$mode.png -sample 200% ref-$mode-2x.png
        convert win-$mode.png -crop 640x400+40+0 +repage win-$mode.png
        cmp_ref=ref-$mode-2x.png ;;
      planar)
        # 320 x 240 once, centred: the next whole factor would not fit.
        convert win-$mode.png -crop 320x240+200+80 +repage win-$mode.png ;;
      vesa)
        convert win-$mode.png -crop 640x480+40+0 +repage win-$mode.png ;;
    esac
    diff=$(compare -metric AE "$cmp_ref" win-$mode.png null: 2>&1)
    echo "$mode ($path): $diff pixels differ"
    [ "$diff" = 0 ] || status=1
  done
done

# The sharp look at the size the window opens at (720 x 540, 4:3): our
# scaler against SDL's two steps on its renderers (nearest to the whole
# multiple in a target texture, then linear), and not the plain nearest
# picture. The blends may differ in their last bits: a pixel counts as
# different beyond 6% (15 levels).
for mode in text picture; do
  for path in $paths; do
    driver=
    [ $path = own ] || driver=$path
    SDL_RENDER_DRIVER=$driver ZTG_HOST=sdl ZTG_FM=0 ZTG_SB=0 "$probe" pattern $mode >sdl.out 2>sdl.err &
    pid=$!
    grab HOSTPROBE sharp-$mode-$path.png 1 || { echo "no window appeared"; cat sdl.err; kill $pid; exit 1; }
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
  done
  for path in $paths; do
    [ $path = own ] && continue
    diff=$(compare -metric AE -fuzz 6% sharp-$mode-own.png sharp-$mode-$path.png null: 2>&1)
    echo "$mode sharp, own scaler against $path: $diff pixels differ"
    [ "$diff" = 0 ] || status=1
  done
  # Against the nearest picture of the headless frame at that size: the
  # blended rows must show.
  convert ref-$mode.png -filter point -resize 720x540! nearest-$mode.png
  diff=$(compare -metric AE -fuzz 6% sharp-$mode-own.png nearest-$mode.png null: 2>&1)
  echo "$mode sharp against nearest: $diff pixels differ"
  [ "${diff%% *}" -gt 1000 ] 2>/dev/null || { echo "$mode: the sharp picture is not blended"; status=1; }
done
exit $status
