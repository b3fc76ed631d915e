#!/usr/bin/env bash
# Renders the icon master again into a scratch tree and compares every size with the committed
# PNG, so an edit to tools/icon/master.svg without running tools/icon/generate.sh is caught.
# Pixels may differ by a rounding step between librsvg versions; shapes or colours may not.
# Exit 77 (skipped) when the renderer is not installed: it is a developer tool, not a build need.
# usage: check_icons_fresh.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail

src=$1
scratch=$2
app_id=io.quorvane.terminal

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "rsvg-convert not installed (librsvg2-bin): skipped"
  exit 77
fi

rm -rf "$scratch"
"$src/tools/icon/generate.sh" --out "$scratch" >/dev/null

status=0
for n in 16 24 32 48 64 128 256; do
  rel="packaging/linux/icons/hicolor/${n}x${n}/apps/$app_id.png"
  # compare prints the count of pixels that differ by more than the fuzz, and exits 1 when
  # any do, 2 on trouble.
  differing=$(compare -metric AE -fuzz 2% "$src/$rel" "$scratch/$rel" null: 2>&1) || true
  if [[ "$differing" != "0" ]]; then
    echo "$rel: $differing pixels differ from a fresh render of tools/icon/master.svg" \
         "(run tools/icon/generate.sh)"
    status=1
  fi
done
exit $status
