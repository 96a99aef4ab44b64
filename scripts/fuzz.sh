#!/bin/sh
# Builds the fuzz targets with clang in build-fuzz/ (libraries instrumented,
# ASan and UBSan on) and runs each for SECONDS (default 20).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# FUZZ_JOBS=N runs N targets at a time (default 1). The corpus of each
# target lives in build-fuzz/corpus/TARGET, seeded from tests/fixtures and
# tests/fuzz/seeds; logs and crashing inputs land in build-fuzz/findings.
# A single allocation above 128 MB counts as a finding: no input of a few
# kilobytes needs one, and one that asks is trusting a size it read.
# Exits non-zero when any target found something.
set -e
cd "$(dirname "$0")/.."
B=build-fuzz
F=tests/fixtures

seeds() {
  case $1 in
    fuzz_ansi) echo $F/mini/screens/*.ans ;;
    fuzz_bin) echo $F/mini/screens/*.bin $F/mini/articles/*.bin $F/mini/pages/*.bin ;;
    fuzz_markup) echo $F/*/articles/*.txt $F/*/screens/*.txt $F/mini/pages/*.txt ;;
    fuzz_gif|fuzz_decode_gif) echo $F/*/pictures/*.gif ;;
    fuzz_wav) echo $F/mini/sfx/01.wav ;;
    fuzz_manifest) echo $F/*/issue.toml ;;
    fuzz_tune) echo data/tunes/*.tune ;;
  esac
}

# Largest input of each target: enough to reach the sizes that matter (a
# manifest of 80 KB, an article of 160 KB, a picture, a damaged archive).
max_len() {
  case $1 in
    fuzz_manifest) echo 131072 ;;
    fuzz_markup|fuzz_bin|fuzz_ansi) echo 262144 ;;
    fuzz_png|fuzz_gif|fuzz_decode_gif|fuzz_wav|fuzz_archive|fuzz_dro|fuzz_opl_text|fuzz_overlay|fuzz_tracker) echo 65536 ;;
    fuzz_tune) echo 262144 ;;
    fuzz_script) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

# One target, already built: --one SECONDS TARGET
if [ "$1" = "--one" ]; then
  t=$3
  corpus=$B/corpus/$t
  mkdir -p "$corpus" $B/findings
  for s in $(seeds "$t"); do cp -n "$s" "$corpus/" 2>/dev/null || true; done
  if [ -d tests/fuzz/seeds/$t ]; then cp -n tests/fuzz/seeds/$t/* "$corpus/" 2>/dev/null || true; fi
  log=$B/findings/$t.log
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$B/fuzz/$t" -max_total_time="$2" -timeout=10 -max_len="$(max_len "$t")" -rss_limit_mb=2048 -malloc_limit_mb=128 \
      -artifact_prefix="$B/findings/$t-" -print_final_stats=0 "$corpus" >"$log" 2>&1; then
    echo "$t: $(grep -h 'DONE' "$log" | tail -n 1)"
  else
    echo "$t: FOUND A FAULT"
    tail -n 40 "$log"
    exit 1
  fi
  exit 0
fi

SECONDS_EACH=${1:-20}
[ $# -gt 0 ] && shift
CC=${CC:-clang}
CXX=${CXX:-clang++}
cmake -S . -B $B -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZTG_SANITIZE=ON -DZTG_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
cmake --build $B --target fuzz -j "${JOBS:-8}" >$B/build.log 2>&1 || { tail -n 40 $B/build.log; exit 1; }

targets=$*
[ -n "$targets" ] || targets=$(ls $B/fuzz)
if printf '%s\n' $targets | xargs -P "${FUZZ_JOBS:-1}" -I{} "$0" --one "$SECONDS_EACH" {}; then
  echo "fuzz: no findings"
else
  echo "fuzz: findings, see $B/findings"
  exit 1
fi
