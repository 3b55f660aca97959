#!/usr/bin/env bash
# The part of next_picture.sh that runs inside the Xvfb session.
set -uo pipefail
build="$1"; folder="$2"; steps="$3"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

coproc WATCH { env -u QT_QPA_PLATFORM "$build/bench/screenwatch"; }
read -r _ <&"${WATCH[0]}"  # ready
# Grabs until the screen settles; prints "MS GRABS PERIOD_MS" after START.
settle() {
  echo "$1" >&"${WATCH[1]}"
  local line; read -r line <&"${WATCH[0]}"; echo "$line"
}

measure() {
  local name="$1" key="$2" find="$3"; shift 3
  "$@" >/dev/null 2>&1 &
  local pid=$! win=""
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible $find 2>/dev/null | tail -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then echo "$name: no window"; kill "$pid" 2>/dev/null; return; fi
  xdotool windowmove "$win" 0 0 windowsize "$win" 1280 800 2>/dev/null
  xdotool windowfocus "$win" 2>/dev/null
  settle "$(now_ms)" >/dev/null
  local times=() ms period=0
  for _ in $(seq "$steps"); do
    sleep 2
    local start r; start=$(now_ms)
    xdotool key "$key"
    r=$(settle "$start")
    read -r ms _ period <<<"$r"
    times+=("$ms")
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  local sorted; sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
  echo "$name: ms from key to final picture (sorted): $sorted(one grab: $period ms)"
}

measure "orvik-viewer" Right "--name Orvik" env -u QT_QPA_PLATFORM "$build/app/orvik-viewer" "$folder/photo24-00.jpg"
measure "nsxiv" n "--class nsxiv" nsxiv -g 1280x800+0+0 "$folder"/photo24-*.jpg
measure "qimgv" Right "--class qimgv" env -u QT_QPA_PLATFORM qimgv "$folder/photo24-00.jpg"
