#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Finding and reaching notes on a real X display with a window manager (openbox) and a tray host, with an
# ordinary window (xmessage) over them: window titles, the tray icon's click bringing the notes in front
# and the next click sending them back, "All notes" from `corkwren --list` with the program running and
# not running, its search typed with an accent, Enter putting the cursor at the match, "Hide all notes"
# across a restart, "Keep on top" above the other window, the note's menu from the keyboard, and the
# global shortcut from the other window, also when another program holds its key.
# Run inside dbus-run-session. Usage: find-notes.sh <corkwren binary>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")
home="$work/home"
db="$(data_folder "$home")/corkwren.sqlite"

stored_is() { sql_is "$1" "$db" "$2"; } # expected value, query
body_of() { sql "$db" "SELECT body FROM notes WHERE id = '$1'"; }
note_titled() { # pid title -> the note window with that title
    local w
    for w in $(windows_of "$1" note); do
        xprop -id "$w" _NET_WM_NAME 2>/dev/null | grep -q "= \"$2\"$" && echo "$w"
    done
}
list_window() { xdotool search --all --onlyvisible --pid "$app" --name '^All notes$' 2>/dev/null | head -n1; }
list_shown() { [ -n "$(list_window)" ]; }
list_has_focus() { local w; w=$(list_window); [ -n "$w" ] && has_focus "$w"; }
every_note_above() { local w; for w in $(windows_of "$app" note); do stacked_above "$w" "$1" || return 1; done; }
every_note_below() { local w; for w in $(windows_of "$app" note); do stacked_above "$1" "$w" || return 1; done; }
focus_in_a_note() { local w; for w in $(windows_of "$app" note); do has_focus "$w" && return 0; done; return 1; }
icon_shown() { [ -n "$(windows_of "$app" icon)" ]; }
click_tray_icon() {
    local icon
    icon=$(windows_of "$app" icon | head -n1)
    [ -n "$icon" ] && xdotool mousemove --window "$icon" 8 8 click 1
}
tray_menu() { # keys...: opens the tray menu and chooses with the keys
    local icon
    icon=$(windows_of "$app" icon | head -n1)
    [ -n "$icon" ] || return 1
    choose_from_menu "$app" "$icon" 8 8 3 "$@"
}
quit_from_tray() { tray_menu Up Return; }
# An ordinary window of another program over the whole work area.
cover_with_another_program() {
    xmessage -geometry "${area_w}x$((area_h - 40))+$area_x+$area_y" "Another program" \
        >>"$work/xmessage.log" 2>&1 &
    pids+=($!)
    wait_for 20 sh -c 'xdotool search --onlyvisible --name "^xmessage$" >/dev/null' || return 1
    other=$(xdotool search --onlyvisible --name '^xmessage$' | head -n1)
}
turn_to_other() { xdotool windowactivate --sync "$other" >/dev/null 2>&1; wait_for 10 has_focus "$other"; }

need "a display with a window manager and a tray host" start_desktop tray
read -r area_x area_y area_w area_h _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')

# 1. Three notes, typed as a user does; each window is titled by its first line and stays out of the
# task bar and the pager.
start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8
need "the first note opens" wait_for 60 note_count_is "$app" 1
first=$(windows_of "$app" note)
need "the note takes the keyboard" click_into "$first" 120 120
xdotool type --delay 20 "Buy oat milk"
need "the text is stored" wait_for 20 stored_is 1 "SELECT COUNT(*) FROM notes WHERE body = 'Buy oat milk'"
check "the window is titled by the first line" wait_for 20 test -n "\$(note_titled \"\$app\" 'Buy oat milk')"
check "the window stays out of task bars and pagers" \
    sh -c "xprop -id $first _NET_WM_STATE | grep -q SKIP_TASKBAR && xprop -id $first _NET_WM_STATE | grep -q SKIP_PAGER"
for text in "Meet at Café Ada" "Gate code 4711"; do
    need "the newest note takes the keyboard" focus_in_a_note
    xdotool key --clearmodifiers ctrl+n
    need "Ctrl+N makes a note" wait_for 20 stored_is 1 "SELECT COUNT(*) FROM notes WHERE deleted = 0 AND body = ''"
    need "the new note has the keyboard" wait_for 20 sh -c \
        "[ \"\$(xprop -id \$(xdotool getwindowfocus) _NET_WM_NAME 2>/dev/null | sed 's/.*= //')\" = '\"Empty note\"' ]"
    xdotool type --delay 20 "$text"
    xdotool key Return
    xdotool type --delay 20 "second line"
    need "its text is stored" wait_for 20 stored_is 1 "SELECT COUNT(*) FROM notes WHERE body LIKE '$text%'"
done
cafe=$(sql "$db" "SELECT id FROM notes WHERE body LIKE 'Meet at%'")
check "three notes, none on another" \
    sh -c "[ \$(sqlite3 -cmd '.timeout 5000' 'file:$db?mode=ro' \"SELECT COUNT(DISTINCT x || ',' || y) FROM note_geometry\") = 3 ]"

