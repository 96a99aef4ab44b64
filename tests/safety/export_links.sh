#!/bin/sh
# The export where a symbolic link has its name (in any case): refused with
# the program's own message, the link's target untouched, a dangling link's
# target never created.
#   export_links.sh ZTG_EXE WORK
set -u
ZTG=$1 WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK/cwd" "$WORK/state"
fails=0
echo keep >"$WORK/outside.txt"
for link in ZTG-25.TXT ztg-25.txt; do
  for target in "$WORK/outside.txt" "$WORK/created.txt"; do
    rm -f "$WORK/cwd/"*
    ln -s "$target" "$WORK/cwd/$link"
    (cd "$WORK/cwd" && ZTG_HOST=headless ZTG_STATE_DIR="$WORK/state" "$ZTG" /txtfile >"$WORK/out" 2>&1)
    code=$?
    what="$link -> $(basename "$target")"
    [ "$code" = 1 ] || { echo "$what: exit code $code, wanted 1"; fails=1; }
    grep -qF "File write error" "$WORK/out" || { echo "$what: no \"File write error\""; cat "$WORK/out"; fails=1; }
    [ "$(cat "$WORK/outside.txt")" = keep ] || { echo "$what: the link's target was overwritten"; fails=1; }
    [ ! -e "$WORK/created.txt" ] || { echo "$what: the dangling link's target was created"; fails=1; }
    [ -L "$WORK/cwd/$link" ] || { echo "$what: the link was replaced"; fails=1; }
    [ "$(ls -A "$WORK/cwd")" = "$link" ] || { echo "$what: left: $(ls -A "$WORK/cwd")"; fails=1; }
  done
done
[ "$fails" = 0 ] && echo "export through links: refused"
exit $fails
