# Shared by the recipes in this folder (sourced, not run): a private Xvfb
# screen, a clean home for every viewer, and how each viewer is started on
# a file. Viewers: orvik (this project's, from $ORVIK_VIEWER or a build
# folder), qimgv, nsxiv (Debian packages; scripts/setup-bench.sh installs
# them with Xvfb).

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

find_orvik() {
  if [ -n "${ORVIK_VIEWER:-}" ]; then echo "$ORVIK_VIEWER"; return; fi
  for b in build-bench build; do
    if [ -x "$root/$b/app/orvik-viewer" ]; then echo "$root/$b/app/orvik-viewer"; return; fi
  done
  echo "orvik-viewer not built: build the orvik-viewer target, or set ORVIK_VIEWER" >&2
  exit 1
}

# The command that shows FILE and plays it, for viewer NAME.
viewer_command() {
  case $1 in
    orvik) echo "$orvik $2" ;;
    qimgv) echo "qimgv $2" ;;
    nsxiv) echo "nsxiv -a $2" ;;  # -a: play animations
    *) echo "unknown viewer $1" >&2; exit 2 ;;
  esac
}

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "${viewer_pid:-}" ]; then kill "$viewer_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb at 1280x800 on a free display and exports DISPLAY.
start_xvfb() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
}

# What the animation recipes need first: the benchmarks' packages, this
# viewer ($orvik), the test animation in $data (bench/make_animation.sh) and
# the Xvfb screen.
prepare_animation() {
  "$root/scripts/setup-bench.sh"
  orvik=$(find_orvik)
  data=${ORVIK_BENCH_DATA:-/tmp/orvik-bench-data}
  "$root/bench/make_animation.sh" "$data" >/dev/null
  start_xvfb
}

# Runs the viewer NAME on FILE in the background with an empty home (no
# settings, caches or thumbnails from earlier runs); sets viewer_pid.
launch_viewer() {
  local home="$work/home-$1"
  rm -rf "$home" && mkdir -p "$home"
  # shellcheck disable=SC2046
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
    $(viewer_command "$1" "$2") >/dev/null 2>&1 &
  viewer_pid=$!
}

stop_viewer() {
  kill "$viewer_pid" 2>/dev/null
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=
}

# The median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
