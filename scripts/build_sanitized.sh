#!/usr/bin/env bash
# Configures and builds the sanitized debug build (AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang-14, which also gives the state-restore fuzz target) in build-debug, or in
# KELVARO_DEBUG_BUILD_DIR. Extra arguments go to the configure step.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_DEBUG_BUILD_DIR:-${KELVARO_BUILD_DIR:-$root/build}-debug}"

# A folder configured with another compiler cannot switch in place: start it afresh.
cache="$build/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$cache"; then
    echo "== $build was configured with another compiler; configuring it afresh for clang-14"
    rm -rf "$cache" "$build/CMakeFiles"
fi

KELVARO_BUILD_DIR="$build" KELVARO_BUILD_TYPE=Debug "$root/scripts/build.sh" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DKELVARO_SANITIZE=ON "$@"
