#!/bin/sh
# Writers onto a full disk: each run gets a tmpfs of a few kilobytes as its
# output folder (in a private mount namespace, so nothing stays mounted).
# Where no tmpfs can be mounted (not root), or with ZTG_FULL_DISK_SEAM=1, a
# preloaded shim makes the folder full instead. A run must fail with the
# file and the cause named, and leave neither a cut-short file nor a
# temporary one.
#   full_disk.sh ZTG_EXE OPLRENDER_EXE SOURCE_DIR WORK SHIM
set -u
ZTG=$1 OPL=$2 SRC=$3 WORK=$4 SHIM=$5
mode=tmpfs
if [ -n "${ZTG_FULL_DISK_SEAM:-}" ] || ! command -v unshare >/dev/null || [ "$(id -u)" != 0 ]; then
  mode=seam
elif [ -z "${ZTG_FULL_DISK_INSIDE:-}" ]; then
  rm -rf "$WORK"
  mkdir -p "$WORK/disk"
  ZTG_FULL_DISK_INSIDE=1 exec unshare --mount --propagation private "$0" "$@"
fi
rm -rf "$WORK"
mkdir -p "$WORK/disk" "$WORK/state"
D=$WORK/disk
fails=0
D=$(cd "$D" && pwd -P)
size=0
fresh() {  # fresh KB: an empty disk of KB kilobytes on $D
  size=$1
  if [ $mode = tmpfs ]; then
    umount "$D" 2>/dev/null
    mount -t tmpfs -o "size=$1k" tmpfs "$D" || { echo "cannot mount a tmpfs; skipped"; exit 77; }
  else
    rm -rf "$D" && mkdir -p "$D"
  fi
}
full() {  # full CMD...: runs CMD with $D as the full disk
  if [ $mode = tmpfs ]; then
    "$@"
  else
    LD_PRELOAD=$SHIM ZTG_FULL_DIR=$D ZTG_FULL_BYTES=$((size * 1024)) \
      ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$@"
  fi
}
echo "full disk: $mode"
check() {  # check NAME CODE WANT_CODE ERRFILE WANT_TEXT: and $D must be empty
  name=$1 code=$2 want=$3 err=$4 text=$5 bad=0
  if [ "$code" != "$want" ]; then echo "$name: exit code $code, wanted $want"; bad=1; fi
  if ! grep -qF -- "$text" "$err"; then echo "$name: output lacks \"$text\""; bad=1; fi
  left=$(ls -A "$D")
  if [ -n "$left" ]; then echo "$name: left on the disk: $left"; bad=1; fi
  if [ "$bad" = 0 ]; then echo "$name: ok"; else cat "$err"; fails=1; fi
}

# The export of the whole issue (186 KB) onto 64 KB.
fresh 64
(cd "$D" && ZTG_HOST=headless ZTG_STATE_DIR="$WORK/state" full "$ZTG" /txtfile >"$WORK/out" 2>&1)
check "export" $? 1 "$WORK/out" "File write error"

# A sound capture of a run that ends normally.
fresh 16
cat >"$WORK/script" <<'S'
until-text "Twenty-Five and Still Burning" 30
key Enter
until-text "Z Y M A R A" 10
key I Enter
until-picture 320 200 20
wait 2
key Enter
until-text "T H A N K   Y O U" 60
hold End 10
until-text "Keep the tallow burning." 20
key Enter
S
ZTG_HOST=headless ZTG_STATE_DIR="$WORK/state" ZTG_SCRIPT="$WORK/script" ZTG_AUDIO_OUT="$D/run.wav" \
  full "$ZTG" /nointro >"$WORK/out" 2>&1
check "sound capture" $? 1 "$WORK/out" "$D/run.wav: cannot be written (No space left on device)"

# The FM renderer's WAV and its raw text.
fresh 16
full "$OPL" "$SRC/data/oplrender/scale_organ.txt" -o "$D/scale.wav" >"$WORK/out" 2>&1
check "oplrender wav" $? 1 "$WORK/out" "$D/scale.wav: cannot be written (No space left on device)"
full "$OPL" "$SRC/data/oplrender/scale_organ.txt" -o "$D/scale.txt" --raw >"$WORK/out" 2>&1
check "oplrender raw" $? 1 "$WORK/out" "$D/scale.txt: cannot be written (No space left on device)"

[ $mode = tmpfs ] && umount "$D"
exit $fails
