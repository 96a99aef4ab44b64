#!/bin/sh
# mkissue preview shows a menu screen as the issue does: against a headless
# screenshot of the fixture's main menu, every row is the same pixels (up
# to a step of fade) but
# row 1 (where the issue writes its hint line) and row 5 (the highlighted
# entry).
# Usage: preview.sh MKISSUE ISSUE SCREEN.ans WORKDIR
set -u
mkissue=$1
issue=$2
screen=$3
work=$4
for tool in convert compare; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
mkdir -p "$work"
cd "$work" || exit 1
rm -f menu.png preview.png
export ZTG_STATE_DIR="$work/state"
printf 'until-text "Hello, reader"\nkey Esc\nwait 1\nuntil-faded-in\nscreenshot menu.png\nkey Esc\nwait 2\nkey Esc\nwait 3\n' >menu.script
ZTG_HOST=headless ZTG_SCRIPT=menu.script "$issue" /nointro /nogif >/dev/null || { echo "headless run failed"; exit 1; }
# The fixture's factory options: text_font 2, text_brightness 6.
"$mkissue" preview "$screen" -o preview.png --font 2 --brightness 6 || { echo "preview failed"; exit 1; }
status=0
for r in $(seq 1 25); do
  [ $r = 1 ] || [ $r = 5 ] && continue
  y=$(((r - 1) * 16))
  convert menu.png -crop 720x16+0+$y +repage a.png
  convert preview.png -crop 720x16+0+$y +repage b.png
  # Colours within 5%: the issue's menu may settle a step short of full
  # brightness; a glyph or a colour of its own differs by far more.
  d=$(compare -metric AE -fuzz 5% a.png b.png null: 2>&1)
  [ "$d" = 0 ] || { echo "FAIL: row $r: $d pixels differ"; status=1; }
done
"$mkissue" preview no-such.ans -o x.png 2>err.txt && { echo "FAIL: a missing screen was accepted"; status=1; }
grep -q "no-such.ans" err.txt || { echo "FAIL: the error does not name the file: $(cat err.txt)"; status=1; }
exit $status
