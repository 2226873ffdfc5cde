#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# The local note program on a real X display with a window manager (openbox) and a tray host (trayer):
# the first note, typing into it, the tray icon, colours, moving, closing windows, quitting from the tray
# menu and finding everything again at the next start. Run inside xvfb-run and dbus-run-session.
# Usage: notes.sh <corkwren binary>
set -uo pipefail
binary=$(readlink -f "$1")
work=$(mktemp -d)
home="$work/home"
db="$home/data/Ombrevale/CorkWren/corkwren.sqlite"
failures=0
pids=()
app=

cleanup() {
    for pid in "${pids[@]}"; do { kill -9 "$pid" && wait "$pid"; } 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }
check() { # description command...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

wait_for() { # seconds command...
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

sql() { sqlite3 -cmd '.timeout 5000' "file:$db?mode=ro" "$@" 2>/dev/null; }

start_app() {
    mkdir -p -m 700 "$home/run"
    env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb "$binary" >>"$work/app.log" 2>&1 &
    app=$!
    pids+=("$app")
}

# The program's visible windows of one kind: "note" windows are tool windows, "menu" windows are popups
# straight on the root window, and the "icon" is the window embedded in the tray host.
windows_of() { # kind
    local w type onRoot
    for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        type=$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)
        onRoot=no
        xwininfo -tree -id "$w" 2>/dev/null | grep -q 'Parent window id: .*(the root window)' && onRoot=yes
        case "$1" in
        note) [[ $type == *UTILITY* ]] && echo "$w" ;;
        menu) [[ $type != *UTILITY* && $onRoot == yes ]] && echo "$w" ;;
        icon) [[ $type != *UTILITY* && $onRoot == no ]] && echo "$w" ;;
        esac
    done
}
count_is() { [ "$("$2" "${@:3}" | wc -l)" -eq "$1" ]; }
note_count_is() { [ "$(windows_of note | wc -l)" -eq "$1" ]; }

