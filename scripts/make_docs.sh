#!/usr/bin/env bash
# Redraws the pictures in docs/ from a build: the editor at both sizes and response charts of
# typical settings, all made through the plug-in itself. Needs an X display for the editor
# (uses xvfb-run when none is set).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_BUILD_DIR:-$root/build}"
docs="$root/docs"
kelvaro="$build/cli/kelvaro"

if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a "$build/artwork/kelvaro-screenshot" "$docs"
else
    "$build/artwork/kelvaro-screenshot" "$docs"
fi

"$kelvaro" response --title "SUB BASS" \
    --setting "sub-bass=-10" --setting neutral --setting "sub-bass=5" --setting "sub-bass=10" \
    --png "$docs/response-sub-bass.png"
"$kelvaro" response --title "BASS" \
    --setting neutral --setting "bass=2" --setting "bass=5" --setting "bass=10" \
    --png "$docs/response-bass.png"
"$kelvaro" response --title "HF" \
    --setting "hf=-12" --setting "hf=-6" --setting neutral --setting "hf=6" --setting "hf=12" \
    --png "$docs/response-hf.png"

# One chart per factory preset (its tone controls against neutral), named after the preset.
presets="$(mktemp -d)"
trap 'rm -rf "$presets"' EXIT
"$kelvaro" presets --write "$presets" > /dev/null

for file in "$presets"/*.vstpreset; do
    name="$(basename "$file" .vstpreset)"
    slug="$(echo "$name" | tr 'A-Z ' 'a-z-')"
    "$kelvaro" response --title "$name" --setting neutral --preset "$name" \
        --width 900 --height 540 --png "$docs/preset-$slug.png"
done
