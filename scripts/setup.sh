#!/usr/bin/env bash
# Installs the Debian packages the project needs, and any packages named as
# arguments (scripts/setup-bench.sh names the benchmarks' own), only those
# that are missing. Quiet when everything is already there. Run as root (or
# with sudo available).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libjpeg62-turbo-dev fonts-dejavu-core
  qt6-image-formats-plugins libqt6svg6 qt6-svg-dev
  libavif-dev libheif-dev libjxl-dev libpng-dev libwebp-dev liblcms2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgif-dev
  xvfb xauth xdotool
  desktop-file-utils appstream librsvg2-bin
  clang libclang-rt-14-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
