#!/usr/bin/env bash
# One step from a fresh Debian/Ubuntu machine to an installed plug-in: installs the packages the
# build needs, builds the plug-ins, the kelvaro tool and the factory presets (not the tests),
# installs them into your own folders, where Linux hosts look:
#   ~/.vst3/Kelvaro.vst3, ~/.lv2/Kelvaro.lv2 (with the factory presets),
#   ~/.vst3/presets/Zentavo Audio International/Kelvaro/*.vstpreset,
#   ~/.local/bin/kelvaro and its manual page in ~/.local/share/man/man1,
# says which copy hosts load when Kelvaro is also installed for every user (the Debian package),
# then renders a short demo through the installed plug-in. Extra arguments go to the configure
# step. (scripts/package.sh builds the Debian package instead.)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARO_BUILD_DIR:-$root/build}"
demo="$root/kelvaro-demo"

"$root/scripts/install-deps.sh" --build-only
"$root/scripts/build.sh" -DKELVARO_BUILD_TESTS=OFF "$@"

# The install as the package lays it out, stripped, then each part into the user's folder.
staged="$(mktemp -d)"
trap 'rm -rf "$staged"' EXIT
cmake --install "$build" --strip --prefix "$staged" > /dev/null

replace() {
    mkdir -p "$(dirname "$2")"
    rm -rf "$2"
    cp -R "$1" "$2"
}

replace "$staged/lib/vst3/Kelvaro.vst3" "$HOME/.vst3/Kelvaro.vst3"
replace "$staged/lib/lv2/Kelvaro.lv2" "$HOME/.lv2/Kelvaro.lv2"
replace "$staged/bin/kelvaro" "$HOME/.local/bin/kelvaro"
replace "$staged/share/man/man1/kelvaro.1.gz" "$HOME/.local/share/man/man1/kelvaro.1.gz"
# The presets' folder is named after the maker, as the package names it.
maker_presets="$(cd "$staged/share/vst3/presets" && echo */Kelvaro)"
presets="$HOME/.vst3/presets/$maker_presets"
mkdir -p "$presets"   # presets you saved there yourself stay
cp "$staged/share/vst3/presets/$maker_presets/"*.vstpreset "$presets/"

echo
echo "Kelvaro is installed:"
echo "  VST3 plug-in:    $HOME/.vst3/Kelvaro.vst3"
echo "  LV2 plug-in:     $HOME/.lv2/Kelvaro.lv2"
echo "  factory presets: $presets"
echo "  kelvaro tool:    $HOME/.local/bin/kelvaro (kelvaro --help, man kelvaro)"
echo "Rescan plug-ins in your DAW to find Kelvaro under Fx."

# Copies installed for every user: the Debian package (/usr), or `cmake --install` (/usr/local).
system_copies=()
for prefix in /usr /usr/local; do
    for bundle in "$prefix/lib/vst3/Kelvaro.vst3" "$prefix/lib/lv2/Kelvaro.lv2"; do
        if [ -e "$bundle" ]; then
            system_copies+=("$bundle")
        fi
    done
done

if [ ${#system_copies[@]} -gt 0 ]; then
    package="$(dpkg-query -W -f='${Status} ${Version}' kelvaro 2>/dev/null | sed -n 's/^install ok installed //p' || true)"
    echo
    if [ -n "$package" ]; then
        echo "Kelvaro is also installed for every user, by the Debian package kelvaro $package:"
        remove_system="remove the package (sudo apt purge kelvaro)"
    else
        echo "Kelvaro is also installed for every user:"
        remove_system="delete those"
    fi
    printf '  %s\n' "${system_copies[@]}"
    echo "Hosts find both copies and load the one in your home folder: VST3 hosts search ~/.vst3"
    echo "before /usr/local/lib/vst3 and /usr/lib/vst3 (Ardour lists the first plug-in with Kelvaro's"
    echo "ID only), and LV2 hosts such as Ardour and Carla load the one in ~/.lv2 and warn at every"
    echo "start that the other is a duplicate. To keep one copy, $remove_system,"
    echo "or remove this install:"
    echo "  rm -rf ~/.vst3/Kelvaro.vst3 ~/.lv2/Kelvaro.lv2 ~/.local/bin/kelvaro ~/.local/share/man/man1/kelvaro.1.gz"
fi

case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *)
        echo
        echo "$HOME/.local/bin is not on your PATH yet, so 'kelvaro' alone is not found."
        echo "Debian adds it when you log in again; for this shell, run:"
        echo "  export PATH=\"\$HOME/.local/bin:\$PATH\""
        ;;
esac
echo

"$HOME/.local/bin/kelvaro" demo --out-dir "$demo" --plugin "$HOME/.vst3/Kelvaro.vst3"
