#!/usr/bin/env bash
# Peak memory of each viewer playing the 145-frame 1280x720 test animation
# (the full-frame file and its gifsicle -O3 copy, see bench/make_animation.sh)
# under Xvfb at 1280x800: the viewer starts on the file, plays it for
# SECONDS, and its VmHWM (peak resident set) is read from /proc. The viewers
# take turns in every round; the table ends with each one's median.
#
#   bench/viewers/play_memory.sh [SECONDS [ROUNDS [VIEWER...]]]
#   (defaults: 8 s, 3 rounds, orvik qimgv nsxiv)
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-8}
rounds=${2:-3}
shift $(($# > 2 ? 2 : $#))
viewers=("$@")
((${#viewers[@]})) || viewers=(orvik qimgv nsxiv)

prepare_animation

results="$work/results"
: >"$results"
printf '%-6s %-5s %-6s %s\n' round file viewer VmHWM_MB
for ((r = 1; r <= rounds; ++r)); do
  for kind in full opt; do
    # Each file alone in its folder, so that no viewer decodes a neighbour.
    mkdir -p "$work/$kind"
    ln -sf "$data/anim-1280x720x145-$kind.gif" "$work/$kind/anim.gif"
    for v in "${viewers[@]}"; do
      launch_viewer "$v" "$work/$kind/anim.gif"
      sleep "$seconds"
      if [ -r "/proc/$viewer_pid/status" ]; then
        kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$viewer_pid/status")
        mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
      else
        mb=exited
      fi
      stop_viewer
      printf '%-6s %-5s %-6s %s\n' "$r" "$kind" "$v" "$mb"
      echo "$kind $v $mb" >>"$results"
    done
  done
done
echo "median VmHWM (MB) over $rounds rounds, ${seconds} s of play:"
for kind in full opt; do
  for v in "${viewers[@]}"; do
    printf '  %-5s %-6s %s\n' "$kind" "$v" "$(awk -v k="$kind" -v w="$v" '$1 == k && $2 == w { print $3 }' "$results" | median)"
  done
done
