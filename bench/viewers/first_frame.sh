#!/usr/bin/env bash
# Time from launching each viewer on the 145-frame 1280x720 test animation
# (bench/make_animation.sh; the full-frame file and its gifsicle -O3 copy)
# to its first frame on the screen, under Xvfb at 1280x800. A poller grabs
# the whole screen (through Xlib) as fast as it can, every 30-100 ms, and
# takes the first grab in which a tenth of the screen is in strong colour
# (the test picture is; the viewers' own windows are grey, black or white)
# as the first frame shown. The time is that grab's; the grab before it,
# which did not show the picture, bounds it from below ("after" in the
# table). The viewers take turns in every round; the table ends with each
# one's median.
#
#   bench/viewers/first_frame.sh [ROUNDS [VIEWER...]]
#   (defaults: 5 rounds, orvik qimgv nsxiv)
set -euo pipefail
source "$(dirname "$0")/common.sh"

rounds=${1:-5}
shift $(($# > 1 ? 1 : $#))
viewers=("$@")
((${#viewers[@]})) || viewers=(orvik qimgv nsxiv)

prepare_animation

# Launches the command given as arguments and prints "MS_SHOWN MS_BEFORE"
# (milliseconds from the launch), or "timeout" after 15 s; leaves the
# viewer running and writes its pid to $work/pid.
cat >"$work/poll.py" <<'PY'
import ctypes, os, subprocess, sys, time
from PIL import Image

# The screen grabbed straight through Xlib: xwd takes 0.2-0.4 s a grab.
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
ALL_PLANES, Z_PIXMAP, W, H = 0xFFFFFFFF, 2, 1280, 800
display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)


def colourful_share():
    image = x11.XGetImage(display, root, 0, 0, W, H, ALL_PLANES, Z_PIXMAP)
    bpl = image.contents.bytes_per_line
    raw = ctypes.string_at(image.contents.data, bpl * H)
    x11.XDestroyImage(image)
    # Every fourth pixel each way is plenty to tell a picture from a window.
    small = Image.frombuffer("RGBX", (W, H), raw, "raw", "BGRX", bpl, 1).reduce(4)
    sat = small.convert("RGB").convert("HSV").getchannel("S").point(lambda s: 255 if s > 80 else 0)
    return sat.histogram()[255] / (small.width * small.height)


t0 = time.monotonic()
viewer = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
open(os.environ["PID_FILE"], "w").write(str(viewer.pid))
before = 0.0
while time.monotonic() - t0 < 15:
    at = time.monotonic() - t0
    if colourful_share() > 0.1:
        print(f"{at * 1000:.0f} {before * 1000:.0f}")
        sys.exit(0)
    before = at
print("timeout")
PY

results="$work/results"
: >"$results"
printf '%-6s %-5s %-6s %9s %9s\n' round file viewer shown_ms after_ms
for ((r = 1; r <= rounds; ++r)); do
  for kind in full opt; do
    mkdir -p "$work/$kind"
    ln -sf "$data/anim-1280x720x145-$kind.gif" "$work/$kind/anim.gif"
    for v in "${viewers[@]}"; do
      home="$work/home-$v"
      rm -rf "$home" && mkdir -p "$home"
      # shellcheck disable=SC2046
      out=$(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
        PID_FILE="$work/pid" /usr/bin/python3 "$work/poll.py" $(viewer_command "$v" "$work/$kind/anim.gif"))
      viewer_pid=$(cat "$work/pid")
      stop_viewer
      read -r shown after <<<"$out"
      [ "$shown" = timeout ] && after=-
      printf '%-6s %-5s %-6s %9s %9s\n' "$r" "$kind" "$v" "$shown" "$after"
      echo "$kind $v $shown" >>"$results"
      sleep 1
    done
  done
done
echo "median time to the first frame shown (ms from launch) over $rounds rounds:"
for kind in full opt; do
  for v in "${viewers[@]}"; do
    printf '  %-5s %-6s %s\n' "$kind" "$v" "$(awk -v k="$kind" -v w="$v" '$1 == k && $2 == w && $3 != "timeout" { print $3 }' "$results" | median)"
  done
done
