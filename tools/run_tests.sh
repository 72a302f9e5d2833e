#!/usr/bin/env bash
# Builds Kelvaro and runs the whole test suite (processor, hosted module and editor tests).
# The editor needs an X display, so the tests run under a virtual one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_BUILD_DIR:-$root/build}"

"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$@"

xvfb-run -a ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
