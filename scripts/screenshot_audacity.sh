#!/usr/bin/env bash
# Takes the picture of Kelvaro in Audacity for docs/ (docs/audacity-kelvaro.png): Audacity 3.2
# headless (tests/audacity/audacity-session.sh, as the Audacity tests run it) with the built
# Kelvaro.lv2, the demo bass line imported, Kelvaro applied with the "Kick Punch" preset through
# the script pipe, then its effect window opened from the Effect menu, as a user opens it.
#
#   scripts/screenshot_audacity.sh [BUILD]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-${KELVARO_BUILD_DIR:-$root/build}}" && pwd)"
picture="$root/docs/audacity-kelvaro.png"

# Outside /tmp: Audacity is given a /tmp of its own.
folder="$(mktemp -d "$build/audacity-screenshot.XXXXXX")"
home="$folder/home"
session=

stop() {
    if [ -n "$session" ]; then
        kill -TERM -- "-$session" 2>/dev/null || true
        wait "$session" 2>/dev/null || true
        session=
    fi
}
trap 'stop; rm -rf "$folder"' EXIT

mkdir -p "$home/.lv2" "$home/.config/audacity" "$home/audacity-temp"
ln -s "$build/Kelvaro_artefacts/Release/LV2/Kelvaro.lv2" "$home/.lv2/Kelvaro.lv2"
module=/usr/lib/audacity/modules/mod-script-pipe.so
cat > "$home/.config/audacity/audacity.cfg" <<EOF
PrefsVersion=1.1.1r1
[Directories]
TempDir=$home/audacity-temp
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
EOF

start() {
    # No recovery of the project left open, and no welcome window (Audacity forgets the setting
    # when it writes its preferences for the first time).
    sed -i '/^\[ActiveProjects\]/,+1d; /^ShowSplashScreen=/d' "$home/.config/audacity/audacity.cfg"
    printf '[GUI]\nShowSplashScreen=0\n' >> "$home/.config/audacity/audacity.cfg"
    rm -rf "$home/audacity-temp"/*
    set -m
    HOME="$home" XDG_CONFIG_HOME="$home/.config" "$root/tests/audacity/audacity-session.sh" "$folder" &
    session=$!
    set +m
}

wait_for() {
    local what="$1"
    shift
    for _ in $(seq 1 600); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "Audacity did not get there: $what" >&2
    exit 1
}

# The first start registers the plug-in; its checker leaves the script pipe unanswered.
start
wait_for "Kelvaro registered" grep -q "Path=https://www.zentavo-audio.com/plugins/kelvaro" "$home/.config/audacity/pluginregistry.cfg"
sleep 1
stop

start
wait_for "a project" sh -c "ls '$home/audacity-temp'/*.aup3unsaved"
DISPLAY=":$(cat "$folder/display")"
export DISPLAY
xdotool search --sync --onlyvisible --class audacity >/dev/null

exec 3>"$folder/tmp/audacity_script_pipe.to.0"
exec 4<"$folder/tmp/audacity_script_pipe.from.0"

command() {
    echo "$1" >&3
    while IFS= read -r -t 60 line <&4; do
        case "$line" in
            "BatchCommand finished: OK") read -r -t 5 line <&4 || true; return 0 ;;
            "BatchCommand finished:"*) echo "Audacity: $1: $line" >&2; exit 1 ;;
        esac
    done
    echo "Audacity gave no reply to $1" >&2
    exit 1
}

"$build/cli/kelvaro" demo --out-dir "$folder/demo" >/dev/null
command "Import2: Filename=\"$folder/demo/bassline.wav\""
command "SelectAll:"
command "Kelvaro: Use_Preset=\"Factory Preset:Kick Punch\""
command "SelectAll:"

# The Effect menu (Alt+C), its last entry (Kelvaro), and the window it opens.
main="$(xdotool search --onlyvisible --class audacity | head -1)"
xdotool windowactivate --sync "$main" key alt+c
sleep 1
xdotool key Up Return
window="$(xdotool search --sync --onlyvisible --name '^Kelvaro$' | head -1)"
xdotool windowmove "$window" 600 120
xdotool windowsize "$window" 470 475
sleep 2

# The screen, cut to the windows on it (the bare screen around them is black).
/usr/bin/python3 - "$picture" <<'EOF'
import sys
from PIL import ImageGrab
screen = ImageGrab.grab()
screen.crop(screen.convert("L").point(lambda v: 255 if v > 0 else 0).getbbox()).save(sys.argv[1])
EOF
xdotool windowactivate "$window" key Escape || true
echo "$picture"
