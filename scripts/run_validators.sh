#!/usr/bin/env bash
# Checks the release build's plug-ins with the two validators hosts and users trust: the VST3
# SDK's `validator` on Kelvaro.vst3 (its standard and its extensive suite), and pluginval at
# strictness 10 on Kelvaro.vst3 and Kelvaro.lv2, once with its own sample rates and block sizes
# and once from 22.05 to 384 kHz and from 1 to 4096 samples.
#
# Both validators are built from the sources kept beside the repository (../shared/validators,
# with ../shared/juce-8.0.8.tar.xz for pluginval) in BUILD-validators, which is reused; without
# that folder the step is skipped. Each run's output goes to BUILD/validators/*.log and one line
# per run is printed here; a failing run also prints the tests that failed. The SDK validator's
# complaint that the single program has no name (it has none on purpose) is let through, and only
# when it is that run's one failure.
#
#   scripts/run_validators.sh [BUILD]    (default: KELVARO_BUILD_DIR, else ./build)
#
# KELVARO_VALIDATORS_SOURCE and KELVARO_VALIDATORS_JUCE point to other validator sources or
# another JUCE (tree or archive) for pluginval.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-${KELVARO_BUILD_DIR:-$root/build}}" && pwd)"
sources="${KELVARO_VALIDATORS_SOURCE:-$root/../shared/validators}"

if [ ! -d "$sources" ]; then
    echo "validators: skipped, no validator sources at $sources"
    exit 0
fi
sources="$(cd "$sources" && pwd)"
juce="${KELVARO_VALIDATORS_JUCE:-$sources/../juce-8.0.8.tar.xz}"

vst3_bundle="$build/Kelvaro_artefacts/Release/VST3/Kelvaro.vst3"
lv2_bundle="$build/Kelvaro_artefacts/Release/LV2/Kelvaro.lv2"
for bundle in "$vst3_bundle" "$lv2_bundle"; do
    [ -d "$bundle" ] || { echo "validators: no $bundle, build a release first" >&2; exit 1; }
done

logs="$build/validators"
home="$logs/home"
empty="$logs/empty"
rm -rf "$logs"
mkdir -p "$home" "$empty"

# Builds both validators (only what changed: the sources keep their dates when unpacked, and the
# compiler cache serves a fresh folder) and sets pluginval and sdk_validator to them.
build_validators() {
    local folder="${build}-validators"
    local log="$logs/build.log" start=$SECONDS
    mkdir -p "$folder"
    local juce_tree
    juce_tree="$("$root/scripts/unpack_juce.sh" "$juce" "$folder")"
    if ! "$sources/build-validators.sh" --juce "$juce_tree" --build-dir "$folder" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "validators: building them failed (whole output in $log)" >&2
        exit 1
    fi
    pluginval="$(sed -n 's/^PLUGINVAL=//p' "$log")"
    sdk_validator="$(sed -n 's/^VST3_VALIDATOR=//p' "$log")"
    echo "validators: pluginval and the SDK validator built in $folder ($((SECONDS - start)) s)"
}

