#!/usr/bin/env bash
# On a real X display (Xvfb): while a huge JPEG decodes in the main window,
# the File menu opens and a GIF in another window keeps changing frames.
set -euo pipefail
build="$1"
data="$2"
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run missing (scripts/setup.sh installs it): skipped"
  exit 77  # CTest's skip
fi
xvfb-run -a -s "-screen 0 1280x900x24" env QT_QPA_PLATFORM=xcb \
  "$build/tests/responsive_probe" "$data/gif/nsgif-waves.gif"
