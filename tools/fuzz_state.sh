#!/usr/bin/env bash
# Fuzzes the plug-in's state restore (tests/fuzz/StateRestoreFuzzer.cpp) for SECONDS (default
# 60) with the sanitized build, which it builds first (tools/build_sanitized.sh). It starts from
# the committed seeds in tests/fuzz/corpus and from what earlier runs found, which it keeps in
# the build folder (fuzz-corpus/), not in the repository.
#
# Any crash, sanitizer finding, framework assertion, leak, failed check or input taking more
# than 10 s stops the run with a non-zero exit; the input is left in the build folder's
# fuzz-findings/ (reproduce with: build-debug/tests/KelvaroStateFuzzer FILE).
#
#   tools/fuzz_state.sh [SECONDS]
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_DEBUG_BUILD_DIR:-${KELVARO_BUILD_DIR:-$root/build}-debug}"

KELVARO_DEBUG_BUILD_DIR="$build" "$root/tools/build_sanitized.sh"

fuzzer="$build/tests/KelvaroStateFuzzer"
found="$build/fuzz-corpus"
findings="$build/fuzz-findings"
mkdir -p "$found" "$findings"

echo "== fuzzing the state restore for $seconds s (new inputs in $found)"
"$fuzzer" "$found" "$root/tests/fuzz/corpus" \
    -dict="$root/tests/fuzz/state.dict" \
    -max_total_time="$seconds" -timeout=10 -max_len=16384 \
    -artifact_prefix="$findings/" -print_final_stats=1
