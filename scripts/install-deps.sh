#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Kelvaro needs to build and test, if any are missing; with
# --build-only, just those that building the plug-ins, the tool and the package needs.
# (clang-14 with its sanitizer and libFuzzer runtimes, and llvm-14 for readable sanitizer
# reports, build the sanitized test pass and the fuzz target; lilv-utils and lintian check the
# LV2 plug-in and the package, with lv2-dev's specifications, which tell lilv what an LV2 class
# is called; ladspa-sdk and xz-utils build pluginval for scripts/run_validators.sh; ardour runs the
# plug-ins in a real DAW, headless, through its Lua session host; jalv, jackd2 and xsettingsd
# show the LV2 window in a GTK host on a desktop scaled to 200 %; locales-all gives the tests a
# German locale to run the tool and the plug-in's state in; calf-plugins holds the bass enhancer
# the benchmark measures Kelvaro against.)
# Uses sudo when not run as root. Safe to run again: it does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache file patch
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev
    libxrandr-dev libxcursor-dev libgl-dev libpng-dev
    libjpeg-dev zlib1g-dev libsndfile1-dev libexpat1-dev
)

if [ "${1:-}" != "--build-only" ]; then
    packages+=(
        libgtest-dev libbenchmark-dev
        xvfb xauth
        clang-14 libclang-rt-14-dev llvm-14
        lilv-utils lv2-dev lintian ardour audacity openbox xdotool
        ladspa-sdk xz-utils
        jalv jackd2 xsettingsd
        calf-plugins
        python3-numpy python3-pil fonts-dejavu-core
        locales-all
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
