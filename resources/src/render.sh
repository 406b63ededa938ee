#!/usr/bin/env bash
# Renders the SVG sources into the PNGs under ../images, which are committed so
# that the build itself needs no SVG renderer. Run it after editing a source.
# Needs rsvg-convert (Debian librsvg2-bin) and the fonts-liberation fonts.
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
out=$src/../images
mkdir -p "$out"
cd "$src"

# name width height: renders NAME.svg at 1x and at 2x (NAME@2x.png, which Qt
# picks up by its suffix on high-density screens).
render() {
  local name=$1 w=$2 h=$3
  rsvg-convert -w "$w" -h "$h" "$name.svg" -o "$out/$name.png"
  rsvg-convert -w $((w * 2)) -h $((h * 2)) "$name.svg" -o "$out/$name@2x.png"
}

render fascia 320 280
render toolbox 24 24
render logo 159 48

# Program icon: the small sizes have their own pixel-grid drawings.
rsvg-convert -w 16 -h 16 korvalinth-16.svg -o "$out/korvalinth-16.png"
rsvg-convert -w 32 -h 32 korvalinth-32.svg -o "$out/korvalinth-32.png"
for s in 48 64 128 256; do
  rsvg-convert -w "$s" -h "$s" korvalinth.svg -o "$out/korvalinth-$s.png"
done
cp "$out/korvalinth-256.png" "$out/korvalinth.png"
