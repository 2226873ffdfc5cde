#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's pictures of finding notes, as the real program shows them under Xvfb with openbox and
# trayer: "All notes" with a search typed into it, and the notes brought in front of another program's
# window by a click on the tray icon. Not part of the test run.
# The notes are written into the database between two runs, as a user who has had the program for a while
# would have them. Usage: list-screenshots.sh <corkwren binary> <output folder>
set -uo pipefail
if [ -z "${CORKWREN_SCREENSHOT_INNER:-}" ]; then
    export CORKWREN_SCREENSHOT_INNER=1
    exec dbus-run-session -- "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")
output=$(readlink -f "$2")
home="$work/home"
db="$(data_folder "$home")/corkwren.sqlite"
mkdir -p "$output"

need "a display with a window manager and a tray host" start_desktop tray 1024x600x24
timeout 10 display -size 1024x600 -window root xc:'#5d6d7e' >/dev/null 2>&1 || true
read -r area_x area_y _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')

start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8
need "the program makes its database" wait_for 60 note_count_is "$app" 1
kill -TERM "$app"
need "the program ends" exited_with 0 "$app" 30

# Notes of the last weeks, in every colour, one of them deleted; places on a grid of the work area.
now=$(now_ms)
device=$(sql "$db" "SELECT value FROM meta WHERE key = 'device_id'")
add_note() { # colour minutes-ago column row body [deleted]
    local id at
    id=$(cat /proc/sys/kernel/random/uuid)
    at=$((now - $2 * 60000))
    sqlite3 -cmd '.timeout 5000' "$db" "
        INSERT INTO notes (id, body, color, created_at, updated_at, deleted) VALUES ('$id', '$5', '$1', $at, $at, ${6:-0});
        INSERT INTO note_geometry (note_id, device_id, x, y, w, h)
            VALUES ('$id', '$device', $((area_x + 40 + $3 * 250)), $((area_y + 40 + $4 * 240)), 230, 210);"
}
sqlite3 -cmd '.timeout 5000' "$db" "DELETE FROM note_geometry; DELETE FROM notes;"
add_note yellow 3 0 0 'Meet Ada at Café Lumière
Thursday 10:30, bring the drawings'
add_note green 42 1 0 'Shopping
oat milk, crème fraîche, lemons, coffee beans'
add_note blue 180 2 0 'Gate code 4711
the blue door, second floor'
add_note pink 1500 3 0 'Call the plumber about the kitchen tap'
add_note purple 4400 0 1 'Books to read
The Cafe at the End of the World; Middlemarch'
add_note yellow 9000 1 1 'Ideas for the garden
a bench under the cherry tree'
add_note green 20 0 0 'Old café receipt, kept for the tax return' 1

start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8
need "the notes open" wait_for 60 note_count_is "$app" 6

# 1. "All notes" with a search typed into it.
running=$app
start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8 -- --list
need "--list asks the running program" exited_with 0 "$app" 30
app=$running
list_window() { xdotool search --all --onlyvisible --pid "$app" --name '^All notes$' 2>/dev/null | head -n1; }
list_shown() { [ -n "$(list_window)" ]; }
need "the list opens" wait_for 20 list_shown
list=$(list_window)
xdotool windowsize "$list" 460 420
xdotool windowmove "$list" 500 60
need "the list has the keyboard" wait_for 20 has_focus "$list"
xdotool type --delay 60 "cafe"
sleep 1
read -r x y w h < <(geometry_of "$list")
import -window root -crop "$((w + 40))x$((h + 60))+$((x - 20))+$((y - 40))" +repage "$output/notes-list.png"
xdotool key Escape
need "the list closes" wait_for 20 sh -c "! xwininfo -id $list 2>/dev/null | grep -q IsViewable"

# 2. Another program's window over the notes; a click on the tray icon brings them in front.
xmessage -geometry 700x420+$((area_x + 150))+$((area_y + 90)) -fn '-*-*-medium-r-*-*-24-*-*-*-*-*-*-*' \
    "Another program's window, over the notes" >>"$work/xmessage.log" 2>&1 &
pids+=($!)
need "the other window opens" wait_for 20 sh -c 'xdotool search --onlyvisible --name "^xmessage$" >/dev/null'
other=$(xdotool search --onlyvisible --name '^xmessage$' | head -n1)
xdotool windowactivate --sync "$other" >/dev/null 2>&1
sleep 1
import -window root "$output/notes-behind.png"
icon=$(windows_of "$app" icon | head -n1)
need "the tray icon shows" test -n "$icon"
xdotool mousemove --window "$icon" 8 8 click 1
need "the notes come in front" wait_for 20 stacked_above "$(windows_of "$app" note | head -n1)" "$other"
xdotool mousemove 1010 10
sleep 1
import -window root "$output/notes-in-front.png"
kill -TERM "$app"
check "the program ends" exited_with 0 "$app" 30
finish "wrote notes-list.png, notes-behind.png and notes-in-front.png to $output"
