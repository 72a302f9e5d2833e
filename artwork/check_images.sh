#!/usr/bin/env bash
# Draws the editor's images (both sets: 100 % and @2x) again into a scratch folder and compares
# them, byte for byte, with the ones in Resources/: the committed images must be what
# make_artwork.py draws from the panel geometry the editor lays itself out with
# (Source/PanelGeometry.h).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

python3 "$root/artwork/make_artwork.py" --out "$out" > /dev/null

status=0
for image in "$root"/Resources/*.png; do
    if ! cmp -s "$image" "$out/$(basename "$image")"; then
        echo "Resources/$(basename "$image") is not what artwork/make_artwork.py draws; run it again"
        status=1
    fi
done
# Both sets, the 100 % images and the @2x ones, are committed whole.
for image in "$out"/*.png; do
    if [ ! -f "$root/Resources/$(basename "$image")" ]; then
        echo "Resources/$(basename "$image") is missing; run artwork/make_artwork.py"
        status=1
    fi
done
exit $status
