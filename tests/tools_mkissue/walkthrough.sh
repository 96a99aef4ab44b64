#!/bin/sh
# The first-issue walk-through of docs/AUTHORING.md, step by step: copy the
# small example, preview its menu screen, build it, and run the runnable
# issue from a folder of its own with the script the page gives.
# Usage: walkthrough.sh MKISSUE SOURCE_DIR WORKDIR
set -u
mkissue=$1
src=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
export ZTG_STATE_DIR="$work/state"
fail() { echo "FAIL: $*"; exit 1; }
cp -r "$src/tests/fixtures/tiny" my-issue
"$mkissue" preview my-issue/screens/main.txt -o main.png || fail "preview"
[ -s main.png ] || fail "no main.png"
"$mkissue" build my-issue/issue.toml -o my-issue/out >build.out 2>build.err || fail "build: $(cat build.err)"
grep -q "Runnable issue: my-issue/out/tiny-1" build.out || fail "build did not say where: $(cat build.out)"
[ -s build.err ] && fail "build warned: $(cat build.err)"
# The script exactly as the page gives it.
sed -n "/cat >try.txt <<'END'/,/^ *END\$/p" "$src/docs/AUTHORING.md" | sed '1d;$d' | sed 's/^ *//' >try.txt
grep -q until-faded-in try.txt || fail "no script in docs/AUTHORING.md"
grep -q "ZTG_SCRIPT=try.txt my-issue/out/tiny-1 /nointro /nogif" "$src/docs/AUTHORING.md" || fail "the page runs it otherwise"
mkdir elsewhere
cp my-issue/out/tiny-1 elsewhere/
cp try.txt elsewhere/
cd elsewhere || exit 1
env -i PATH=/nonexistent HOME="$work" ZTG_STATE_DIR="$ZTG_STATE_DIR" ZTG_HOST=headless ZTG_SCRIPT=try.txt ./tiny-1 /nointro /nogif >run.out 2>run.err ||
  fail "the run ended with $?: $(cat run.err)"
grep -q "Send comments to editor@example.org." run.out || fail "no closing lines: $(cat run.out)"
[ -s hello.png ] || fail "no screenshot"
exit 0
