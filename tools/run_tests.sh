#!/usr/bin/env bash
# Builds Kelvaro and runs the whole test suite (processor, hosted module and editor tests)
# twice: on the release build, and on a debug build in which every framework assertion
# fails the test that raised it. The editor needs an X display, so the tests run under a
# virtual one. Extra arguments go to the configure step.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
release="${KELVARO_BUILD_DIR:-$root/build}"
debug="${release}-debug"

"$root/tools/install-deps.sh"

KELVARO_BUILD_DIR="$release" KELVARO_BUILD_TYPE=Release "$root/tools/build.sh" "$@"
KELVARO_BUILD_DIR="$debug" KELVARO_BUILD_TYPE=Debug "$root/tools/build.sh" "$@"

for build in "$release" "$debug"; do
    echo "== tests: $build"
    xvfb-run -a ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
done
