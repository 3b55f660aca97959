#!/usr/bin/env bash
# Opens the about box in the real viewer under Xvfb and checks the picture of
# the screen: the navy credits panel and the yellow title are there. The
# screenshot is kept as build/artifacts/about-box.png.
set -euo pipefail
build="$1"
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
  echo "xvfb-run or xdotool missing (scripts/setup.sh installs them): skipped"
  exit 77  # CTest's skip
fi
mkdir -p "$build/artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The viewer's settings go to a folder of this run, not the user's.
export XDG_CONFIG_HOME="$work/config"
cat > "$work/run.sh" <<'INNER'
set -u
viewer="$1"; out="$2"; grab="$3"
cd "$(dirname "$out")"
env -u QT_QPA_PLATFORM "$viewer" &
pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^The Orvik Image Viewer$' | head -n 1)
[ -n "$main" ] || { echo "main window not found"; kill "$pid"; exit 1; }
xdotool windowfocus --sync "$main" 2>/dev/null
xdotool key --window "$main" alt+a
box=$(timeout 10 xdotool search --sync --onlyvisible --name '^About$' | head -n 1)
[ -n "$box" ] || { echo "about box not shown"; kill "$pid"; exit 1; }
sleep 1.5  # the credits scroll into view
env -u QT_QPA_PLATFORM "$grab" "$out" --count 000080 --count ffff00
xdotool key Return
sleep 0.5
still=$(xdotool search --onlyvisible --name '^About$' | head -n 1)
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
[ -z "$still" ] || { echo "Enter did not close the about box"; exit 1; }
INNER
report=$(xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/run.sh" "$build/app/orvik-viewer" "$build/artifacts/about-box.png" "$build/tests/screengrab")
echo "$report"
navy=$(awk '$1=="count" && $2=="000080" {print $3}' <<<"$report")
yellow=$(awk '$1=="count" && $2=="ffff00" {print $3}' <<<"$report")
# The panel is 345 x 209 pixels of navy; the title's letters give yellow.
[ "${navy:-0}" -gt 40000 ] || { echo "navy panel not seen ($navy pixels)"; exit 1; }
[ "${yellow:-0}" -gt 50 ] || { echo "yellow title not seen ($yellow pixels)"; exit 1; }