geometry_of() { # window -> "x y w h" as the X server has it
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
geometry_is() { [ "$(geometry_of "$1")" = "$2" ]; }
stored_geometry_is() { # note id, "x y w h"
    [ "$(sql "SELECT x || ' ' || y || ' ' || w || ' ' || h FROM note_geometry WHERE note_id = '$1'")" = "$2" ]
}
stored_is() { # expected value, query
    [ "$(sql "$2")" = "$1" ]
}
pixel_at() { # x y -> the colour on screen there, as #rrggbb
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -n1 \
        | tr 'A-F' 'a-f'
}
pixel_is() { [ "$(pixel_at "$1" "$2")" = "$3" ]; }
window_at() { # "x y" -> the note window with that top-left corner
    local w
    for w in $(windows_of note); do
        [[ "$(geometry_of "$w")" == "$1 "* ]] && echo "$w"
    done
}

exited_with() { # expected code; waits up to 60 s for the program to end
    local code=running
    for _ in $(seq 600); do
        if ! kill -0 "$app" 2>/dev/null; then
            wait "$app"
            code=$?
            break
        fi
        sleep 0.1
    done
    echo "exit code: $code"
    [ "$code" = "$1" ]
}

# Opens the tray menu with a right click on the icon and chooses its last entry, "Quit CorkWren".
quit_from_tray() {
    local icon
    icon=$(windows_of icon | head -n1)
    [ -n "$icon" ] || return 1
    xdotool mousemove --window "$icon" 8 8 click 3
    wait_for 20 count_is 1 windows_of menu || return 1
    sleep 0.3
    # With nothing chosen yet, Up goes to the last entry.
    xdotool key Up Return
}

# On a loaded machine a window manager or tray host now and then never takes the display: a few tries.
for attempt in 1 2 3; do
    openbox >>"$work/openbox.log" 2>&1 &
    pids+=($!)
    wait_for 20 sh -c 'xprop -root _NET_WORKAREA | grep -q =' && break
    kill "${pids[-1]}" 2>/dev/null
    echo "openbox try $attempt did not start:" && cat "$work/openbox.log"
done
for attempt in 1 2 3; do
    trayer --edge bottom --align right --widthtype request --height 24 >>"$work/trayer.log" 2>&1 &
    pids+=($!)
    wait_for 20 sh -c 'xdotool search --classname panel >/dev/null' && break
    kill "${pids[-1]}" 2>/dev/null
    echo "trayer try $attempt did not start:" && cat "$work/trayer.log"
done
read -r area_x area_y _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')

# 1. An empty data folder: one yellow note at the work area's top-left plus (80, 80), 240 x 220.
start_app
wait_for 60 note_count_is 1
sleep 0.5
check "exactly one note window" note_count_is 1
note=$(windows_of note | head -n1)
first=$(sql "SELECT id FROM notes")
expected="$((area_x + 80)) $((area_y + 80)) 240 220"
check "the first note is at the work area + (80, 80), 240 x 220" geometry_is "$note" "$expected"
check "its place is stored" stored_geometry_is "$first" "$expected"
check "it is yellow" stored_is yellow "SELECT color FROM notes"
check "it is kept below other windows" sh -c "xprop -id $note _NET_WM_STATE | grep -q _NET_WM_STATE_BELOW"

# 2. Typing reaches the database once the typing pauses.
xdotool mousemove --window "$note" 120 120 click 1
sleep 0.3
xdotool type --delay 40 "Buy oat milk"
check "typed text is in the database" wait_for 20 stored_is "Buy oat milk" "SELECT body FROM notes WHERE id = '$first'"

# 3. The tray icon sits in the tray host.
icon=$(windows_of icon | head -n1)
check "a tray icon is shown" test -n "$icon"
if [ -n "$icon" ]; then
    check "the icon is mapped" sh -c "xwininfo -id $icon | grep -q IsViewable"
    check "the icon lies inside trayer's panel" sh -c "xwininfo -root -tree | awk '/\"panel\"/ {p=1} p' | grep -q $(printf '0x%x' "$icon")"
fi

# 4. The header's "+" makes a second note one cascade step further; its colour menu makes it green.
xdotool mousemove --window "$note" 12 13 click 1
check "a second note opens" wait_for 20 note_count_is 2
second_place="$((area_x + 108)) $((area_y + 108))"
second=$(window_at "$second_place" | head -n1)
check "the second note is 28 pixels further" test -n "$second"
second_id=$(sql "SELECT id FROM notes WHERE id != '$first'")
if [ -n "$second" ]; then
    xdotool mousemove --window "$second" 194 13 click 1
    check "the colour menu opens" wait_for 20 count_is 1 windows_of menu
    sleep 0.3
    xdotool key Down Down Return
    check "the note turns green" wait_for 20 stored_is green "SELECT color FROM notes WHERE id = '$second_id'"

    # 5. A moved note keeps its new place; moving is no edit of the note.
    rev=$(sql "SELECT rev FROM notes WHERE id = '$second_id'")
    xdotool windowmove "$second" 600 320
    check "the new place is stored" wait_for 20 stored_geometry_is "$second_id" "600 320 240 220"
    check "moving did not touch the note" stored_is "$rev" "SELECT rev FROM notes WHERE id = '$second_id'"

    # 6. Closing windows leaves the program running, and what was typed just before is kept.
    xdotool mousemove --window "$second" 120 120 click 1
    sleep 0.3
    xdotool type --delay 20 "Call Ada"
    xdotool windowactivate --sync "$second" key --clearmodifiers alt+F4
    check "text typed right before closing is saved" \
        wait_for 20 stored_is "Call Ada" "SELECT body FROM notes WHERE id = '$second_id'"
fi
xdotool windowactivate --sync "$note" key --clearmodifiers alt+F4
check "every note window closes" wait_for 20 note_count_is 0
sleep 1
check "the program keeps running without windows" kill -0 "$app"
check "closing kept the notes" stored_is 2 "SELECT COUNT(*) FROM notes WHERE deleted = 0"

# 7. "Quit CorkWren" in the tray menu ends the program with 0 and removes the lock.
quit_from_tray || fail "the tray menu did not open"
check "Quit CorkWren ends the program with 0" exited_with 0
check "the lock is released" test ! -e "$home/data/Ombrevale/CorkWren/corkwren.lock"

# 8. The next start shows both notes again, where they were, with their text and colour.
start_app
check "both notes open again" wait_for 60 note_count_is 2
sleep 0.5
moved=$(window_at "600 320" | head -n1)
check "the moved note is where it was left" test -n "$moved"
check "the first note is where it was" test -n "$(window_at "$((area_x + 80)) $((area_y + 80))")"
check "the moved note is drawn green" pixel_is 720 440 "#cdf2c2"
check "the first note is drawn yellow" pixel_is "$((area_x + 200))" "$((area_y + 200))" "#fff29e"
check "the text is kept" stored_is "Buy oat milk" "SELECT body FROM notes WHERE id = '$first'"
quit_from_tray || fail "the tray menu did not open after the restart"
check "the second run ends with 0 too" exited_with 0

if [ "$failures" -ne 0 ]; then
    echo "--- application output"
    cat "$work/app.log"
    exit 1
fi
echo "all note program cases passed"
