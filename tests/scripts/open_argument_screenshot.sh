#!/usr/bin/env bash
# Starts the real viewer under Xvfb with a picture as its argument, from
# another folder: the window's title names the picture, the window takes
# about two thirds of the screen, and the screenshot shows the picture's four
# 48 x 32 quadrants in their exact colours (tests/data/desktop/quadrants.jpg).
# The screenshot is kept as build/artifacts/open-argument.png. Without
# xvfb-run or xdotool the test is skipped (exit 77).
set -euo pipefail
build="$1"
data="$2"
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
mkdir -p "$build/artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The viewer's settings go to a folder of this run: a first run, no
# remembered window size.
export XDG_CONFIG_HOME="$work/config"
mkdir "$work/pictures" "$work/elsewhere"
cp "$data/desktop/quadrants.jpg" "$work/pictures/my photo.jpg"

cat > "$work/run.sh" <<'INNER'
set -u
viewer="$1"; grab="$2"; work="$3"; out="$4"
fail() { echo "$*"; kill "$pid" 2>/dev/null; exit 1; }
cd "$work/elsewhere"
env -u QT_QPA_PLATFORM "$viewer" "../pictures/my photo.jpg" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^my photo\.jpg - The Orvik Image Viewer$' | head -n 1)
[ -n "$win" ] || fail "no window titled with the picture's name"
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "window $WIDTH x $HEIGHT at $X,$Y on 1600 x 1200"
# Two thirds of 1600 x 1200 is 1066 x 800, less the frame the window manager
# would add (there is none here).
[ "$WIDTH" -ge 1000 ] && [ "$WIDTH" -le 1066 ] && [ "$HEIGHT" -ge 700 ] && [ "$HEIGHT" -le 800 ] ||
  fail "window is not about two thirds of the screen"
report=""
for _ in $(seq 40); do
  report=$(env -u QT_QPA_PLATFORM "$grab" "$out" --count c00000 --count 00a000 --count 0000c0 --count dfe000)
  [ "$(awk '$1=="count" && $2=="c00000" {print $3}' <<<"$report")" = 1536 ] && break
  sleep 0.25
done
echo "$report"
status=0
for colour in c00000 00a000 0000c0 dfe000; do
  n=$(awk -v c=$colour '$1=="count" && $2==c {print $3}' <<<"$report")
  [ "$n" = 1536 ] || { echo "$n pixels of $colour, want 1536 (48 x 32)"; status=1; }
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
INNER
xvfb-run -a -s "-screen 0 1600x1200x24" bash "$work/run.sh" "$build/app/orvik-viewer" "$build/tests/screengrab" \
  "$work" "$build/artifacts/open-argument.png"
