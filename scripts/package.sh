#!/usr/bin/env bash
# Builds the Debian package kelvaro_1.0.0_amd64.deb (plug-ins in /usr/lib/vst3 and /usr/lib/lv2,
# the kelvaro tool and its manual page, the factory presets), with its dependencies computed
# from the binaries, and prints where it is. Builds in ./build (KELVARO_BUILD_DIR) without the
# tests; extra arguments go to the configure step. Install it with
#   sudo apt install ./build/kelvaro_1.0.0_amd64.deb
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh" --build-only
"$root/scripts/build.sh" -DKELVARO_BUILD_TESTS=OFF "$@"
(cd "$build" && cpack -G DEB > /dev/null)

echo "$build/kelvaro_1.0.0_amd64.deb"
