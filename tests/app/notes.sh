#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# The local note program on a real X display with a window manager (openbox) and a tray host (trayer):
# the first note, typing into it, the tray icon, colours, moving, closing windows, quitting from the tray
# menu and finding everything again at the next start. Run inside dbus-run-session.
# Usage: notes.sh <corkwren binary>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")
home="$work/home"
db="$(data_folder "$home")/corkwren.sqlite"

stored_geometry_is() { # note id, "x y w h"
    sql_is "$2" "$db" "SELECT x || ' ' || y || ' ' || w || ' ' || h FROM note_geometry WHERE note_id = '$1'"
}
stored_is() { sql_is "$1" "$db" "$2"; } # expected value, query
pixel_at() { # x y -> the colour on screen there, as #rrggbb
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -n1 \
        | tr 'A-F' 'a-f'
}
pixel_is() { [ "$(pixel_at "$1" "$2")" = "$3" ]; }

# Opens the tray menu with a right click on the icon and chooses its last entry, "Quit CorkWren".
quit_from_tray() {
    local icon
    icon=$(windows_of "$app" icon | head -n1)
    [ -n "$icon" ] || return 1
    choose_from_menu "$app" "$icon" 8 8 3 Up Return
}

need "a display with a window manager and a tray host" start_desktop tray
read -r area_x area_y _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')

# 1. An empty data folder: one yellow note at the work area's top-left plus (80, 80), 240 x 220.
start_app "$home" QT_QPA_PLATFORM=xcb
first_place="$((area_x + 80)) $((area_y + 80)) 240 220"
need "exactly one note window" wait_for 60 note_count_is "$app" 1
note=$(windows_of "$app" note | head -n1)
first=$(sql "$db" "SELECT id FROM notes")
check "the first note is at the work area + (80, 80), 240 x 220" wait_for 20 geometry_is "$note" "$first_place"
check "its place is stored" stored_geometry_is "$first" "$first_place"
check "it is yellow" stored_is yellow "SELECT color FROM notes"
check "it is kept below other windows" \
    wait_for 20 sh -c "xprop -id $note _NET_WM_STATE | grep -q _NET_WM_STATE_BELOW"

# 2. Typing reaches the database once the typing pauses.
need "the note takes the keyboard" click_into "$note" 120 120
xdotool type --delay 40 "Buy oat milk"
check "typed text is in the database" wait_for 20 stored_is "Buy oat milk" "SELECT body FROM notes WHERE id = '$first'"

# 3. The tray icon sits in the tray host.
icon=$(windows_of "$app" icon | head -n1)
check "a tray icon is shown" test -n "$icon"
if [ -n "$icon" ]; then
    check "the icon is mapped" viewable "$icon"
    check "the icon lies inside trayer's panel" sh -c "xwininfo -root -tree | awk '/\"panel\"/ {p=1} p' | grep -q $(printf '0x%x' "$icon")"
fi

# 4. The header's "+" makes a second note at the next free place, right of the first; its colour menu makes
# it green.
xdotool mousemove --window "$note" 12 13 click 1
check "a second note opens" wait_for 20 note_count_is "$app" 2
second_place="$((area_x + 336)) $((area_y + 80))"
wait_for 20 window_is_at "$app" "$second_place"
second=$(window_at "$app" "$second_place" | head -n1)
check "the second note is beside the first" test -n "$second"
second_id=$(sql "$db" "SELECT id FROM notes WHERE id != '$first'")
if [ -n "$second" ]; then
    check "the colour menu opens and Green is chosen" choose_from_menu "$app" "$second" 194 13 1 Down Down Return
    check "the note turns green" wait_for 20 stored_is green "SELECT color FROM notes WHERE id = '$second_id'"

    # 5. A moved note keeps its new place; moving is no edit of the note.
    rev=$(sql "$db" "SELECT rev FROM notes WHERE id = '$second_id'")
    xdotool windowmove "$second" 600 320
    check "the new place is stored" wait_for 20 stored_geometry_is "$second_id" "600 320 240 220"
    check "moving did not touch the note" stored_is "$rev" "SELECT rev FROM notes WHERE id = '$second_id'"

    # 6. Closing windows leaves the program running, and what was typed just before is kept.
    need "the second note takes the keyboard" click_into "$second" 120 120
    xdotool type --delay 20 "Call Ada"
    xdotool windowactivate --sync "$second" key --clearmodifiers alt+F4
    check "text typed right before closing is saved" \
        wait_for 20 stored_is "Call Ada" "SELECT body FROM notes WHERE id = '$second_id'"
fi
xdotool windowactivate --sync "$note" key --clearmodifiers alt+F4
check "every note window closes" wait_for 20 note_count_is "$app" 0
check "the program keeps running without windows" sh -c "sleep 1; kill -0 $app"
check "closing kept the notes" stored_is 2 "SELECT COUNT(*) FROM notes WHERE deleted = 0"

# 7. "Quit CorkWren" in the tray menu ends the program with 0 and removes the lock.
check "the tray menu opens and Quit CorkWren is chosen" quit_from_tray
check "Quit CorkWren ends the program with 0" exited_with 0 "$app"
check "the lock is released" test ! -e "$(data_folder "$home")/corkwren.lock"

# 8. The next start shows both notes again, where they were, with their text and colour.
start_app "$home" QT_QPA_PLATFORM=xcb
check "both notes open again" wait_for 60 note_count_is "$app" 2
check "the moved note is where it was left" wait_for 20 window_is_at "$app" "600 320"
check "the first note is where it was" window_is_at "$app" "$((area_x + 80)) $((area_y + 80))"
check "the moved note is drawn green" wait_for 20 pixel_is 720 440 "#cdf2c2"
check "the first note is drawn yellow" wait_for 20 pixel_is "$((area_x + 200))" "$((area_y + 200))" "#fff29e"
check "the text is kept" stored_is "Buy oat milk" "SELECT body FROM notes WHERE id = '$first'"
check "the tray menu opens after the restart" quit_from_tray
check "the second run ends with 0 too" exited_with 0 "$app"

finish "all note program cases passed"
