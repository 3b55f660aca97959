#!/usr/bin/env bash
# Installs what is missing, builds the viewer in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target orvik-viewer
exec build/app/orvik-viewer "$@"
