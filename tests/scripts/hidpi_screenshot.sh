#!/usr/bin/env bash
# The main window with a JPEG shown, under Xvfb at scale 1 and at scale 2
# (QT_SCALE_FACTOR=2, one logical pixel = 2x2 device pixels). The picture is
# tests/data/desktop/quadrants.jpg: four 48 x 32 quadrants of known colours.
# On a screen of 800 x 600 logical pixels (too small for the usual two thirds
# of the screen), at either scale the window keeps its designed client size,
# 544 logical pixels wide, and the picture sits
# at the view's top-left inside its 1-pixel frame, at its natural size in
# logical pixels: every quadrant covers 48*32*scale^2 device pixels of its
# exact colour, which also means no smoothing blurred its edges. Ctrl+Q then
# ends the program. The screenshots are kept as
# build/artifacts/main-window-scale1.png and main-window-scale2.png.
set -euo pipefail
build="$1"
data="$2"
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool missing (scripts/setup.sh installs it): skipped"; exit 77; }
done
mkdir -p "$build/artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The viewer's settings go to a folder of this run, not the user's.
export XDG_CONFIG_HOME="$work/config"
# The picture at its natural size in the top-left corner: neither centred
# nor fitted, as the View menu allows.
mkdir -p "$XDG_CONFIG_HOME/Orvik"
printf '[view]\ncenter=false\nstretchRatio=false\n' > "$XDG_CONFIG_HOME/Orvik/orvik-viewer.ini"

cat > "$work/run.sh" <<'INNER'
set -u
viewer="$1"; grab="$2"; folder="$3"; out="$4"; s="$5"
fail() { echo "scale $s: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
cd "$folder"
env -u QT_QPA_PLATFORM QT_SCALE_FACTOR="$s" "$viewer" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^The Orvik Image Viewer$' | head -n 1)
[ -n "$win" ] || fail "main window not found"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The window is the 544 x 369 client area plus the menu bar, all scaled.
[ "$WIDTH" -eq $((544 * s)) ] || fail "window is $WIDTH device pixels wide, want $((544 * s))"
menu=$((HEIGHT / s - 369))
[ $((HEIGHT % s)) -eq 0 ] && [ "$menu" -ge 10 ] && [ "$menu" -le 60 ] || fail "window height $HEIGHT: no sensible menu bar"

# Click the only file in the list (its first row: client (16,16) + 1 px frame).
xdotool mousemove $((X + s * 60)) $((Y + s * (menu + 24))) click 1
# The view's inside starts at client (188,0) (the lists' panel and the
# splitter bar) + its 1 px frame.
px=$((X + s * 189)); py=$((Y + s * (menu + 1)))
at() { echo "--at $((px + $1)) $((py + $2))"; }
shown=""
for _ in $(seq 40); do
  shown=$(env -u QT_QPA_PLATFORM "$grab" "$out.poll.png" $(at $((s * 24)) $((s * 16))) | awk '$1=="at" {print $4}')
  [ "$shown" = c00000 ] && break
  sleep 0.25
done
rm -f "$out.poll.png"
[ "$shown" = c00000 ] || fail "the picture did not show (view's top-left quadrant is $shown)"

# Device pixels to look at: name, x, y (from the picture's top-left), colour
# wanted ("!" + colour: anything but that colour).
checks=$(cat <<EOF
top-left-corner 0 0 c00000
red-centre $((s * 24)) $((s * 16)) c00000
green-centre $((s * 72)) $((s * 16)) 00a000
blue-centre $((s * 24)) $((s * 48)) 0000c0
yellow-centre $((s * 72)) $((s * 48)) dfe000
left-of-vertical-edge $((s * 48 - 1)) $((s * 8)) c00000
right-of-vertical-edge $((s * 48)) $((s * 8)) 00a000
above-horizontal-edge $((s * 8)) $((s * 32 - 1)) c00000
below-horizontal-edge $((s * 8)) $((s * 32)) 0000c0
bottom-right-corner $((s * 96 - 1)) $((s * 64 - 1)) dfe000
right-of-picture $((s * 96)) $((s * 64 - 1)) !dfe000
below-picture $((s * 96 - 1)) $((s * 64)) !dfe000
frame-left -1 $((s * 16)) !c00000
frame-top $((s * 24)) -1 !c00000
EOF
)
args=()
while read -r _ x y _; do args+=($(at "$x" "$y")); done <<<"$checks"
report=$(env -u QT_QPA_PLATFORM "$grab" "$out" --count c00000 --count 00a000 --count 0000c0 --count dfe000 "${args[@]}") ||
  fail "screengrab failed"
echo "$report" | sed "s/^/scale $s: /"

near() {  # near RRGGBB RRGGBB: every channel within 8 levels
  local a=$1 b=$2 i
  for i in 0 2 4; do
    local d=$((16#${a:$i:2} - 16#${b:$i:2}))
    [ "${d#-}" -le 8 ] || return 1
  done
}
status=0
while read -r name x y want; do
  got=$(awk -v x=$((px + x)) -v y=$((py + y)) '$1=="at" && $2==x && $3==y {print $4}' <<<"$report")
  if [ "${want:0:1}" = "!" ]; then
    near "$got" "${want:1}" && { echo "scale $s: $name is $got, should not be ${want:1}"; status=1; }
  else
    near "$got" "$want" || { echo "scale $s: $name is $got, want $want"; status=1; }
  fi
done <<<"$checks"
for colour in c00000 00a000 0000c0 dfe000; do
  n=$(awk -v c=$colour '$1=="count" && $2==c {print $3}' <<<"$report")
  [ "$n" -eq $((48 * 32 * s * s)) ] || { echo "scale $s: $n pixels of $colour, want $((48 * 32 * s * s))"; status=1; }
done

# The keyboard: Ctrl+Q (File > Exit) ends the program.
xdotool key ctrl+q
for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$pid" 2>/dev/null; then
  echo "scale $s: Ctrl+Q did not end the program"
  kill "$pid"
  status=1
fi
wait "$pid" 2>/dev/null
exit $status
INNER

status=0
for s in 1 2; do
  mkdir -p "$work/scale$s"
  cp "$data/desktop/quadrants.jpg" "$work/scale$s/"
  xvfb-run -a -s "-screen 0 $((800 * s))x$((600 * s))x24" bash "$work/run.sh" "$build/app/orvik-viewer" "$build/tests/screengrab" \
    "$work/scale$s" "$build/artifacts/main-window-scale$s.png" "$s" || status=1
done
exit $status
