#!/usr/bin/env bash
# Configures and builds Kelvaro in ./build (reused between runs). Extra arguments go to the
# configure step, e.g. -DKELVARO_JUCE_DIR=/path/to/JUCE. KELVARO_BUILD_DIR and
# KELVARO_BUILD_TYPE (Release by default) choose another folder and configuration, and
# KELVARO_BUILD_TARGET builds one target (and what it needs) instead of everything.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_BUILD_DIR:-$root/build}"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$root"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${KELVARO_BUILD_TYPE:-Release}" "${launcher[@]}" "$@"
cmake --build "$build" ${KELVARO_BUILD_TARGET:+--target "$KELVARO_BUILD_TARGET"}