# Runs a command with a HOME of its own and, in a mount namespace of its own, an empty folder over
# each system LV2 folder. JUCE's LV2 host loads every bundle in ~/.lv2, /usr/lib/lv2 and
# /usr/local/lib/lv2 (or the lib64 ones) before the bundle it is given, and an installed copy of
# the same plug-in found there first makes it pass over the one just built. The user's files are
# left as they are. Without root, a user namespace grants the mounts.
isolated() {
    local namespace=(unshare --mount)
    [ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
    env HOME="$home" "${namespace[@]}" sh -c '
        for folder in /usr/lib/lv2 /usr/local/lib/lv2 /usr/lib64/lv2 /usr/local/lib64/lv2; do
            if [ -d "$folder" ]; then mount --bind "$0" "$folder" || exit 1; fi
        done
        exec "$@"' "$empty" "$@"
}

# The SDK validator's failed tests: each one's "[name]" line, its lines and its verdict.
sdk_failed_tests() {
    awk '$0 == "[Succeeded]"      { test = ""; next }
         $0 == "[XXXXXXX Failed]" { printf "%s%s\n", test, $0; test = ""; next }
         /^\[.*\]$/               { test = $0 "\n"; next }
         test != ""               { test = test $0 "\n" }' "$1"
}

# The one failure let through: the single program, which has no name, listed as unnamed.
expected_sdk_failure='[Scan Programs]
ERROR: Programlist 000->Program 000: has no name!!!'

check_sdk_validator() {
    local log="$1" status="$2"
    local counts passed failed failures
    counts="$(sed -n 's/^Result: \([0-9]*\) tests passed, \([0-9]*\) tests failed$/\1 \2/p' "$log")"
    if [ -z "$counts" ]; then
        tail -n 40 "$log" | sed '$a\'
        echo "it stopped before its result (exit status $status)"
        return 1
    fi
    read -r passed failed <<<"$counts"
    failures="$(sdk_failed_tests "$log")"
    # Exit status 0 when every test passes, 255 (-1) when any fails; anything else is a crash.
    if [ "$failed" -eq 0 ] && [ "$status" -eq 0 ]; then
        echo "$passed tests passed"
    elif [ "$failed" -eq 1 ] && [ "$status" -eq 255 ] &&
         [ "$(grep -v -e '^Info:' -e '^\[XXXXXXX Failed\]$' -e '^$' <<<"$failures")" = "$expected_sdk_failure" ]; then
        echo "$passed of $((passed + failed)) tests passed, the one failure the unnamed program"
    else
        # With no failed test to show, the failure was outside the tests (loading, the factory).
        if [ -n "$failures" ]; then printf '%s\n' "$failures"; else tail -n 20 "$log"; fi
        echo "$failed of $((passed + failed)) tests failed (exit status $status)"
        return 1
    fi
}

# pluginval's failed test groups: from "Starting tests in" to their verdict, or to where the run
# stopped, with the first ten failures of each and the sample rate and block size they failed at.
pluginval_failed_groups() {
    awk '/^Starting tests in: / { group = $0 "\n"; setting = ""; shown = 0; more = 0; next }
         /^Completed tests in / { group = ""; next }
         /^Testing with /       { setting = $0; next }
         /^!!! /                { if (shown == 10) { more++; next }
                                  if (setting != "") { group = group setting "\n"; setting = "" }
                                  group = group $0 "\n"; shown++; next }
         /^FAILED!! /           { if (more) group = group "(" more " more in the log)\n"
                                  printf "%s%s\n\n", group, $0; group = ""; next }
         group != ""            { group = group $0 "\n" }
         END                    { if (group != "") printf "%s%s\n", group, setting }' "$1"
}

check_pluginval() {
    local log="$1" status="$2"
    local groups failed
    groups="$(grep -c '^Starting tests in: ' "$log" || true)"
    failed="$(grep -c '^FAILED!! ' "$log" || true)"
    if [ "$status" -eq 0 ] && [ "$(grep -v '^$' "$log" | tail -n 1)" = "SUCCESS" ]; then
        echo "every one of $groups test groups passed"
        return 0
    fi
    pluginval_failed_groups "$log"
    grep -e '^\*\*\* FAILED' -e '^Random seed: ' "$log" || true
    if grep -qx 'FAILURE' "$log"; then
        echo "$failed of $groups test groups failed (exit status $status)"
    else
        echo "it stopped in test group $groups (exit status $status)"
    fi
    return 1
}

failures=0

# validate NAME CHECK COMMAND...: runs one validator, its output to NAME.log, and prints one line.
# A validator still running after 10 minutes has hung (a whole run takes seconds) and is stopped.
validate() {
    local name="$1" check="$2"
    shift 2
    local log="$logs/$name.log" start=$SECONDS status=0 verdict
    isolated timeout --kill-after=10 600 "$@" >"$log" 2>&1 || status=$?
    if verdict="$("$check" "$log" "$status")"; then
        echo "validators: $name: $verdict ($((SECONDS - start)) s)"
    else
        printf '%s\n' "$verdict" | sed '$d'
        echo "validators: $name: FAILED: $(printf '%s\n' "$verdict" | tail -n 1) (see $log)"
        failures=$((failures + 1))
    fi
}

pluginval_runs() {
    local format="$1" bundle="$2"
    local wide_range=(--sample-rates 22050,44100,48000,88200,96000,176400,192000,384000
                      --block-sizes 1,16,64,512,1024,4096)
    local display=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
    validate "pluginval-$format" check_pluginval \
        "${display[@]}" "$pluginval" --strictness-level 10 --validate "$bundle"
    validate "pluginval-$format-22k-384k-blocks-1-4096" check_pluginval \
        "${display[@]}" "$pluginval" --strictness-level 10 "${wide_range[@]}" --validate "$bundle"
}

build_validators
validate vst3-validator check_sdk_validator "$sdk_validator" "$vst3_bundle"
validate vst3-validator-extensive check_sdk_validator "$sdk_validator" -e "$vst3_bundle"
pluginval_runs vst3 "$vst3_bundle"
pluginval_runs lv2 "$lv2_bundle"

if [ "$failures" -ne 0 ]; then
    echo "validators: $failures run(s) failed" >&2
    exit 1
fi
