#!/bin/sh
# A screenshot straight after until-text can land in the middle of a fade
# (the text is there, the palette still black); until-faded-in waits for
# the fade to end.
# Usage: headless_fade.sh ISSUE WORKDIR
set -u
issue=$1
work=$2
command -v convert >/dev/null || { echo "skipped: no convert"; exit 77; }
mkdir -p "$work"
cd "$work" || exit 1
export ZTG_STATE_DIR="$work/state"
status=0
leave='key Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n'
mean() { convert "$1" -colorspace gray -format '%[fx:mean]' info:; }
printf "until-text \"Hello, reader\"\\nscreenshot early.png\\nuntil-faded-in\\nscreenshot late.png\\n$leave" >fade.script
ZTG_HOST=headless ZTG_SCRIPT=fade.script "$issue" /nointro /nogif >out.txt 2>err.txt || { echo "the run failed"; cat err.txt; exit 1; }
early=$(mean early.png)
late=$(mean late.png)
echo "mean brightness: after until-text $early, after until-faded-in $late"
awk "BEGIN { exit !($late > 0.005) }" || { echo "FAIL: still dark after until-faded-in"; status=1; }
awk "BEGIN { exit !($late > $early) }" || { echo "FAIL: until-faded-in did not wait for the fade"; status=1; }
exit $status
