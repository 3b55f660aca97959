#!/usr/bin/env bash
# Installs what the benchmarks need beyond scripts/setup.sh: the tools that
# make the GIF peers corpus (bench/peers/make-corpus.sh). Only those that are
# missing; quiet when everything is there. Run as root (or with sudo).
set -euo pipefail

"$(dirname "$0")/setup.sh"

packages=(python3-pil gifsicle libjpeg-turbo-progs)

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
