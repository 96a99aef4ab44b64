#!/bin/sh
# Seeded monkey runs of an issue: random keys, typing, clicks and waits from
# build/monkey, run headless. A run passes when it ends by itself (0), by the
# script running out while the issue waits (124) or by a refusal the issue
# reports (1); it fails on a crash or sanitizer report, on a hang (no end
# within the real-time limit), and on any file left in its folder or a
# temporary file anywhere.
#   scripts/monkey.sh BUILD_DIR [EXE]
# MONKEY_SECONDS: virtual seconds of script in all (default 600; a run that
# ends sooner leaves the rest of its script unused), MONKEY_RUN: seconds
# a run (default 30), MONKEY_SEED: first seed (default 1).
set -u
cd "$(dirname "$0")/.."
B=$(cd "${1:-build}" && pwd)
EXE=${2:-$B/ztg-25}
TOTAL=${MONKEY_SECONDS:-600}
EACH=${MONKEY_RUN:-30}
SEED=${MONKEY_SEED:-1}
W=$B/monkey-runs
rm -rf "$W"
mkdir -p "$W"
EXE=$(cd "$(dirname "$EXE")" && pwd)/$(basename "$EXE")
fails=0
runs=0
done_s=0
while [ "$done_s" -lt "$TOTAL" ]; do
  d=$W/seed-$SEED
  mkdir -p "$d/cwd"
  "$B/monkey" "$SEED" "$EACH" >"$d/script.txt" || exit 2
  (cd "$d/cwd" && ZTG_HOST=headless ZTG_SCRIPT="$d/script.txt" ZTG_STATE_DIR="$d/state" \
     ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
     timeout --preserve-status -s KILL 600 "$EXE" /nointro >"$d/out.txt" 2>&1)
  code=$?
  bad=""
  case $code in 0|1|124) ;; *) bad="exit code $code" ;; esac
  grep -q "ERROR: AddressSanitizer\|runtime error:" "$d/out.txt" && bad="$bad sanitizer report"
  stray=$(ls -A "$d/cwd")
  [ -n "$stray" ] && bad="$bad stray files: $stray"
  temps=$(find "$d" -name '*.tmp*' | head -n 5)
  [ -n "$temps" ] && bad="$bad temporary files: $temps"
  if [ -n "$bad" ]; then
    echo "monkey seed $SEED: $bad (script $d/script.txt)"
    tail -n 30 "$d/out.txt"
    fails=1
  else
    rm -rf "$d"
  fi
  runs=$((runs + 1))
  done_s=$((done_s + EACH))
  SEED=$((SEED + 1))
done
if [ "$fails" = 0 ]; then
  echo "monkey: $runs runs, $done_s virtual seconds, no findings"
else
  echo "monkey: findings, see $W"
  exit 1
fi
