#!/usr/bin/env bash
# qcpu-replay --svg's pictures in a real browser: headless Chromium turns each picture into a PNG
# within a minute, at two window widths: the picture's own (the width of its view box) and a
# narrower one. At both the picture scales to the window: the PNG is not blank (some of its
# pixels are drawn, and the packages' fill shows), what is drawn spans the window's width less
# the picture's margin, scaled, and nothing is cut at the right or the bottom. Skipped, with the
# reason, where Chromium is not installed or cannot start here (it must render a one-rectangle
# picture first).
#   svg_browser.sh QCPU-REPLAY PROFILE...
set -euo pipefail
replay=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

chromium_require "the pictures are not rendered"

# render SVG PNG WIDTH,HEIGHT: a screenshot of the picture in a window of that size; the
# browser's status.
render() {
  chromium --screenshot="$2" --window-size="$3" "file://$1" >"$work/browser.log" 2>&1
}

# What a PNG holds: its width and height, how many pixels are not white, how many have the
# packages' fill (#EEF3FB), and the rightmost column and the lowest row of a pixel that is not
# white. 8-bit RGB or RGBA, as Chromium writes them.
measure() {
  python3 - "$1" <<'PYTHON'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
at, idat = 8, b""
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    chunk = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", chunk[:10])
    elif kind == b"IDAT":
        idat += chunk
    at += 12 + length
assert depth == 8 and colour in (2, 6), "PNG of depth %d, colour type %d" % (depth, colour)
step = 3 if colour == 2 else 4
raw, stride = zlib.decompress(idat), width * step
rows, previous = [], bytearray(stride)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for x in range(stride):
        a = line[x - step] if x >= step else 0
        b, c = previous[x], previous[x - step] if x >= step else 0
        if kind == 1: line[x] = (line[x] + a) & 255
        elif kind == 2: line[x] = (line[x] + b) & 255
        elif kind == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    previous = line
drawn = fill = right = bottom = 0
for y, line in enumerate(rows):
    for x in range(0, stride, step):
        pixel = tuple(line[x:x + 3])
        if pixel != (255, 255, 255):
            drawn += 1
            right, bottom = max(right, x // step), max(bottom, y)
        fill += pixel == (0xEE, 0xF3, 0xFB)
print(width, height, drawn, fill, right, bottom)
PYTHON
}

printf '%s\n' '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">' \
  '<rect x="8" y="8" width="48" height="48" fill="#000000"/></svg>' >"$work/probe.svg"
if ! render "$work/probe.svg" "$work/probe.png" 64,64 || [ ! -s "$work/probe.png" ]; then
  echo "SKIPPED: Chromium cannot start here: $(grep -v '^$' "$work/browser.log" | tail -n 1)"
  exit 77
fi

# The picture's margin around what it draws, in its own units (output/svg.h, kMargin); a rule
# runs across the drawing's whole width under the report.
margin=16
narrow=640
rendered=0
for profile in "$@"; do
  name=$(basename "$profile" .profile)
  "$replay" --svg "$profile" >"$work/$name.svg" || fail "$name: qcpu-replay --svg: exit status $?"
  grep -q '^<svg[^>]* width=' "$work/$name.svg" && fail "$name: the picture has a fixed width"
  read -r own_width own_height < <(sed -nE '0,/<svg /{s/^<svg.* viewBox="0 0 ([0-9]+) ([0-9]+)".*/\1 \2/p}' "$work/$name.svg")
  [ -n "${own_width:-}" ] || fail "$name: the picture has no view box"
  for window in "$own_width" "$narrow"; do
    # The window as tall as the picture scaled to its width.
    tall=$(((own_height * window + own_width - 1) / own_width))
    status=0
    render "$work/$name.svg" "$work/$name.png" "$window,$tall" || status=$?
    [ "$status" -eq 0 ] && [ -s "$work/$name.png" ] ||
      fail "$name at $window: Chromium's status $status$([ "$status" -ne 124 ] || echo ' (timed out)'): $(tail -n 3 "$work/browser.log")"
    read -r width height drawn fill right bottom < <(measure "$work/$name.png") ||
      fail "$name at $window: the PNG cannot be read"
    [ "$width $height" = "$window $tall" ] || fail "$name: a PNG of $width x $height for a window of $window x $tall"
    # Text and boxes cover a few hundredths of the picture at the least; a blank page none.
    [ $((drawn * 100)) -ge $((width * height * 3)) ] ||
      fail "$name at $window: $drawn of $((width * height)) pixels drawn: a blank picture"
    [ "$fill" -gt $((300 * window / own_width)) ] || fail "$name at $window: no package's fill shows ($fill pixels)"
    # Scaled by window / own_width: the rule ends a margin short of the right, and a margin of
    # white stays at the right and the bottom, so nothing is cut.
    reach=$(((own_width - margin) * window / own_width))
    keep=$((margin * window / own_width / 2))
    [ "$right" -ge $((reach - 3)) ] && [ "$right" -le $((window - keep)) ] ||
      fail "$name at $window: drawn to column $right of $window, expected about $reach: not scaled to the window"
    [ "$bottom" -le $((tall - keep)) ] || fail "$name at $window: drawn to row $bottom of $tall: cut at the bottom"
    echo "$name at $window: $width x $height, $drawn pixels drawn, $fill of a package's fill, to column $right"
  done
  rendered=$((rendered + 1))
done
[ "$rendered" -gt 0 ] || fail "no picture to render"
echo "svg in Chromium: $rendered pictures rendered at two widths each"
