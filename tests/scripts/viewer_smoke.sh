#!/usr/bin/env bash
# Starts the real viewer: without a display it says so in one sentence; under
# Xvfb (when xvfb-run is there) its main window shows with its title.
set -euo pipefail
build="$1"
viewer="$build/app/orvik-viewer"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The viewer's settings go to a folder of this run, not the user's.
export XDG_CONFIG_HOME="$work/config"

# No display: one clear sentence, exit status 1, no crash.
set +e
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$viewer" 2>&1)
rc=$?
set -e
[ "$rc" -eq 1 ] || { echo "want exit 1 without a display, got $rc: $out"; exit 1; }
grep -q "no display" <<<"$out" || { echo "unexpected message: $out"; exit 1; }

if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
  echo "xvfb-run or xdotool missing (scripts/setup.sh installs them): the no-display case passed, the rest skipped"
  exit 77  # CTest's skip
fi

cat > "$work/run.sh" <<'INNER'
set -u
viewer="$1"; work="$2"; grab="$3"
cd "$work"
env -u QT_QPA_PLATFORM "$viewer" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^The Orvik Image Viewer$' | head -n 1)
status=0
if [ -z "$win" ]; then echo "main window not found"; status=1; fi
kill -0 "$pid" 2>/dev/null || { echo "viewer is not running"; status=1; }
if [ "$status" -eq 0 ]; then
  eval "$(xdotool getwindowgeometry --shell "$win")"
  echo "window $WIDTH x $HEIGHT"
  [ "$WIDTH" -ge 500 ] && [ "$HEIGHT" -ge 350 ] || { echo "window too small"; status=1; }
  env -u QT_QPA_PLATFORM "$grab" "$work/shot.png" >/dev/null || status=1
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/run.sh" "$viewer" "$work" "$build/tests/screengrab"
