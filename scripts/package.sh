#!/usr/bin/env bash
# Builds the Debian package kelvaro_VERSION_amd64.deb (plug-ins in /usr/lib/vst3 and /usr/lib/lv2,
# the kelvaro tool and its manual page, the factory presets), with its dependencies computed
# from the binaries, and prints where it is. Builds in ./build (KELVARO_BUILD_DIR) without the
# tests; extra arguments go to the configure step. Install it with
#   sudo apt install ./build/kelvaro_VERSION_amd64.deb
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh" --build-only
"$root/scripts/build.sh" -DKELVARO_BUILD_TESTS=OFF "$@"
(cd "$build" && cpack -G DEB > /dev/null)

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
echo "$build/kelvaro_${version}_amd64.deb"
