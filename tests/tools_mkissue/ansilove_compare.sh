#!/bin/sh
# ansilove_compare.sh ANS_CELLS WORKDIR FILE.ans...
# For each file: ansilove renders the .ans as it reads it, and renders the
# cells the builder stored (as a .bin); the two pictures must match pixel for
# pixel, which holds only when every cell has the same character and colours.
set -e
# ImageMagick's own convert, ahead of any other program of that name.
convert=convert
[ -x /usr/bin/convert ] && convert=/usr/bin/convert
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
  a=$(identify -format '%h' "$work/$n.ans.png")
  b=$(identify -format '%h' "$work/$n.bin.png")
  # ansilove draws down to the last row written; the builder keeps the empty
  # rows up to the SAUCE line count, which must be black.
  if [ "$b" -gt "$a" ]; then
    rest=$($convert "$work/$n.bin.png" -crop "640x$((b - a))+0+$a" +repage -format '%k %[pixel:p{0,0}]' info:)
    case "$rest" in
      "1 "*"black"* | "1 srgb(0,0,0)"*) ;;
      *) echo "$f: the rows past ansilove's $((a / 16)) are not blank ($rest)"; status=1; continue ;;
    esac
    $convert "$work/$n.bin.png" -crop "640x$a+0+0" +repage "$work/$n.bin.png"
  elif [ "$b" != "$a" ]; then
    echo "$f: ansilove draws $((a / 16)) rows, the stored cells $((b / 16))"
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
