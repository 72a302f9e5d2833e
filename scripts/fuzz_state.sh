#!/usr/bin/env bash
# Fuzzes restoring saved state for SECONDS (default 60) each, with the sanitized build, which it
# builds first (scripts/build_sanitized.sh):
#   - the processor's own restore (tests/fuzz/StateRestoreFuzzer.cpp, seeds in tests/fuzz/corpus);
#   - the built modules' entry points, the framework's wrappers included
#     (tests/fuzz/ModuleStateFuzzer.cpp, seeds in tests/fuzz/module-corpus).
# Each starts from its committed seeds and from what earlier runs found, which it keeps in the
# build folder (fuzz-corpus/, module-fuzz-corpus/), not in the repository.
#
# Any crash, sanitizer finding, framework assertion, leak, failed check or input taking more
# than 10 s stops the run with a non-zero exit; the input is left in the build folder's
# fuzz-findings/ (reproduce with: build-debug/tests/KelvaroStateFuzzer FILE, or
# build-debug/tests/KelvaroModuleStateFuzzer FILE).
#
# Inputs are at most 16 KiB (KELVARO_FUZZ_MAX_LEN): enough for every limit but the size of the
# whole text (1 MiB), which a longer run can reach with KELVARO_FUZZ_MAX_LEN=1100000 (given a
# length, the fuzzer tries inputs up to it from the start, instead of growing them slowly).
#
#   scripts/fuzz_state.sh [SECONDS]
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_DEBUG_BUILD_DIR:-${KELVARO_BUILD_DIR:-$root/build}-debug}"

KELVARO_DEBUG_BUILD_DIR="$build" "$root/scripts/build_sanitized.sh"

findings="$build/fuzz-findings"
mkdir -p "$findings"

fuzz() {
    local fuzzer="$1" found="$2" seeds="$3"
    mkdir -p "$found"
    echo "== fuzzing with $(basename "$fuzzer") for $seconds s (new inputs in $found)"
    "$fuzzer" "$found" "$seeds" \
        -dict="$root/tests/fuzz/state.dict" \
        -max_total_time="$seconds" -timeout=10 -max_len="${KELVARO_FUZZ_MAX_LEN:-16384}" \
        ${KELVARO_FUZZ_MAX_LEN:+-len_control=0} \
        -artifact_prefix="$findings/" -print_final_stats=1
}

fuzz "$build/tests/KelvaroStateFuzzer" "$build/fuzz-corpus" "$root/tests/fuzz/corpus"
fuzz "$build/tests/KelvaroModuleStateFuzzer" "$build/module-fuzz-corpus" "$root/tests/fuzz/module-corpus"
