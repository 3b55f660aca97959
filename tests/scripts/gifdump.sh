#!/bin/bash
# orvik-gifdump: its report on a good file and on a file without a trailer,
# a file whose every frame has the same fault, a file over the read limit,
# and its exit codes.
# $1 = build dir, $2 = tests/data dir.
set -u
tool="$1/tools/orvik-gifdump"
data="$2/gif"
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The colour-index hash giflib gave for image $2 of file $1 (EXPECTED.tsv).
giflib_hash() { awk -F'\t' -v f="$1" -v i="$2" '$1==f && $12==i {print $24}' "$data/EXPECTED.tsv"; }
# FNV-1a 64 of $3 bytes of file $1 from offset $2 (bash arithmetic wraps at
# 64 bits, as the hash does).
fnv() {
  local h=-3750763034362895579 b  # 0xcbf29ce484222325
  for b in $(od -An -tu1 -v -j "$2" -N "$3" "$1"); do h=$(( (h ^ b) * 1099511628211 )); done
  printf '%016x' "$h"
}
# The global colour table of these files starts at byte 13.
global_table() { fnv "$1" 13 "$2"; }

check() {  # name, wanted, got
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  want: $2"; echo "  got:  $3"; fail=1
  else
    echo "ok   $1"
  fi
}

out=$("$tool" "$data/giflib-fire.gif" 2>/dev/null); rc=$?
check "fire exit" 0 "$rc"
check "fire screen" "screen 30 60 flags=0xf7 colors=256" "$(sed -n 1p <<<"$out")"
check "fire frame 0" "frame 0 w=30 h=60 delay=0 interlaced=1 palette=256 indexhash=$(giflib_hash giflib-fire.gif 0) palettehash=$(global_table "$data/giflib-fire.gif" 768)" "$(sed -n 2p <<<"$out")"
check "fire frame 32" "indexhash=$(giflib_hash giflib-fire.gif 32)" "$(sed -n 34p <<<"$out" | grep -o 'indexhash=[0-9a-f]*')"
# The comment after the last image makes a frame without an image.
check "fire last frame" "frame 33 w=0 h=0 delay=0 interlaced=0 palette=0 indexhash=cbf29ce484222325 palettehash=cbf29ce484222325" "$(sed -n 35p <<<"$out")"
check "fire count" "frames 34" "$(tail -n 1 <<<"$out")"

out=$("$tool" "$data/derived-muybridge-no-trailer.gif" 2>/dev/null); rc=$?
check "no trailer exit" 1 "$rc"
check "no trailer tail" $'frames 15\nerror: Invalid GIF format seperator: $0' "$(tail -n 2 <<<"$out")"
check "no trailer frame 1" "frame 1 w=30 h=20 delay=1 interlaced=0 palette=256 indexhash=$(giflib_hash derived-muybridge-no-trailer.gif 1) palettehash=$(global_table "$data/derived-muybridge-no-trailer.gif" 768)" "$(sed -n 3p <<<"$out")"

# tests/data/tools/bad-text-colour.gif: three frames, each with a plain text
# in colour 9 of a 4-entry table (indices 1, 0 below it): every
# frame is read and hashed, the message goes to stderr once, nothing waits
# for a click (a window would abort or hang the tool).
out=$(timeout 20 "$tool" "$2/tools/bad-text-colour.gif" 2>"$work/stderr"); rc=$?
check "bad text exit" 0 "$rc"
check "bad text frames" "frames 3" "$(tail -n 1 <<<"$out")"
check "bad text frame 2" "frame 2 w=2 h=1 delay=0 interlaced=0 palette=4 indexhash=$(printf '\x01\x00' >"$work/indices"; fnv "$work/indices" 0 2) palettehash=$(global_table "$2/tools/bad-text-colour.gif" 12)" "$(sed -n 4p <<<"$out")"
# (Qt may add notes of its own on stderr; the tool's lines carry its name.)
check "bad text message" "orvik-gifdump: Index 9 out of range [0..3]" "$(grep '^orvik-gifdump:' "$work/stderr")"

# --composed: the canvas after each frame, hashed as R, G, B, A bytes; the
# pygif suite's reference frames are those bytes.
out=$("$tool" --composed "$data/pygif-animation.gif" 2>/dev/null); rc=$?
check "composed exit" 0 "$rc"
check "composed screen" "screen 2 2 loop=0" "$(sed -n 1p <<<"$out")"
for i in 0 3; do
  check "composed frame $i" "frame $i x=0 y=0 w=2 h=2 disposal=0 transparent=none delay=500 rgbahash=$(fnv "$data/expected/pygif/animation.$i.rgba" 0 16)" "$(sed -n $((i + 2))p <<<"$out")"
done
check "composed count" "frames 4" "$(tail -n 1 <<<"$out")"
check "composed no loop" "screen 100 100 loop=none" "$("$tool" --composed "$data/peterdn-animated_noloop.gif" 2>/dev/null | sed -n 1p)"
out=$("$tool" --composed "$data/derived-muybridge-no-trailer.gif" 2>"$work/stderr"); rc=$?
check "composed no trailer exit" 1 "$rc"
check "composed no trailer tail" $'frames 15\nerror: Invalid GIF format seperator: $0' "$(tail -n 2 <<<"$out")"
check "composed no trailer stderr" 'orvik-gifdump: Invalid GIF format seperator: $0' "$(grep '^orvik-gifdump:' "$work/stderr")"
out=$(timeout 20 "$tool" --composed "$2/tools/bad-text-colour.gif" 2>/dev/null); rc=$?
check "composed text" "rgbahash=text" "$(sed -n 2p <<<"$out" | grep -o 'rgbahash=.*')"
"$tool" --composed >/dev/null 2>&1; check "composed usage exit" 2 "$?"

# A file over the viewer's 1 GiB read limit is refused before it is read (a
# sparse file: nothing is written to disk), as the viewer refuses it.
cp "$data/giflib-fire.gif" "$work/huge.gif"
truncate -s 1025M "$work/huge.gif"
out=$(timeout 20 "$tool" "$work/huge.gif" 2>"$work/stderr"); rc=$?
check "too large exit" 2 "$rc"
check "too large output" "" "$out"
check "too large message" "orvik-gifdump: The file $work/huge.gif is 1025 MB, larger than this viewer reads (at most 1024 MB)" "$(grep '^orvik-gifdump:' "$work/stderr")"
out=$(timeout 20 "$tool" --composed "$work/huge.gif" 2>/dev/null); rc=$?
check "too large composed exit" 2 "$rc"
rm -f "$work/huge.gif"

"$tool" >/dev/null 2>&1; check "usage exit" 2 "$?"
"$tool" "$data/no-such-file.gif" >/dev/null 2>&1; check "missing file exit" 2 "$?"
err=$("$tool" "$data/no-such-file.gif" 2>&1 >/dev/null | grep -c "Cannot open file")
check "missing file message" 1 "$err"

exit $fail
