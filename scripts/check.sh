#!/usr/bin/env bash
# Run before a commit: the format of the project's own sources (clang-format, .clang-format),
# then the unit tier, which links the plug-in's code alone and builds and runs in about a minute
# after a change to one file. The whole suite: scripts/run_tests.sh.
#
#   scripts/check.sh            check, and stop on the first thing found
#   scripts/check.sh --fix      format the sources in place first
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_BUILD_DIR:-$root/build}"
cd "$root"

# The project's own C++ sources, as git knows them (the framework's patches are not ours to format).
mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v '^framework-patches/')

if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${sources[@]}"
fi

if ! clang-format --dry-run -Werror "${sources[@]}" 2> "$build.format.log"; then
    grep -E '^[^ ]+:[0-9]+:[0-9]+: ' "$build.format.log" | cut -d: -f1 | sort -u | sed 's/^/  not formatted: /'
    echo "check: the sources above are not as .clang-format has them (scripts/check.sh --fix formats them)"
    exit 1
fi

rm -f "$build.format.log"
KELVARO_BUILD_TARGET=KelvaroUnitTests "$root/scripts/build.sh" -DKELVARO_BUILD_TESTS=ON -DKELVARO_WARNINGS_AS_ERRORS=ON > "$build.check.log" 2>&1 \
    || { tail -n 40 "$build.check.log"; echo "check: the unit tier does not build (whole output in $build.check.log)"; exit 1; }
ctest --test-dir "$build" -L unit -j "$(nproc)" --output-on-failure
