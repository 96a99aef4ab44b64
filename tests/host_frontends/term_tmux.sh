#!/bin/sh
# The terminal front-end in tmux: the same 25 rows as the headless text
# dump, a held key scrolls and letting go stops, and the terminal comes
# back as it was after Esc and after a signal; the three picture modes as
# half blocks at 4:3.
# With an issue executable: its start-up frozen at one moment against
# the headless text dump of that moment, and a whole run to its closing
# lines.
# Usage: term_tmux.sh PROBE WORKDIR [ISSUE]
set -u
probe=$1
work=$2
issue=${3:-}
command -v tmux >/dev/null || { echo "skipped: no tmux"; exit 77; }
mkdir -p "$work"
cd "$work" || exit 1
rm -f ref.txt exit.txt

sock=ztg-term-test-$$
tm() { tmux -L $sock -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null' EXIT
# One idle session keeps the server up for the whole test: otherwise
# killing the last session ends the server while the next new-session may
# still reach it, and that session is lost ("server exited unexpectedly").
tm new-session -d -s keep -x 80 -y 25 'sleep 86400' || { echo "tmux would not start"; exit 1; }
fail() { echo "FAIL: $*"; status=1; }
status=0

printf 'wait 1\ndump-text ref.txt\nkey Esc\n' >ref.script
ZTG_HOST=headless ZTG_SCRIPT=ref.script "$probe" >/dev/null || { echo "headless run failed"; exit 1; }

start() {
  rm -f exit.txt
  tm new-session -d -s t -x 80 -y 25 \
    "env ZTG_HOST=term ZTG_FM=0 ZTG_SB=0 TERM=tmux-256color '$probe'; echo EXIT=\$? >exit.txt; sleep 600"
  for i in $(seq 50); do
    tm capture-pane -p -t t 2>/dev/null | grep -q "Host probe" && return 0
    sleep 0.1
  done
  echo "the probe did not show up"
  tm capture-pane -p -t t
  exit 1
}
flag() { tm display-message -p -t t "#{$1}"; }
rows() { tm capture-pane -p -t t | head -25 | sed 's/ *$//'; }

if [ -n "$issue" ]; then
  export ZTG_STATE_DIR="$work/state"
  leave='wait 3\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n'
  # The start-up's fade and the first article, frozen at the retrace the
  # headless dump shows (see sdl_window.sh).
  for moment in 0.3 3.0; do
    printf "wait $moment\\ndump-text issue-ref.txt\\n$leave" >issue.script
    ZTG_HOST=headless ZTG_SCRIPT=issue.script "$issue" /nogif >issue-headless.out || { echo "headless issue run failed"; exit 1; }
    freeze=$(awk "BEGIN { print $moment + 0.013093 }")
    tm new-session -d -s i -x 80 -y 25 \
      "env SDL_AUDIODRIVER=dummy ZTG_HOST=term ZTG_FREEZE_AT=$freeze TERM=tmux-256color ZTG_STATE_DIR='$ZTG_STATE_DIR' '$issue' /nogif; sleep 600"
    sleep $(awk "BEGIN { print $moment + 1.5 }")
    tm capture-pane -p -t i | head -25 | sed 's/ *$//' >issue-shown.txt
    sed 's/ *$//' issue-ref.txt >issue-ref-trimmed.txt
    cmp -s issue-shown.txt issue-ref-trimmed.txt || { fail "issue rows at $moment s differ"; diff issue-ref-trimmed.txt issue-shown.txt | head; }
    tm kill-session -t i
  done
  # A reader at the terminal: the first article opens, holding Down scrolls
  # it and letting go stops, then Esc three times to the closing lines.
  rm -f exit.txt
  tm new-session -d -s i -x 80 -y 25 \
    "env SDL_AUDIODRIVER=dummy ZTG_HOST=term TERM=tmux-256color ZTG_STATE_DIR='$ZTG_STATE_DIR' '$issue' /nogif; echo EXIT=\$? >exit.txt; sleep 600"
  for i in $(seq 100); do tm capture-pane -p -t i | grep -q "Hello, reader" && break; sleep 0.1; done
  sleep 0.5
  before=$(tm capture-pane -p -t i)
  for i in $(seq 45); do tm send-keys -t i Down; sleep 0.033; done
  sleep 0.3
  after1=$(tm capture-pane -p -t i)
  sleep 0.6
  after2=$(tm capture-pane -p -t i)
  [ "$before" != "$after1" ] || fail "holding Down did not scroll the article"
  echo "$after1" | grep -q "Second screen." || fail "the article's second screen did not come into view"
  [ "$after1" = "$after2" ] || fail "the article went on scrolling after Down was let go"
  for k in 1 2 3; do tm send-keys -t i Escape; sleep 2; done
  for i in $(seq 50); do [ -s exit.txt ] && break; sleep 0.1; done
  grep -q EXIT=0 exit.txt || fail "the issue did not end with 0 ($(cat exit.txt 2>/dev/null))"
  [ "$(tm display-message -p -t i '#{alternate_on}')" = 0 ] || fail "alternate screen left on after the issue"
  tm capture-pane -p -t i | grep -v '^$' >issue-after.txt
  cmp -s issue-after.txt issue-headless.out || { fail "the closing lines differ"; diff issue-headless.out issue-after.txt; }
  tm kill-session -t i
fi

start
rows >shown.txt
sed 's/ *$//' ref.txt >ref-trimmed.txt
cmp -s shown.txt ref-trimmed.txt || { fail "rows differ from the headless dump"; diff ref-trimmed.txt shown.txt | head -20; }
[ "$(flag alternate_on)" = 1 ] || fail "not on the alternate screen"

# A click whose press and release arrive in one read of the terminal
# still counts once.
tm send-keys -t t -l "$(printf '\033[<0;10;5M\033[<0;10;5m')"
sleep 0.5
rows | sed -n 1p | grep -q "clicks:1" || fail "a click within one frame was not seen: $(rows | sed -n 1p)"

# Hold Down for a second the way a terminal repeats a held key.
top_before=$(rows | sed -n 2p)
for i in $(seq 30); do tm send-keys -t t Down; sleep 0.033; done
sleep 0.3
after1=$(rows)
sleep 0.6
after2=$(rows)
[ "$(echo "$after1" | sed -n 2p)" != "$top_before" ] || fail "holding Down did not scroll"
[ "$after1" = "$after2" ] || fail "the page went on scrolling after Down was let go"
echo "$after2" | sed -n 1,2p
# The rows the terminal shows after all that scrolling are still the
# article in order, each line once.
echo "$after2" | sed -n 's/^  Line \([0-9]*\) of the article.*/\1/p' | awk '
  NR > 1 && $1 != prev + 1 { bad = 1 } { prev = $1; n++ } END { exit bad || n < 20 }' ||
  fail "the scrolled rows are not the article in order"

# Esc ends the run; the console line comes after the terminal is back.
tm send-keys -t t Escape
for i in $(seq 30); do [ -s exit.txt ] && break; sleep 0.1; done
grep -q EXIT=0 exit.txt || fail "Esc did not end the run with 0 ($(cat exit.txt 2>/dev/null))"
[ "$(flag alternate_on)" = 0 ] || fail "alternate screen left on after Esc"
[ "$(flag cursor_flag)" = 1 ] || fail "cursor left hidden after Esc"
[ "$(flag mouse_any_flag)" = 0 ] || fail "mouse reports left on after Esc"
tm capture-pane -p -t t | grep -q "Probe ended." || fail "the console line is missing"
tm kill-session -t t

# Pictures in every mode: half blocks (where a cell's two pixel rows
# differ) in the 66 middle columns (50 pixel rows at 4:3 on 80 x 25),
# nothing outside them.
for kind in picture planar vesa; do
  rm -f exit.txt
  tm new-session -d -s p -x 80 -y 25 \
    "env ZTG_HOST=term ZTG_FM=0 ZTG_SB=0 TERM=tmux-256color '$probe' $kind; echo EXIT=\$? >exit.txt; sleep 600"
  shown=""
  for i in $(seq 50); do
    shown=$(tm capture-pane -p -t p)
    echo "$shown" | grep -q '▀' && break
    sleep 0.1
  done
  sleep 0.5  # the whole frame, not one caught while it was written
  tm capture-pane -p -t p >pane-$kind.txt
  python3 - pane-$kind.txt <<'PY' || fail "$kind: not half blocks in columns 8 to 73"
import sys
rows = open(sys.argv[1], encoding='utf-8').read().split('\n')[:25]
cols = [i for r in rows for i, ch in enumerate(r) if ch == '\u2580']
sys.exit(0 if cols and min(cols) >= 7 and max(cols) <= 72 else 1)
PY
  tm send-keys -t p Escape
  for i in $(seq 30); do [ -s exit.txt ] && break; sleep 0.1; done
  grep -q EXIT=0 exit.txt || fail "$kind: Esc did not end the run with 0"
  tm kill-session -t p
done

# A signal: the terminal comes back too.
start
pid=$(pgrep -P "$(flag pane_pid)" -x hostprobe)
[ -n "$pid" ] || { echo "probe process not found"; exit 1; }
kill -TERM "$pid"
for i in $(seq 30); do [ -s exit.txt ] && break; sleep 0.1; done
grep -q EXIT=143 exit.txt || fail "SIGTERM did not end the run by the signal ($(cat exit.txt 2>/dev/null))"
[ "$(flag alternate_on)" = 0 ] || fail "alternate screen left on after SIGTERM"
[ "$(flag cursor_flag)" = 1 ] || fail "cursor left hidden after SIGTERM"
[ "$(flag mouse_any_flag)" = 0 ] || fail "mouse reports left on after SIGTERM"
tm kill-session -t t 2>/dev/null

# ZTG_AUDIO_OUT from the terminal: the probe's FM scale reaches the file.
if ldd "$probe" 2>/dev/null | grep -q libSDL2; then
  rm -f exit.txt probe.wav
  tm new-session -d -s m -x 80 -y 25 \
    "env SDL_AUDIODRIVER=dummy ZTG_HOST=term ZTG_SB=0 ZTG_AUDIO_OUT=probe.wav TERM=tmux-256color '$probe' music; echo EXIT=\$? >exit.txt; sleep 600"
  for i in $(seq 50); do tm capture-pane -p -t m | grep -q "Host probe" && break; sleep 0.1; done
  sleep 1.5
  tm send-keys -t m Escape
  for i in $(seq 30); do [ -s exit.txt ] && break; sleep 0.1; done
  grep -q EXIT=0 exit.txt || fail "the music probe did not end with 0 ($(cat exit.txt 2>/dev/null))"
  loud=$(od -An -t d2 -j 44 probe.wav 2>/dev/null | tr -s ' ' '\n' | grep -c -v -e '^$' -e '^-\{0,1\}0$')
  [ "${loud:-0}" -gt 1000 ] || fail "ZTG_AUDIO_OUT from the terminal holds no sound"
  tm kill-session -t m
fi
exit $status
