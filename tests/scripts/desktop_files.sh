#!/usr/bin/env bash
# The files that make the viewer a desktop program: the desktop entry and the
# AppStream metainfo pass their validators without a remark, `cmake --install`
# puts them, the program and the icon into their standard places under the
# prefix, and the installed icons are the window's drawing (the PNG exactly,
# the SVG as another renderer draws it).
set -euo pipefail
build="$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
id=org.orvik.ImageViewer

for tool in desktop-file-validate appstreamcli rsvg-convert; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup.sh"; exit 1; }
done
fail() { echo "FAIL: $*"; exit 1; }

# Validators: any warning or hint counts as a failure.
out=$(desktop-file-validate "$source_dir/data/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate remarks: $out"
appstreamcli validate --no-net --strict "$source_dir/data/$id.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net --strict "$source_dir/data/$id.metainfo.xml" 2>&1)"

# What the desktop entry must say (the validators accept far more).
entry="$source_dir/data/$id.desktop"
while IFS= read -r pattern; do
  grep -Eq "$pattern" "$entry" || fail "desktop entry lacks /$pattern/"
done <<'EOF'
^Name=The Orvik Image Viewer$
^Exec=orvik-viewer %f$
^Icon=org\.orvik\.ImageViewer$
^Categories=(.*;)?Graphics;
^Categories=(.*;)?Viewer;
^MimeType=(.*;)?image/bmp;
^MimeType=(.*;)?image/jpeg;
^MimeType=(.*;)?image/gif;
^MimeType=(.*;)?image/png;
^MimeType=(.*;)?image/webp;
^MimeType=(.*;)?image/tiff;
^MimeType=(.*;)?image/svg\+xml;
^MimeType=(.*;)?image/heic;
^MimeType=(.*;)?image/avif;
^MimeType=(.*;)?image/jxl;
EOF

# Install into a scratch prefix.
prefix=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$prefix" "$scratch"' EXIT
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$scratch/install.log")"
for f in \
  "bin/orvik-viewer" \
  "share/applications/$id.desktop" \
  "share/metainfo/$id.metainfo.xml" \
  "share/icons/hicolor/scalable/apps/$id.svg" \
  "share/icons/hicolor/48x48/apps/$id.png"; do
  [ -s "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/orvik-viewer" ] || fail "installed program is not executable"
cmp -s "$entry" "$prefix/share/applications/$id.desktop" || fail "installed desktop entry differs from data/"

# The installed tree as the software centre sees it: metainfo and desktop
# entry found and agreeing on the id.
appstreamcli validate-tree --no-net --strict "$prefix" >"$scratch/tree.log" 2>&1 ||
  fail "appstreamcli validate-tree: $(cat "$scratch/tree.log")"

# The icons. PNG header: the width and height are big-endian words at 16.
png="$prefix/share/icons/hicolor/48x48/apps/$id.png"
read -r -a header < <(od -An -tu1 -j16 -N8 "$png")
[ "$(( (header[2] << 8) | header[3] ))x$(( (header[6] << 8) | header[7] ))" = "48x48" ] ||
  fail "the 48x48 icon is $(( (header[2] << 8) | header[3] ))x$(( (header[6] << 8) | header[7] ))"
appicon="$build/tools/orvik-appicon"
report=$("$appicon" compare "$png")
[ "$(awk '$1=="differing" {print $2}' <<<"$report")" = 0 ] || fail "installed PNG is not the window's icon: $report"
svg="$prefix/share/icons/hicolor/scalable/apps/$id.svg"
for size in 48 128; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$scratch/svg-$size.png" || fail "rsvg-convert cannot draw the SVG"
  report=$("$appicon" compare "$scratch/svg-$size.png")
  differing=$(awk '$1=="differing" {print $2}' <<<"$report")
  # Edges are anti-aliased a little differently by the two renderers; a
  # wrong shape or colour differs over far more than 1% of the pixels.
  (( differing * 100 <= size * size )) || fail "SVG at $size px is not the window's icon: $report"
  echo "svg at $size px: $report" | tr '\n' ' '; echo
done
echo "desktop files ok"
