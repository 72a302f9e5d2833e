#!/usr/bin/env bash
# Refreshes the framework patches against a JUCE tree: applies each patch in turn (allowing for
# moved lines) to that framework's juce_audio_plugin_client and writes it again as an exact diff
# against it, keeping the patch's header, into framework-patches/juce-<version>/.
#
#   scripts/refresh_framework_patches.sh JUCE     # a JUCE tree, its modules folder, or a .tar.xz
#
# The patches of that version are refreshed, or, for a version without a folder yet, those of
# the newest version there is: the start of a port. A patch that does not apply stops the script
# with the rejected hunks; mend it by hand in the copy it names, then run the script again.
# See framework-patches/README.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 JUCE-tree-or-modules-folder-or-tar.xz" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source_tree="$1"
if [[ "$source_tree" == *.tar.xz ]]; then
    mkdir "$work/juce"
    tar -xJf "$source_tree" -C "$work/juce"
    source_tree="$work/juce"
fi

modules="$source_tree"
[ -d "$modules/modules" ] && modules="$modules/modules"
header_file="$modules/juce_core/system/juce_StandardHeader.h"
[ -f "$header_file" ] || { echo "$1: no JUCE modules found" >&2; exit 2; }

version="$(grep -E '^#define JUCE_(MAJOR|MINOR)_VERSION|^#define JUCE_BUILDNUMBER' "$header_file" | tr -d '\r' | grep -oE '[0-9]+$' | paste -sd.)"
target="$root/framework-patches/juce-$version"

if [ -d "$target" ]; then
    from="$target"
else
    from="$(find "$root/framework-patches" -maxdepth 1 -name 'juce-*' -type d | sort -V | tail -n 1)"
    echo "No patches for JUCE $version yet: porting those of $(basename "$from")."
fi

# The module as each patch finds it: the framework's, with the patches before it applied.
mkdir -p "$work/before" "$work/after" "$work/refreshed"
cp -r "$modules/juce_audio_plugin_client" "$work/before/"

for patch in "$from"/*.patch; do
    name="$(basename "$patch")"
    rm -rf "$work/after"
    cp -r "$work/before" "$work/after"

    if ! (cd "$work/after" && patch -p1 --forward --batch --no-backup-if-mismatch -i "$patch" > "$work/patch.log" 2>&1); then
        cat "$work/patch.log" >&2
        kept="$root/build-framework-port"
        rm -rf "$kept" && cp -r "$work/after" "$kept"
        echo "$name does not apply to JUCE $version; the copy with its rejected hunks (*.rej) is in $kept" >&2
        exit 1
    fi

    # The header: everything before the diff itself.
    awk '/^(diff |--- )/ { exit } { print }' "$patch" > "$work/refreshed/$name"

    for file in $(grep -E '^\+\+\+ b/' "$patch" | sed -E 's|^\+\+\+ b/([^[:space:]]*).*|\1|'); do
        (cd "$work" && diff -u --label "a/$file" --label "b/$file" "before/$file" "after/$file" >> "refreshed/$name") || true
    done

    rm -rf "$work/before"
    mv "$work/after" "$work/before"
done

mkdir -p "$target"
rm -f "$target"/*.patch
cp "$work/refreshed"/*.patch "$target/"
echo "Wrote $(ls "$target" | wc -l) patches for JUCE $version to $target:"
wc -l "$target"/*.patch
