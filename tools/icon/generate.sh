#!/usr/bin/env bash
# Regenerates every raster form of the application icon from tools/icon/master.svg:
#   packaging/linux/icons/hicolor/<N>x<N>/apps/io.quorvane.terminal.png  (N = 16 ... 256)
#   app/icon/icon_32.rgba  (32 x 32, 4 bytes a pixel, rows top to bottom, not premultiplied)
# Each size is rendered from the vector master, not scaled from another raster. The window icon
# bytes are the pixels of the 32 px PNG, so the window and the desktop show the same image.
# The outputs are committed; the build never runs this. Needs rsvg-convert (librsvg2-bin) and
# python3.
#
# usage: tools/icon/generate.sh [--out DIR]
#   --out DIR  write the same tree under DIR instead of the source tree (to compare with what is
#              committed)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
case "${1:-}" in
  "") ;;
  --out)
    [[ $# -eq 2 ]] || { echo "usage: generate.sh [--out DIR]" >&2; exit 2; }
    mkdir -p "$2"
    root=$(cd "$2" && pwd)
    ;;
  *) echo "usage: generate.sh [--out DIR]" >&2; exit 2 ;;
esac
master="$here/master.svg"
app_id=io.quorvane.terminal
sizes=(16 24 32 48 64 128 256)

for tool in rsvg-convert python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "generate.sh: $tool not found (apt-get install librsvg2-bin python3)" >&2
    exit 1
  fi
done

for n in "${sizes[@]}"; do
  dir="$root/packaging/linux/icons/hicolor/${n}x${n}/apps"
  mkdir -p "$dir"
  rsvg-convert --format=png --width="$n" --height="$n" --output="$dir/$app_id.png" "$master"
done

mkdir -p "$root/app/icon"
python3 "$here/png_to_rgba.py" \
  "$root/packaging/linux/icons/hicolor/32x32/apps/$app_id.png" "$root/app/icon/icon_32.rgba"

bytes=$(stat -c %s "$root/app/icon/icon_32.rgba")
if [[ "$bytes" -ne 4096 ]]; then
  echo "generate.sh: app/icon/icon_32.rgba has $bytes bytes, expected 4096" >&2
  exit 1
fi
echo "icon regenerated under $root: ${#sizes[@]} PNG sizes and app/icon/icon_32.rgba"
