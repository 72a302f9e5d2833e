#!/usr/bin/env bash
# One step from a fresh Debian/Ubuntu machine to an installed plug-in: installs what is missing,
# builds Kelvaro, copies Kelvaro.vst3 into your VST3 folder (~/.vst3) and the kelvaro
# command-line tool into ~/.local/bin, then renders a short demo through the installed plug-in.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_BUILD_DIR:-$root/build}"
demo="$root/kelvaro-demo"

"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$@"

cmake --install "$build" --prefix "$HOME/.vst3"
install -D -m 755 "$build/tools/kelvaro" "$HOME/.local/bin/kelvaro"

echo
echo "Kelvaro is installed: $HOME/.vst3/Kelvaro.vst3"
echo "Rescan plug-ins in your DAW to find it under Fx."
echo "The command-line tool is $HOME/.local/bin/kelvaro (kelvaro --help)."
echo

"$HOME/.local/bin/kelvaro" demo --out-dir "$demo" --plugin "$HOME/.vst3/Kelvaro.vst3"
