#!/usr/bin/env bash
# One step from a fresh Debian/Ubuntu machine to an installed plug-in: installs what is missing,
# builds Kelvaro and copies Kelvaro.vst3 into your VST3 folder (~/.vst3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$@"
cmake --install "${KELVARO_BUILD_DIR:-$root/build}" --prefix "$HOME/.vst3"

echo
echo "Kelvaro is installed: $HOME/.vst3/Kelvaro.vst3"
echo "Rescan plug-ins in your DAW to find it under Fx."
