#!/bin/sh
# Writes the playback benchmarks' test animation into the folder given as
# argument (created if missing), the same bytes on every run:
#   anim-1280x720x145-full.gif  145 full 1280x720 frames, one global palette,
#                               40 ms each, looping for ever (about 54 MB)
#   anim-1280x720x145-opt.gif   the same after `gifsicle -O3`: frames cut to
#                               the rectangles that change, with transparency
# A still photo-like background, a "video" window panning over a larger
# photo and a bouncing ball, quantised once and composed in palette-index
# space, so that still pixels keep their index from frame to frame (as in a
# screen recording or a sprite animation).
#
# Pictures come from seeded pseudo-random data (Python's random.Random),
# written by Pillow and joined by gifsicle (checked with Debian 12: Pillow
# 9.4, gifsicle 1.93; other versions may write other bytes). Packages:
# scripts/setup-bench.sh installs them (python3-pil, gifsicle).
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTPUT_DIR" >&2
    exit 2
fi
out=$1
command -v gifsicle >/dev/null || { echo "missing gifsicle: run scripts/setup-bench.sh" >&2; exit 1; }
# Debian's interpreter, which is the one python3-pil installs into.
py=/usr/bin/python3
"$py" -c 'import PIL' 2>/dev/null || { echo "missing python3-pil for $py: run scripts/setup-bench.sh" >&2; exit 1; }

full="$out/anim-1280x720x145-full.gif"
opt="$out/anim-1280x720x145-opt.gif"
if [ -s "$full" ] && [ -s "$opt" ]; then exit 0; fi

mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$py" - "$tmp" <<'EOF'
import random, sys
from PIL import Image, ImageDraw, ImageFilter

tmp = sys.argv[1]
FS = Image.Dither.FLOYDSTEINBERG
BICUBIC = Image.Resampling.BICUBIC


def photo(w, h, seed, grain):
    """A photo-like RGB picture: smooth colour fields, soft-edged shapes, grain."""
    rng = random.Random(seed)

    def noise(nw, nh):
        return Image.frombytes("RGB", (nw, nh), rng.randbytes(nw * nh * 3))

    img = noise(12, 9).resize((w, h), BICUBIC)
    img = Image.blend(img, noise(max(4, w // 42), max(3, h // 42)).resize((w, h), BICUBIC), 0.3)
    layer = img.copy()
    d = ImageDraw.Draw(layer)
    for _ in range(80):
        cx, cy = rng.randrange(w), rng.randrange(h)
        rx, ry = rng.randrange(w // 60 + 1, w // 8), rng.randrange(h // 60 + 1, h // 8)
        colour = tuple(rng.randrange(256) for _ in range(3))
        if rng.random() < 0.5:
            d.ellipse((cx - rx, cy - ry, cx + rx, cy + ry), fill=colour)
        else:
            pts = [(cx + rng.randint(-rx, rx), cy + rng.randint(-ry, ry)) for _ in range(5)]
            d.polygon(pts, fill=colour)
    layer = layer.filter(ImageFilter.GaussianBlur(2))
    img = Image.blend(img, layer, 0.6)
    g = Image.frombytes("L", (w, h), rng.randbytes(w * h)).convert("RGB")
    return Image.blend(img, g, grain)


W, H, N = 1280, 720, 145
VW, VH = 480, 360  # the video window
BALL = 128
bg = photo(W, H, 11, 0.035)
video = photo(2400, 1350, 12, 0.05)
ball = Image.radial_gradient("L").resize((BALL, BALL)).convert("RGB")
ball = Image.merge("RGB", (ball.getchannel(0), Image.new("L", (BALL, BALL), 200), ball.getchannel(0)))
sample = Image.new("RGB", (W + 1200 + BALL, H))
sample.paste(bg, (0, 0))
sample.paste(video.resize((1200, 675)).crop((0, 0, 1200, H)), (W, 0))
sample.paste(ball, (W + 1200, 0))
pal = sample.quantize(256, dither=FS)
bg_p = bg.quantize(palette=pal, dither=Image.Dither.NONE)
video_p = video.quantize(palette=pal, dither=FS)
ball_p = ball.quantize(palette=pal, dither=FS)
mask = Image.new("L", (BALL, BALL), 0)
ImageDraw.Draw(mask).ellipse((0, 0, BALL - 1, BALL - 1), fill=255)
bx, by, vx, vy = 700, 300, 14, 9
for i in range(N):
    f = bg_p.copy()
    px, py = (i * 11) % (2400 - VW), (i * 5) % (1350 - VH)
    f.paste(video_p.crop((px, py, px + VW, py + VH)), (48, 48))
    f.paste(ball_p, (bx, by), mask)
    bx += vx
    by += vy
    if not 0 <= bx <= W - BALL:
        vx, bx = -vx, bx - 2 * vx
    if not 0 <= by <= H - BALL:
        vy, by = -vy, by - 2 * vy
    f.save(f"{tmp}/f{i:03d}.gif", interlace=False, optimize=False)
EOF

# The single-frame files joined unchanged (full frames), then optimised.
gifsicle --no-warnings --loopcount=forever --delay=4 "$tmp"/f*.gif -o "$full"
gifsicle --no-warnings -O3 "$full" -o "$opt"
wc -c "$full" "$opt"
