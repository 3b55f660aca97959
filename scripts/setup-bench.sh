#!/usr/bin/env bash
# Installs the Debian packages that the benchmarks' recipes need beyond
# scripts/setup.sh (the peers, the tools that make test files), only those
# that are missing. Quiet when everything is there. Run as root (or with sudo).
# Add a recipe's packages as one more `packages+=(...)` line.
set -euo pipefail

packages=()
packages+=(python3-pil gifsicle libjpeg-turbo-progs)  # bench/peers/make-corpus.sh, bench/make_animation.sh
packages+=(qimgv nsxiv xvfb xauth)  # bench/viewers/*.sh: the peers and their screen
packages+=(x11-apps xdotool)  # bench/viewers/next_picture.sh

exec "$(dirname "$0")/setup.sh" "${packages[@]}"
