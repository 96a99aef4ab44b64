#!/bin/sh
# ansilove_compare.sh ANS_CELLS WORKDIR FILE.ans...
# For each file: ansilove renders the .ans as it reads it, and renders the
# cells the builder stored (as a .bin); the two pictures must match pixel for
# pixel, which holds only when every cell has the same character and colours.
set -e
cells=$1 work=$2
shift 2
mkdir -p "$work"
status=0
for f in "$@"; do
  n=$(basename "$f" .ans)
  ice=$("$cells" "$f" "$work/$n.bin")
  opt=""
  [ "$ice" = ice ] && opt="-i"
  ansilove -q $opt -o "$work/$n.ans.png" "$f" >/dev/null
  ansilove -q $opt -t bin -c 80 -o "$work/$n.bin.png" "$work/$n.bin" >/dev/null
  a=$(identify -format '%wx%h' "$work/$n.ans.png")
  b=$(identify -format '%wx%h' "$work/$n.bin.png")
  if [ "$a" != "$b" ]; then
    echo "$f: ansilove draws $a, the stored cells $b"
    status=1
    continue
  fi
  diff=$(compare -metric AE "$work/$n.ans.png" "$work/$n.bin.png" "$work/$n.diff.png" 2>&1 || true)
  if [ "$diff" != 0 ]; then
    echo "$f: $diff pixels differ (see $work/$n.diff.png)"
    status=1
  else
    echo "$f: the same, cell for cell"
  fi
done
exit $status
