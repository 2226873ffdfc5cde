#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Notes stay reachable on a real X display with a window manager and a tray host: a note closed through
# the window manager (Alt+F4) comes back with a click on the tray icon and with a second start, and a
# note stored where a smaller screen (or a larger scale) no longer reaches opens on that screen, while
# every stored place stays as it was for the next run. Run inside dbus-run-session. Usage: reachable.sh <corkwren binary>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")
home="$work/home"
db="$(data_folder "$home")/corkwren.sqlite"

stored_place() { sql "$db" "SELECT x || ' ' || y || ' ' || w || ' ' || h FROM note_geometry WHERE note_id = '$1'"; }
stored_place_is() { [ "$(stored_place "$1")" = "$2" ]; }
click_tray_icon() {
    local icon
    icon=$(windows_of "$app" icon | head -n1)
    [ -n "$icon" ] && xdotool mousemove --window "$icon" 8 8 click 1
}
quit_from_tray() {
    local icon
    icon=$(windows_of "$app" icon | head -n1)
    [ -n "$icon" ] || return 1
    choose_from_menu "$app" "$icon" 8 8 3 Up Return
}
close_with_alt_f4() { xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4; }
inside_screen() { # window width height: the whole window lies on a screen of that size
    local x y w h
    read -r x y w h < <(geometry_of "$1")
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$2" ] && [ $((y + h)) -le "$3" ]
}

need "a display of 1280 x 800 with a window manager and a tray host" start_desktop tray
read -r area_x area_y _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')

start_app "$home" QT_QPA_PLATFORM=xcb
first_app=$app
need "the first note opens" wait_for 60 note_count_is "$app" 1
first_window=$(windows_of "$app" note)
first=$(sql "$db" "SELECT id FROM notes")
first_place="$((area_x + 80)) $((area_y + 80)) 240 220"
need "it is at the first free place" wait_for 20 geometry_is "$first_window" "$first_place"
need "the note takes the keyboard" click_into "$first_window" 120 120
xdotool type --delay 20 "Closed, not deleted"
check "the text is stored" wait_for 20 sql_is "Closed, not deleted" "$db" "SELECT body FROM notes WHERE id = '$first'"

# A second note, moved to the lower right of this screen.
xdotool mousemove --window "$first_window" 12 13 click 1
need "a second note opens" wait_for 20 note_count_is "$app" 2
second=$(sql "$db" "SELECT id FROM notes WHERE id != '$first'")
need "the second note is at the next free place" wait_for 20 window_is_at "$app" "$((area_x + 336)) $((area_y + 80))"
second_window=$(window_at "$app" "$((area_x + 336)) $((area_y + 80))" | head -n1)
xdotool windowmove "$second_window" 1000 560
need "its new place is stored" wait_for 20 stored_place_is "$second" "1000 560 240 220"

# 1. Alt+F4 closes the window, not the note; a click on the tray icon brings it back where it was.
close_with_alt_f4 "$first_window"
check "Alt+F4 closes the note's window" wait_for 20 note_count_is "$app" 1
check "the note is not deleted" sql_is 0 "$db" "SELECT deleted FROM notes WHERE id = '$first'"
need "the tray icon is clicked" click_tray_icon
check "a click on the tray icon brings the window back" wait_for 20 note_count_is "$app" 2
check "where it was" wait_for 20 window_is_at "$app" "$((area_x + 80)) $((area_y + 80))"

# 2. Closed again: a second start of the program shows it too.
first_window=$(window_at "$app" "$((area_x + 80)) $((area_y + 80))" | head -n1)
close_with_alt_f4 "$first_window"
check "Alt+F4 closes it again" wait_for 20 note_count_is "$app" 1
start_app "$home" QT_QPA_PLATFORM=xcb
check "a second start ends with 0" exited_with 0 "$app" 30
app=$first_app
check "and the running program shows the closed note again" wait_for 20 note_count_is "$app" 2
check "the stored places are as they were" \
    sh -c "[ \"\$(sqlite3 -cmd '.timeout 5000' 'file:$db?mode=ro' \"SELECT x || ' ' || y FROM note_geometry WHERE note_id = '$first'\")\" = '$((area_x + 80)) $((area_y + 80))' ]"
check "the tray menu opens and Quit CorkWren is chosen" quit_from_tray
check "the program ends with 0" exited_with 0 "$app"

# 3. The next start is on a smaller screen: the note stored at (1000, 560) lies on no screen of it.
need "a display of 800 x 480 with a window manager" start_desktop "" 800x480x24
read -r area_x area_y area_w area_h _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')
first_stored=$(stored_place "$first")
start_app "$home" QT_QPA_PLATFORM=xcb
need "both notes open on the small screen" wait_for 60 note_count_is "$app" 2
check "the visible note is where it was" wait_for 20 window_is_at "$app" "$((area_x + 80)) $((area_y + 80))"
moved=""
for w in $(windows_of "$app" note); do
    [[ "$(geometry_of "$w")" == "$((area_x + 80)) $((area_y + 80)) "* ]] || moved=$w
done
check "the note from beyond the screen is found" test -n "$moved"
[ -n "$moved" ] && check "and lies whole on the small screen" wait_for 20 inside_screen "$moved" \
    "$((area_x + area_w))" "$((area_y + area_h))"
check "the visible note's stored place is untouched" stored_place_is "$first" "$first_stored"
check "the moved note keeps its stored place for a larger screen" stored_place_is "$second" "1000 560 240 220"
kill -TERM "$app"
check "SIGTERM ends the program with 0" exited_with 0 "$app" 30

# 4. A run at twice the scale on the first screen size shows the far note where it fits and stores
# nothing; the next run at the usual scale finds it where it was.
need "a display of 1280 x 800 again" start_desktop "" 1280x800x24
all_places="SELECT group_concat(note_id || ' ' || x || ' ' || y || ' ' || w || ' ' || h, ',') FROM note_geometry"
places_before=$(sql "$db" "$all_places")
start_app "$home" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2
need "both notes open at twice the scale" wait_for 60 note_count_is "$app" 2
for w in $(windows_of "$app" note); do
    check "a note lies whole on the screen at twice the scale" wait_for 20 inside_screen "$w" 1280 800
done
sleep 1
check "no stored place was rewritten at twice the scale" sql_is "$places_before" "$db" "$all_places"
kill -TERM "$app"
check "the run at twice the scale ends with 0" exited_with 0 "$app" 30
start_app "$home" QT_QPA_PLATFORM=xcb
need "both notes open at the usual scale" wait_for 60 note_count_is "$app" 2
check "the far note is back where it was stored" wait_for 20 window_is_at "$app" "1000 560"
kill -TERM "$app"
check "the last run ends with 0" exited_with 0 "$app" 30

finish "all reachability cases passed"
