#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's pictures of undoing a deletion and of a conflict pair, as the real program shows them
# under Xvfb with openbox and trayer: the "Note deleted" notice, the tray menu's "Recently deleted" list,
# and a note beside its conflict copy. Not part of the test run.
# The conflict copy is written into the database between two runs, where a sync pass with another device
# would have put it, beside its original. Usage: ux-screenshots.sh <corkwren binary> <output folder>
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
need "the program shows its first note" wait_for 60 note_count_is "$app" 1
first=$(windows_of "$app" note)
need "the note takes the keyboard" click_into "$first" 120 120
xdotool type --delay 10 "Pick up the parcel before six"
need "the text is stored" wait_for 20 sql_is "Pick up the parcel before six" "$db" "SELECT body FROM notes"

# The new note, not the first one nor the notice of the last deletion.
new_note_shown() {
    local w
    second=""
    for w in $(windows_of "$app" note); do
        [ "$w" != "$first" ] && [[ "$(geometry_of "$w")" == *" 240 220" ]] && second=$w
    done
    [ -n "$second" ]
}

# Two more notes, made and deleted with the keyboard.
for text in "Gate code 4711" "Call the plumber about the kitchen tap"; do
    need "the first note takes the keyboard" click_into "$first" 120 120
    xdotool key --clearmodifiers ctrl+n
    need "Ctrl+N makes a note" wait_for 20 sql_is 1 "$db" "SELECT COUNT(*) FROM notes WHERE deleted = 0 AND body = ''"
    need "the new note shows" wait_for 20 new_note_shown
    need "the new note takes the keyboard" click_into "$second" 120 120
    xdotool type --delay 10 "$text"
    need "its text is stored" wait_for 20 sql_is 1 "$db" "SELECT COUNT(*) FROM notes WHERE body = '$text'"
    xdotool key --clearmodifiers ctrl+d
    need "Ctrl+D deletes it" wait_for 20 sql_is 1 "$db" "SELECT deleted FROM notes WHERE body = '$text'"
done
sleep 0.5
import -window root -crop "640x300+$area_x+$area_y" +repage "$output/deletion-notice.png"

# The tray menu with its "Recently deleted" submenu open, chosen with the keyboard.
icon=$(windows_of "$app" icon | head -n1)
need "the tray icon shows" test -n "$icon"
xdotool mousemove --window "$icon" 8 8 click 3
need "the tray menu opens" wait_for 20 count_is 1 "$app" menu
xdotool key Down Down Down Down Down Right
need "the submenu opens" wait_for 20 count_is 2 "$app" menu
sleep 0.5
left=100000 top=100000 right=0 bottom=0
for menu in $(windows_of "$app" menu); do
    read -r x y w h < <(geometry_of "$menu")
    [ "$x" -lt "$left" ] && left=$x
    [ "$y" -lt "$top" ] && top=$y
    [ $((x + w)) -gt "$right" ] && right=$((x + w))
    [ $((y + h)) -gt "$bottom" ] && bottom=$((y + h))
done
left=$((left > 20 ? left - 20 : 0))
top=$((top > 20 ? top - 20 : 0))
import -window root -crop "$((right - left + 20))x$((bottom - top + 20))+$left+$top" +repage \
    "$output/recently-deleted.png"
xdotool key Escape Escape
need "the menus close" wait_for 10 count_is 0 "$app" menu
kill -TERM "$app"
need "the program ends" exited_with 0 "$app" 30

# Another device changed the note meanwhile: its version is the note, this device's the copy beside it.
original=$(sql "$db" "SELECT id FROM notes WHERE deleted = 0")
read -r x y w h < <(sql "$db" "SELECT x || ' ' || y || ' ' || w || ' ' || h FROM note_geometry WHERE note_id = '$original'")
now=$(now_ms)
copy=$(cat /proc/sys/kernel/random/uuid)
sqlite3 -cmd '.timeout 5000' "$db" "
    UPDATE notes SET body = 'Pick up the parcel before six, and the stamps', updated_at = $now, rev = rev + 1
        WHERE id = '$original';
    INSERT INTO notes (id, body, color, created_at, updated_at, conflict_of)
        VALUES ('$copy', 'Pick up the parcel before five', 'yellow', $now, $((now - 7 * 60000)), '$original');
    INSERT INTO changes (note_id, field, value, changed_at, device_id)
        SELECT '$copy', 'create', 'yellow', $((now - 7 * 60000)), device_id FROM note_geometry
        WHERE note_id = '$original';
    INSERT INTO note_geometry (note_id, device_id, x, y, w, h)
        SELECT '$copy', device_id, $((x + w + 12)), $y, $w, $h FROM note_geometry WHERE note_id = '$original';"
start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8
need "both notes open" wait_for 60 note_count_is "$app" 2
sleep 1
import -window root -crop "$((2 * w + 12 + 80))x$((h + 80))+$((x - 40))+$((y - 40))" +repage "$output/conflict-pair.png"
kill -TERM "$app"
check "the program ends" exited_with 0 "$app" 30
finish "wrote deletion-notice.png, recently-deleted.png and conflict-pair.png to $output"
