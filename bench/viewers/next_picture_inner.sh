#!/usr/bin/env bash
# The part of next_picture.sh that runs inside the Xvfb session.
set -uo pipefail
build="$1"; folder="$2"; steps="$3"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
shot() { xwd -root -silent | md5sum | cut -c1-16; }

# Captures until the screen has not changed for 1.5 s; prints the time (ms
# after $1) of the first capture that shows the final screen.
settle() {
  local start="$1" last="" last_at=0 h t
  while :; do
    h=$(shot); t=$(now_ms)
    if [ "$h" != "$last" ]; then last="$h"; last_at=$t; fi
    if [ $((t - last_at)) -ge 1500 ]; then echo $((last_at - start)); return; fi
    if [ $((t - start)) -ge 30000 ]; then echo timeout; return; fi
  done
}

# The period of one capture, for reading the figures.
t0=$(now_ms); for _ in 1 2 3 4 5; do shot >/dev/null; done
echo "capture period: $(( ($(now_ms) - t0) / 5 )) ms"

measure() {
  local name="$1" key="$2"; shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$! win=""
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then echo "$name: no window"; kill "$pid" 2>/dev/null; return; fi
  xdotool windowmove "$win" 0 0 windowsize "$win" 1280 800 2>/dev/null
  xdotool windowfocus "$win" 2>/dev/null
  settle "$(now_ms)" >/dev/null
  local times=()
  for _ in $(seq "$steps"); do
    sleep 2
    local start; start=$(now_ms)
    xdotool key "$key"
    times+=("$(settle "$start")")
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  local sorted; sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
  echo "$name: ms per next picture (sorted): $sorted"
}

measure "orvik-viewer" Right env -u QT_QPA_PLATFORM "$build/app/orvik-viewer" "$folder/photo24-00.jpg"
measure "nsxiv" n nsxiv -g 1280x800+0+0 "$folder"/photo24-*.jpg
measure "qimgv" Right env -u QT_QPA_PLATFORM qimgv "$folder/photo24-00.jpg"