# 2. Behind an ordinary window, the notes come in front with a click on the tray icon and go back with the
# next click elsewhere; a second click on the icon sends them back too.
need "another program's window opens over the notes" cover_with_another_program
need "it has the keyboard" turn_to_other
check "the notes are behind it" wait_for 20 every_note_below "$other"
need "the tray icon is clicked" click_tray_icon
check "the tray click brings every note in front" wait_for 20 every_note_above "$other"
check "a note has the keyboard" wait_for 20 focus_in_a_note
check "the notes left the desktop layer" sh -c "! xprop -id $first _NET_WM_STATE | grep -q BELOW"
xdotool mousemove --window "$other" 10 10 click 1
check "the next click on the other window sends them back" wait_for 20 every_note_below "$other"
check "back on the desktop layer" wait_for 20 has_state "$first" BELOW
need "the tray icon is clicked again" click_tray_icon
check "in front again" wait_for 20 every_note_above "$other"
# Past the double-click time: two quick clicks are a double click, which shows the notes.
sleep 1
need "and once more" click_tray_icon
check "a second click on the icon sends them back" wait_for 20 every_note_below "$other"

# 3. corkwren --list with the program running: its list opens, and a search typed with an accent finds the
# note; Enter brings it in front with the cursor at the match.
need "the other program has the keyboard" turn_to_other
running=$app
start_app "$home" QT_QPA_PLATFORM=xcb -- --list
check "--list with the program running ends with 0" exited_with 0 "$app" 30
app=$running
check "the running program shows All notes" wait_for 20 list_shown
check "its search field has the keyboard" wait_for 20 list_has_focus
xdotool type --delay 40 "café"
sleep 0.5
xdotool key Return
cafe_window=$(note_titled "$app" "Meet at Café Ada")
check "Enter brings the note in front of the other program" wait_for 20 stacked_above "$cafe_window" "$other"
check "and gives it the keyboard" wait_for 20 has_focus "$cafe_window"
xdotool type --delay 40 "X"
check "the cursor was at the match" wait_for 20 stored_is "Meet at XCafé Ada
second line" "SELECT body FROM notes WHERE id = '$cafe'"
xdotool key BackSpace
need "the typing is taken back" wait_for 20 stored_is "Meet at Café Ada
second line" "SELECT body FROM notes WHERE id = '$cafe'"

# 4. The note's menu from the keyboard: Shift+F10 in the text.
xdotool key --clearmodifiers shift+F10
check "Shift+F10 opens the note's menu" wait_for 20 count_is 1 "$app" menu
xdotool key Escape
check "Escape closes it" wait_for 20 count_is 0 "$app" menu

# 5. Keep on top (Ctrl+T): the note stays above the other program's window while that one has the keyboard.
need "the note has the keyboard" wait_for 20 has_focus "$cafe_window"
xdotool key --clearmodifiers ctrl+t
check "Ctrl+T keeps the note on top" wait_for 20 has_state "$cafe_window" ABOVE
check "stored for this device" wait_for 20 stored_is 1 "SELECT on_top FROM note_geometry WHERE note_id = '$cafe'"
need "the other program has the keyboard" turn_to_other
sleep 0.5
check "the note kept on top stays above the other window" stacked_above "$cafe_window" "$other"
check "the other notes went back below it" sh -c "xprop -id $first _NET_WM_STATE | grep -q BELOW"

# 6. The global shortcut, pressed while the other program has the keyboard.
xdotool key --clearmodifiers ctrl+alt+n
check "Ctrl+Alt+N from another program makes a note" wait_for 20 note_count_is "$app" 4
check "the new note has the keyboard" wait_for 20 sh -c \
    "[ \"\$(xprop -id \$(xdotool getwindowfocus) _NET_WM_NAME 2>/dev/null | sed 's/.*= //')\" = '\"Empty note\"' ]"
xdotool type --delay 20 "From anywhere"
check "typing goes into it" wait_for 20 stored_is 1 "SELECT COUNT(*) FROM notes WHERE body = 'From anywhere'"
new_note=$(note_titled "$app" "From anywhere")
check "it is in front of the other program" stacked_above "$new_note" "$other"

# Another program holding the key (here a second CorkWren of another user): it is told so.
start_app "$work/other-user" QT_QPA_PLATFORM=xcb
other_app=$app
check "the other CorkWren starts" wait_for 60 note_count_is "$other_app" 1
check "it is told that the key is held by another program" \
    wait_for 20 grep -q "CorkWren: the global shortcut Ctrl+Alt+N is held by another program" "$work/app.log"
kill -TERM "$other_app"
check "the other CorkWren ends" exited_with 0 "$other_app" 30
app=$running

# 7. "Hide all notes" hides every note, also across a restart, until the tray icon shows them again.
check "Hide all notes is chosen" tray_menu Down Down Down Down Return
check "every note is hidden" wait_for 20 note_count_is "$app" 0
check "the choice is stored" wait_for 20 stored_is 1 "SELECT value FROM settings WHERE key = 'notes_hidden'"
check "the program ends" quit_from_tray
check "with 0" exited_with 0 "$app"

# 8. corkwren --list with the program not running: it starts and shows the list; the notes stay hidden.
start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8 -- --list
check "--list starts the program with its list" wait_for 60 list_shown
sleep 1
check "the hidden notes stay hidden after the restart" note_count_is "$app" 0
need "the tray icon shows" wait_for 30 icon_shown
need "a click on the tray icon" click_tray_icon
check "every note is back" wait_for 20 note_count_is "$app" 4
check "Show all notes is stored" wait_for 20 stored_is 0 "SELECT value FROM settings WHERE key = 'notes_hidden'"
cafe_window=$(note_titled "$app" "Meet at Café Ada")
check "the note kept on top is still on top after the restart" wait_for 20 has_state "$cafe_window" ABOVE
check "the program ends" quit_from_tray
check "with 0 again" exited_with 0 "$app"

finish "all cases of finding and reaching notes passed"
