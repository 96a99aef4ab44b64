#!/bin/sh
# What a reader meets first in a terminal, with an issue executable:
# Ctrl+C, SIGINT and SIGTERM end the run through its closing lines with
# 130, 130 and 143 and leave the terminal's settings as they were (stty -g
# before and after); a terminal smaller than 80x25 shows a notice with the
# size needed, and once it is made larger the text page comes back,
# centred.
# Usage: term_first_use.sh ISSUE WORKDIR
set -u
issue=$1
work=$2
command -v tmux >/dev/null || { echo "skipped: no tmux"; exit 77; }
mkdir -p "$work"
cd "$work" || exit 1
export ZTG_STATE_DIR="$work/state"

sock=ztg-first-use-$$
tm() { tmux -L $sock -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null' EXIT
# One idle session keeps the server up for the whole test: otherwise
# killing the last session ends the server while the next new-session may
# still reach it, and that session is lost ("server exited unexpectedly").
tm new-session -d -s keep -x 80 -y 25 'sleep 86400' || { echo "tmux would not start"; exit 1; }
fail() { echo "FAIL: $*"; status=1; }
status=0

# The closing lines, from a headless run to its end.
printf 'wait 3\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n' >leave.script
ZTG_HOST=headless ZTG_SCRIPT=leave.script "$issue" /nointro /nogif >headless.out || { echo "headless run failed"; exit 1; }
tail -n 2 headless.out >closing.txt
grep -q "Thank you" closing.txt || { echo "no closing lines in the headless run"; cat headless.out; exit 1; }

# The issue in a pane, the terminal's settings saved before and after.
start() {  # COLS ROWS [CAPTURE.wav]
  rm -f exit.txt before.txt after.txt
  tm new-session -d -s i -x "$1" -y "$2" \
    "stty -g >before.txt; env SDL_AUDIODRIVER=dummy ZTG_HOST=term ZTG_AUDIO_OUT=${3:-} TERM=tmux-256color '$issue' /nointro /nogif; echo EXIT=\$? >exit.txt; stty -g >after.txt; sleep 600"
}
wait_for() {  # TEXT
  for i in $(seq 100); do tm capture-pane -p -t i | grep -q "$1" && return 0; sleep 0.1; done
  return 1
}
ended() {  # HOW CODE
  for i in $(seq 100); do [ -s after.txt ] && break; sleep 0.1; done
  grep -q "EXIT=$2" exit.txt 2>/dev/null || fail "$1 did not end the run with $2 ($(cat exit.txt 2>/dev/null))"
  [ "$(tm display-message -p -t i '#{alternate_on}')" = 0 ] || fail "$1: alternate screen left on"
  cmp -s before.txt after.txt || fail "$1: the terminal's settings differ afterwards"
  tm capture-pane -p -t i | grep -v '^$' | grep -v '^EXIT' >shown-after.txt
  tail -n 2 shown-after.txt >closing-shown.txt
  cmp -s closing.txt closing-shown.txt || { fail "$1: the closing lines are missing"; cat shown-after.txt; }
  tm kill-session -t i
}

for how in ctrl-c INT TERM; do
  rm -f sound.wav
  if [ $how = TERM ]; then start 80 25 sound.wav; else start 80 25; fi
  wait_for "Hello, reader" || { fail "$how: the first article did not open"; tm kill-session -t i; continue; }
  case $how in
    ctrl-c) tm send-keys -t i C-c; code=130 ;;
    *)
      pid=$(pgrep -P "$(tm display-message -p -t i '#{pane_pid}')" -f "$(basename "$issue")" | head -1)
      [ -n "$pid" ] || { fail "$how: no process"; tm kill-session -t i; continue; }
      kill -$how "$pid"
      code=$([ $how = INT ] && echo 130 || echo 143) ;;
  esac
  ended "$how" $code
done
# ZTG_AUDIO_OUT in the terminal (the build's sound goes through SDL; without
# it there is nothing to capture).
if [ -e sound.wav ] || ldd "$issue" 2>/dev/null | grep -q libSDL2; then
  size=$(stat -c %s sound.wav 2>/dev/null || echo 0)
  [ "$size" -gt 100000 ] && [ "$(head -c 4 sound.wav)" = RIFF ] || fail "no sound captured from the terminal ($size bytes)"
fi

# Too small, then larger: the notice, then the page in the middle.
start 60 20
wait_for "needs 80x25" || fail "no notice in a 60x20 terminal"
tm capture-pane -p -t i | grep -q "This terminal is 60x20" || fail "the notice does not give the size"
tm resize-window -t i -x 100 -y 30
wait_for "Hello, reader" || fail "the page did not come back when the terminal grew"
sleep 0.5
tm capture-pane -p -t i >wide.txt
# 80x25 at column 11, row 3 of 100x30.
sed -n 3,27p wide.txt | LC_ALL=C.UTF-8 sed -E 's/^.{10}(.{0,80}).*/\1/; s/ *$//' >centred.txt
sed -n 1,2p wide.txt | grep -q '[^ ]' && fail "rows above the centred page are not blank"
LC_ALL=C.UTF-8 sed -E 's/^(.{0,10}).*/\1/' wide.txt | grep -q '[^ ]' && fail "columns left of the centred page are not blank"
grep -q "Hello, reader" centred.txt || { fail "the page is not centred"; cat wide.txt; }
# The same rows as the headless run at the same moment of the article.
printf 'until-text "Hello, reader"\nwait 1\ndump-text ref.txt\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n' >ref.script
ZTG_HOST=headless ZTG_SCRIPT=ref.script "$issue" /nointro /nogif >/dev/null || fail "headless reference run failed"
sed 's/ *$//' ref.txt >ref-trimmed.txt
cmp -s ref-trimmed.txt centred.txt || { fail "the centred page differs from the headless one"; diff ref-trimmed.txt centred.txt | head; }
tm kill-session -t i
exit $status
