#!/bin/sh
# Builds the fuzz targets with clang in build-fuzz/ (libraries instrumented,
# ASan and UBSan on) and runs each for SECONDS (default 20).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# The corpus of each target lives in build-fuzz/corpus/TARGET, seeded from
# tests/fixtures and tests/fuzz/seeds; findings land in build-fuzz/findings.
# Exits non-zero when any target found something.
set -e
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-20}
[ $# -gt 0 ] && shift
B=build-fuzz
CC=${CC:-clang-14}
CXX=${CXX:-clang++-14}
command -v "$CXX" >/dev/null || { CC=clang; CXX=clang++; }

cmake -S . -B $B -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZTG_SANITIZE=ON -DZTG_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build $B --target fuzz -j "${JOBS:-8}"

F=tests/fixtures
seeds() {
  case $1 in
    fuzz_ansi) echo $F/mini/screens/*.ans ;;
    fuzz_bin) echo $F/mini/screens/*.bin $F/mini/articles/*.bin $F/mini/pages/*.bin ;;
    fuzz_markup) echo $F/*/articles/*.txt $F/*/screens/*.txt $F/mini/pages/*.txt ;;
    fuzz_gif) echo $F/*/pictures/*.gif ;;
    fuzz_wav) echo $F/mini/sfx/01.wav ;;
    fuzz_manifest) echo $F/*/issue.toml ;;
  esac
}

targets=$*
[ -n "$targets" ] || targets=$(cd $B/fuzz && ls)
mkdir -p $B/findings
failed=""
for t in $targets; do
  corpus=$B/corpus/$t
  mkdir -p "$corpus"
  for s in $(seeds "$t"); do cp -n "$s" "$corpus/" 2>/dev/null || true; done
  [ -d tests/fuzz/seeds/$t ] && cp -n tests/fuzz/seeds/$t/* "$corpus/" 2>/dev/null || true
  echo "== $t (${SECONDS_EACH}s)"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$B/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$B/findings/$t-" -print_final_stats=0 "$corpus" \
      >"$B/findings/$t.log" 2>&1; then
    failed="$failed $t"
    tail -n 40 "$B/findings/$t.log"
  fi
  grep -h "^#.*DONE" "$B/findings/$t.log" | tail -n 1 || true
done
if [ -n "$failed" ]; then
  echo "fuzz findings in:$failed (see $B/findings)"
  exit 1
fi
echo "fuzz: no findings"
