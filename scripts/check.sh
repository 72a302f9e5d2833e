#!/usr/bin/env bash
# Run before a commit: the text rules every file keeps (.editorconfig) over the whole tree, the
# house layout (.clang-format) of the lines the change touches, then the unit tier, which links the
# plug-in's code alone and builds and runs in about a minute after a change to one file. The whole
# suite: scripts/run_tests.sh.
#
#   scripts/check.sh            check, and stop on the first thing found
#   scripts/check.sh --fix      lay the changed lines out as clang-format does first
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_BUILD_DIR:-$root/build}"
cd "$root"
mkdir -p "$build"

# The project's own files (the framework's patches carry the framework's bytes).
own() { git ls-files "$@" | grep -v '^framework-patches/'; }

# Spaces, not tabs, in code; no whitespace at the ends of lines; a newline at the end of every file.
mapfile -t code < <(own '*.cpp' '*.h' '*.cmake' 'CMakeLists.txt' '*.sh' '*.py' '*.lua')
mapfile -t text < <(own '*.cpp' '*.h' '*.cmake' 'CMakeLists.txt' '*.sh' '*.py' '*.lua' '*.md' '*.ttl' '*.txt' '*.map' '*.supp')
found="$( { grep -nP '\t' "${code[@]}" | sed 's/$/  <- tab/'
            grep -nP '[ \t]+$' "${text[@]}" | sed 's/$/  <- whitespace at the end/'
            for f in "${text[@]}"; do [ -s "$f" ] && [ -n "$(tail -c 1 "$f")" ] && echo "$f: no newline at the end"; done
          } || true )"
if [ -n "$found" ]; then
    echo "$found"
    echo "check: the lines above break the text rules of .editorconfig"
    exit 1
fi

# The house layout, for the lines this change touches (what differs from HEAD). clang-format 14
# cannot hold everything the code is written with (hand-aligned tables and one-line case lists,
# short lambdas under Allman braces, "struct stat status {};"), so its layout is a proposal for
# the changed lines, which --fix applies, rather than a gate.
sources=('*.cpp' '*.h' ':!framework-patches/')

if [ "${1:-}" = "--fix" ]; then
    git clang-format --force --quiet HEAD -- "${sources[@]}" > /dev/null || true
fi

git clang-format --diff HEAD -- "${sources[@]}" > "$build/check-format.log" 2>&1 || true
if grep -q '^[-+]' "$build/check-format.log"; then
    cat "$build/check-format.log"
    echo "check: clang-format would lay out the changed lines above as shown (scripts/check.sh --fix does;"
    echo "       keep a hand-aligned table as it is, between // clang-format off and on)"
fi

rm -f "$build/check-format.log"
KELVARO_BUILD_TARGET=KelvaroUnitTests "$root/scripts/build.sh" -DKELVARO_BUILD_TESTS=ON -DKELVARO_WARNINGS_AS_ERRORS=ON > "$build/check-build.log" 2>&1 \
    || { tail -n 40 "$build/check-build.log"; echo "check: the unit tier does not build (whole output in $build/check-build.log)"; exit 1; }
ctest --test-dir "$build" -L unit -j "$(nproc)" --output-on-failure
