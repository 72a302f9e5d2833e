#!/usr/bin/env bash
# Prints the JUCE source tree to build against, given a tree or a .tar.xz of one: a tree is used
# where it is; an archive is unpacked into BUILD_FOLDER/juce-src (again only when the archive
# changes). Inside the build folder, the framework's paths are the same on every clone, so the
# compiler cache serves every build after the first.
#
#   scripts/unpack_juce.sh TREE_OR_ARCHIVE BUILD_FOLDER
set -euo pipefail

source="$1"
build="$2"

if [ -d "$source" ]; then
    cd "$source" && pwd
    exit 0
fi

[ -f "$source" ] || { echo "no JUCE tree or archive at $source" >&2; exit 1; }

tree="$build/juce-src"   # not "JUCE": the build puts the framework's own build files there
stamp="$tree/.unpacked-from"
checksum="$(sha256sum "$source" | cut -d' ' -f1)"

if [ "$(cat "$stamp" 2>/dev/null)" != "$checksum" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    tar -xJf "$source" -C "$tree"
    echo "$checksum" > "$stamp"
fi

[ -f "$tree/CMakeLists.txt" ] || { echo "$source does not hold a JUCE source tree" >&2; exit 1; }
echo "$tree"
