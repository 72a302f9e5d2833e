#!/usr/bin/env bash
# Builds Kelvaro and runs the whole test suite through CTest under a virtual X display, every
# tier (docs/TESTING.md): on the release build, with the VST3 SDK's validator and pluginval on
# its plug-ins (scripts/run_validators.sh; skipped when their sources are not beside the
# repository), and on a debug build with AddressSanitizer and UndefinedBehaviorSanitizer (built
# with clang-14), in which every framework assertion fails the test that raised it, any object
# leaked at exit fails the run, and the first sanitizer finding stops the program. Then it fuzzes
# the state restore for a minute (KELVARO_FUZZ_SECONDS). Warnings in the project's own sources
# fail the builds.
#
# With KELVARO_OTHER_JUCE set to a JUCE source tree or a .tar.xz of one (such as JUCE 8.0.8),
# it also builds a release against that framework in a folder of its own and runs the suite
# there (the validators apart).
#
# One tier alone, after a build: ctest --test-dir build -L TIER (unit, host, window, tool,
# ardour, audacity, package, validators, artwork; fuzz in build-debug). Before a commit:
# scripts/check.sh.
#
# Extra arguments go to the configure steps.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
release="${KELVARO_BUILD_DIR:-$root/build}"
debug="${KELVARO_DEBUG_BUILD_DIR:-${release}-debug}"

# -noreset: the server must not forget the window-manager atoms whenever its last client leaves
# between two tests that run side by side.
xvfb_args="-screen 0 1280x1024x24 -noreset"

stage() {
    local name="$1"
    shift
    local start=$SECONDS
    echo "== $name"
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}

stage "install packages" "$root/scripts/install-deps.sh"
stage "release build" env KELVARO_BUILD_DIR="$release" KELVARO_BUILD_TYPE=Release "$root/scripts/build.sh" \
    -DKELVARO_BUILD_TESTS=ON -DKELVARO_WARNINGS_AS_ERRORS=ON "$@"
stage "sanitized debug build" env KELVARO_DEBUG_BUILD_DIR="$debug" "$root/scripts/build_sanitized.sh" \
    -DKELVARO_WARNINGS_AS_ERRORS=ON "$@"

for build in "$release" "$debug"; do
    stage "tests: $build" xvfb-run -a -s "$xvfb_args" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
done

if [ -n "${KELVARO_OTHER_JUCE:-}" ]; then
    other="${release}-$(basename "${KELVARO_OTHER_JUCE%.tar.xz}")"
    juce="$("$root/scripts/unpack_juce.sh" "$KELVARO_OTHER_JUCE" "$other")"
    stage "release build against $juce" env KELVARO_BUILD_DIR="$other" KELVARO_BUILD_TYPE=Release \
        "$root/scripts/build.sh" -DKELVARO_JUCE_DIR="$juce" -DKELVARO_WARNINGS_AS_ERRORS=ON "$@"
    stage "tests: $other" xvfb-run -a -s "$xvfb_args" ctest --test-dir "$other" --output-on-failure -j "$(nproc)" -LE validators
fi

stage "fuzzing" env KELVARO_DEBUG_BUILD_DIR="$debug" "$root/scripts/fuzz_state.sh" "${KELVARO_FUZZ_SECONDS:-60}"
