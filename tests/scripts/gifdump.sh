#!/bin/bash
# orvik-gifdump: its report on a good file and on a file without a trailer,
# and its exit codes. $1 = build dir, $2 = tests/data dir.
set -u
tool="$1/tools/orvik-gifdump"
data="$2/gif"
fail=0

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
check "fire frame 0" "frame 0 w=30 h=60 delay=0 interlaced=1 palette=256 rgbhash=ad0ad4f4fb588ef8" "$(sed -n 2p <<<"$out")"
# The comment after the last image makes a frame without an image.
check "fire last frame" "frame 33 w=0 h=0 delay=0 interlaced=0 palette=0 rgbhash=cbf29ce484222325" "$(sed -n 35p <<<"$out")"
check "fire count" "frames 34" "$(tail -n 1 <<<"$out")"

out=$("$tool" "$data/derived-muybridge-no-trailer.gif" 2>/dev/null); rc=$?
check "no trailer exit" 1 "$rc"
check "no trailer tail" $'frames 15\nerror: Invalid GIF format seperator: $0' "$(tail -n 2 <<<"$out")"
check "no trailer frame 1" "frame 1 w=30 h=20 delay=1 interlaced=0 palette=256 rgbhash=fd26fc31e37172e8" "$(sed -n 3p <<<"$out")"

"$tool" >/dev/null 2>&1; check "usage exit" 2 "$?"
"$tool" "$data/no-such-file.gif" >/dev/null 2>&1; check "missing file exit" 2 "$?"
err=$("$tool" "$data/no-such-file.gif" 2>&1 >/dev/null | grep -c "Cannot open file")
check "missing file message" 1 "$err"

exit $fail
