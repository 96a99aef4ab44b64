#!/bin/sh
# An issue started where it cannot be shown, and its host options: no
# display and no terminal gives one line and 2; ZTG_HOST=sdl that cannot
# open gives 2; headless without a script stops by itself; --help and
# --version; the settings file read, overridden by the environment, and
# refused with one line naming the key.
# Usage: first_run.sh ISSUE WORKDIR
set -u
issue=$1
work=$2
mkdir -p "$work"
cd "$work" || exit 1
export ZTG_STATE_DIR="$work/state"
export XDG_CONFIG_HOME="$work/config"
rm -rf "$XDG_CONFIG_HOME"
fail() { echo "FAIL: $*"; status=1; }
status=0
lines() { grep -c '' "$1"; }

env -u DISPLAY -u WAYLAND_DISPLAY -u ZTG_HOST -u ZTG_SCRIPT "$issue" </dev/null >out.txt 2>err.txt
code=$?
[ $code = 2 ] || fail "no display, no terminal: exit $code, not 2"
[ "$(lines err.txt)" = 1 ] || fail "no display, no terminal: not one line"
grep -q "ZTG_HOST=headless ZTG_SCRIPT=" err.txt || fail "the line does not say how to run headless: $(cat err.txt)"

# SDL and X keep memory they never free (as in host_sdl_test): no leak
# check for the window runs.
DISPLAY=:31999 ZTG_HOST=sdl ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 20 "$issue" </dev/null >out.txt 2>err.txt
code=$?
[ $code = 2 ] || fail "ZTG_HOST=sdl without a display: exit $code, not 2"
grep -q "ZTG_HOST=sdl" err.txt || fail "ZTG_HOST=sdl: no reason given: $(cat err.txt)"

start=$(date +%s)
ZTG_HOST=headless timeout 120 "$issue" </dev/null >out.txt 2>err.txt
code=$?
[ $code = 124 ] || fail "headless without a script: exit $code, not 124"
grep -q "no script" err.txt || fail "headless without a script: no word why: $(cat err.txt)"

"$issue" --version >out.txt || fail "--version failed"
grep -q "^$(basename "$issue") [0-9]" out.txt || fail "--version: $(cat out.txt)"
"$issue" --help >out.txt || fail "--help failed"
for want in "$XDG_CONFIG_HOME/ztg/ztg.toml" "ZTG_HOST=headless ZTG_SCRIPT" "ZTG_MOUSE_CAPTURE" "$ZTG_STATE_DIR"; do
  grep -qF "$want" out.txt || fail "--help does not mention $want"
done

# The settings file: a bad key, a bad value, and the environment first.
mkdir -p "$XDG_CONFIG_HOME/ztg"
printf 'aspect = true\nhosts = "sdl"\n' >"$XDG_CONFIG_HOME/ztg/ztg.toml"
"$issue" --version >out.txt 2>err.txt
[ $? = 2 ] || fail "an unknown key did not stop the run"
[ "$(lines err.txt)" = 1 ] && grep -q "ztg.toml:2: unknown setting 'hosts'" err.txt || fail "unknown key: $(cat err.txt)"
printf 'host = "window"\n' >"$XDG_CONFIG_HOME/ztg/ztg.toml"
"$issue" --version >out.txt 2>err.txt
[ $? = 2 ] && grep -q "host: expects sdl, term or headless" err.txt || fail "bad value: $(cat err.txt)"
printf 'wait 3\nkey Esc\nwait 2\nkey Esc\nwait 2\nkey Esc\nwait 3\n' >leave.script
printf 'host = "headless"\n' >"$XDG_CONFIG_HOME/ztg/ztg.toml"
env -u ZTG_HOST ZTG_SCRIPT=leave.script "$issue" /nointro /nogif </dev/null >out.txt 2>err.txt
[ $? = 0 ] && grep -q "Thank you" out.txt || fail "host from the file was not used: $(cat err.txt)"
printf 'host = "sdl"\n' >"$XDG_CONFIG_HOME/ztg/ztg.toml"
ZTG_HOST=headless ZTG_SCRIPT=leave.script DISPLAY=:31999 "$issue" /nointro /nogif </dev/null >out.txt 2>err.txt
[ $? = 0 ] && grep -q "Thank you" out.txt || fail "the environment did not override the file: $(cat err.txt)"
exit $status
