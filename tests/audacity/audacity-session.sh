#!/bin/sh
# Runs Audacity 3 headless, as the Audacity tests drive it through its script pipes, until it
# exits or this script is sent SIGTERM:
#
#   audacity-session.sh FOLDER
#
# FOLDER holds home/, Audacity's HOME with its configuration and ~/.lv2. The script adds
# display (the number of Audacity's X display), tmp/ (what Audacity sees as /tmp, where it makes
# its script pipes audacity_script_pipe.to.UID and .from.UID) and run/, the folder it starts in
# (Audacity 3.2.4 crashes at start in a folder holding an lv2/ folder with a plug-in in it).
#
# Audacity gets an X display of its own (Xvfb) with a window manager (openbox: without one its
# dialogs never take focus) and, in a mount namespace of its own, sees only the LV2 plug-ins in
# HOME/.lv2, with empty folders over the system's LV2 folders (another plug-in it finds
# incompatible would stop it at start with a dialog), and FOLDER/tmp over /tmp (its script pipes
# are named after the user alone, so each session needs a /tmp of its own; a build tree under
# /tmp, which holds FOLDER and the plug-in, is bound in again at its own path). Without root, a
# user namespace grants the mounts, and Audacity's user there is root (UID 0).
set -eu

folder=$1
mkdir -p "$folder/tmp/.X11-unix" "$folder/run" "$folder/empty"
rm -f "$folder/display"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
xvfb=$!
wm=
audacity=

stop() {
    for pid in $audacity $wm $xvfb; do
        kill "$pid" 2>/dev/null || true
    done
    wait
}
trap stop EXIT
trap 'exit 143' TERM INT HUP

tries=0
until [ -s "$folder/display" ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done

DISPLAY=":$(cat "$folder/display")"
export DISPLAY
openbox >"$folder/openbox.log" 2>&1 &
wm=$!

namespace="unshare --mount"
[ "$(id -u)" -eq 0 ] || namespace="$namespace --map-root-user"

# The inner script is expanded in the namespace, with FOLDER as its $1.
# shellcheck disable=SC2016
$namespace sh -c '
    folder=$1
    for lv2 in /usr/lib/lv2 /usr/local/lib/lv2 /usr/lib64/lv2 /usr/local/lib64/lv2; do
        if [ -d "$lv2" ]; then mount --bind "$folder/empty" "$lv2" || exit 1; fi
    done
    mount --bind /tmp/.X11-unix "$folder/tmp/.X11-unix" || exit 1
    case $folder in
        /tmp/?*/*)   # a build tree under /tmp stays at its own path in the new /tmp
            tree=${folder#/tmp/}
            tree=${tree%%/*}
            mkdir -p "$folder/tmp/$tree" && mount --bind "/tmp/$tree" "$folder/tmp/$tree" || exit 1
    esac
    mount --rbind "$folder/tmp" /tmp || exit 1
    cd "$folder/run"
    exec audacity' sh "$folder" >"$folder/audacity.log" 2>&1 &
audacity=$!

wait $audacity
