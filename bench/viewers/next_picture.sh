#!/usr/bin/env bash
# Next picture, side by side with other viewers from Debian: on an Xvfb
# screen of 1280 x 800, each viewer opens the first of ten 24-megapixel
# photos in a window of that size; then, two seconds after each picture has
# settled (time enough to decode the next one ahead, for a viewer that
# does), its next-picture key is pressed and the screen is captured in a
# loop until it has not changed for 1.5 s. The figure is the time from the
# key to the first capture that shows the final picture, so it includes one
# capture period (printed as well).
#
#   bench/viewers/next_picture.sh BUILD_DIR [STEPS]
#
# The photos are the ones bench_browse writes (run it once first, or this
# script runs it to make them). scripts/setup-bench.sh installs the peers.
set -euo pipefail
build="${1:?usage: next_picture.sh BUILD_DIR [STEPS]}"
steps="${2:-6}"
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../../scripts/setup-bench.sh"
photos="/tmp/orvik-bench-cache-$(id -u)/photos24"
if [ ! -f "$photos/photo24-09.jpg" ]; then
  "$build/bench/bench_browse" --benchmark_filter=BM_NextPictureDecodedAhead >/dev/null 2>&1
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$photos"/photo24-*.jpg "$folder/"
export XDG_CONFIG_HOME="$folder/config"
xvfb-run -a -s "-screen 0 1280x800x24" bash "$here/next_picture_inner.sh" "$build" "$folder" "$steps"
