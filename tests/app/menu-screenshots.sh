#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's pictures of the program's menu: once opened from the tray icon, once from a note's
# header, as the real program shows them under Xvfb with openbox and trayer. Not part of the test run.
# Usage: menu-screenshots.sh <corkwren binary> <output folder>
set -uo pipefail
if [ -z "${CORKWREN_SCREENSHOT_INNER:-}" ]; then
    export CORKWREN_SCREENSHOT_INNER=1
    exec dbus-run-session -- "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")
output=$(readlink -f "$2")
home="$work/home"
mkdir -p "$output"

need "a display with a window manager and a tray host" start_desktop tray 800x480x24
# A desktop colour instead of the bare black root.
timeout 10 display -size 800x480 -window root xc:'#5d6d7e' >/dev/null 2>&1 || true
start_app "$home" QT_QPA_PLATFORM=xcb
need "the program shows its first note" wait_for 60 note_count_is "$app" 1
note=$(windows_of "$app" note)
need "the note takes the keyboard" click_into "$note" 120 120
xdotool type --delay 10 "Pick up the parcel before six"
need "the tray icon shows" wait_for 30 test -n "\$(windows_of \"\$app\" icon)"

open_menu() { # window x y button
    xdotool mousemove --window "$1" "$2" "$3" click "$4"
    wait_for 20 count_is 1 "$app" menu || return 1
    wait_for 10 viewable "$(windows_of "$app" menu)"
}
# The menu, and what lies around it, cut from the screen.
shoot_menu() { # name
    local menu x y w h
    menu=$(windows_of "$app" menu)
    read -r x y w h < <(geometry_of "$menu")
    # Let the menu paint before the picture is taken.
    sleep 0.5
    import -window root -crop "$((w + 140))x$((h + 80))+$((x > 100 ? x - 100 : 0))+$((y > 40 ? y - 40 : 0))" +repage \
        "$output/$1.png"
    # Taking the picture may close the menu already.
    xdotool key --window "$menu" Escape 2>/dev/null
    wait_for 10 count_is 0 "$app" menu
}

icon=$(windows_of "$app" icon | head -n1)
need "the tray menu opens" open_menu "$icon" 8 8 3
need "the tray menu is taken" shoot_menu tray-menu
need "the header's menu opens" open_menu "$note" 60 13 3
need "the header's menu is taken" shoot_menu header-menu
finish "wrote $output/tray-menu.png and $output/header-menu.png"
