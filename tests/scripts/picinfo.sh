#!/usr/bin/env bash
# orvik-picinfo: what the view makes of a file, from the command line.
set -euo pipefail
tool="$1/tools/orvik-picinfo"
data="$2"
check() {  # want-output want-status args...
  local want="$1" status="$2"; shift 2
  set +e
  got=$("$tool" "$@" 2>/dev/null)
  rc=$?
  set -e
  [ "$got" = "$want" ] && [ "$rc" -eq "$status" ] || { echo "orvik-picinfo $*: got [$got] ($rc), want [$want] ($status)"; exit 1; }
}
check "type=itJpeg width=227 height=149 filesize=$(stat -c %s "$data/jpeg/ljt-testorig.jpg")" 0 "$data/jpeg/ljt-testorig.jpg"
check "type=itBmp width=127 height=64 filesize=$(stat -c %s "$data/bmp/g/pal1.bmp")" 0 "$data/bmp/g/pal1.bmp" 50 50
check "type=itGif width=100 height=100 filesize=$(stat -c %s "$data/gif/peterdn-animated_loop.gif")" 0 "$data/gif/peterdn-animated_loop.gif"
# Content the reader refuses: nothing shown, the size still reported.
check "type=itUnknown width=0 height=0 filesize=$(stat -c %s "$data/jpeg/MANIFEST.tsv")" 0 "$data/jpeg/MANIFEST.tsv"
check "type=itUnknown width=0 height=0 filesize=0" 0 /nonexistent/file.jpg
# A GIF whose three frames each have a plain text in colour 9 of a 4-entry
# table: the view shows it, the reader's message goes to stderr once, and
# nothing waits for a click on an error box that no one can see.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set +e
got=$(timeout 20 "$tool" "$data/tools/bad-text-colour.gif" 2>"$work/stderr")
rc=$?
set -e
[ "$rc" -eq 0 ] && [ "$got" = "type=itGif width=2 height=1 filesize=$(stat -c %s "$data/tools/bad-text-colour.gif")" ] ||
  { echo "bad plain text: got [$got] ($rc)"; exit 1; }
messages=$(grep '^orvik-picinfo:' "$work/stderr" || true)
[ "$messages" = "orvik-picinfo: Index 9 out of range [0..3]" ] || { echo "bad plain text: stderr [$messages]"; exit 1; }

set +e; "$tool" >/dev/null 2>&1; rc=$?; set -e
[ "$rc" -eq 2 ] || { echo "usage error should exit 2, got $rc"; exit 1; }
echo ok
