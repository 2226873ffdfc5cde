#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Two devices syncing through one encrypted target, set up through the sync dialog of the real program.
# Each device is an instance of the binary with its own data folder, its own X display (Xvfb with openbox
# and a tray host) and its own D-Bus session with an unlocked gnome-keyring. Device A creates the target
# with a password, device B joins it with the same password; then a note typed on A opens on B, an edit
# made on both at once ends as the note and one conflict copy on both, and a note deleted on B closes on A.
# The program keeps its own timers (10 s after an edit, 5 min periodic): passes are asked for through the
# tray's "Sync now" like a user would, and every wait polls the databases and windows against a deadline.
#
# Usage: sync-two-devices.sh <corkwren binary> folder|webdav|rclone [screenshot folder]
# webdav needs the Apache fixture (CORKWREN_APACHE_ENV), rclone the fixture of rclone's WebDAV server
# (CORKWREN_RCLONE_ENV), which ignores If-Match and is written to under its lock. With a screenshot
# folder, the sync dialog and the two desktops are saved there (and both screens when something fails).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
binary=$(readlink -f "$1")
kind=$2
shots=${3:-}
with_keyring="$here/../support/with-keyring.sh"
declare -A display group app icon home db

on_exit() { [ -n "${run_folder:-}" ] && rm -rf "$run_folder"; }
on_failure() { shoot failed; }

on() { # device command... : runs an X client on that device's display
    local dev=$1
    shift
    DISPLAY=${display[$dev]} "$@"
}

sql() { sqlite3 -cmd '.timeout 5000' "file:${db[$1]}?mode=ro" "$2" 2>/dev/null; }
sql_is() { [ "$(sql "$1" "$3")" = "$2" ]; } # device expected query

shoot() { # name: both screens side by side
    [ -n "$shots" ] || return 0
    mkdir -p "$shots"
    local dev
    for dev in A B; do
        on "$dev" import -window root "$work/$dev.png" 2>/dev/null || return 0
        convert "$work/$dev.png" -background '#e4e4e4' -gravity north -splice 0x30 -pointsize 17 \
            -annotate +0+6 "Device $dev" -bordercolor '#e4e4e4' -border 5x5 "$work/$dev.png" 2>/dev/null
    done
    convert "$work/A.png" "$work/B.png" +append "$shots/$1.png" 2>/dev/null
}

# --- displays, window managers and tray hosts, one set per device
start_display() { # device
    local dev=$1
    start_xvfb "display[$dev]" 800x600x24 || return 1
    on "$dev" start_window_manager || return 1
    on "$dev" start_tray_host || return 1
    # A desktop colour for the screenshots instead of the bare black root.
    on "$dev" timeout 10 display -size 800x600 -window root xc:'#5b7b8a' >/dev/null 2>&1 || true
}

# --- the program, in a D-Bus session of its own with a private, unlocked keyring
app_pid() { # device: finds the program in the device's process group (from /proc: no procps needed)
    local stat pid comm pgrp
    for stat in /proc/[0-9]*/stat; do
        read -r pid comm _ _ pgrp _ <"$stat" 2>/dev/null || continue
        if [ "$comm" = "(corkwren)" ] && [ "$pgrp" = "${group[$1]}" ]; then
            app[$1]=$pid
            return 0
        fi
    done
    return 1
}
start_device() { # device
    local dev=$1
    home[$dev]="$work/$dev"
    db[$dev]="${home[$dev]}/data/Ombrevale/CorkWren/corkwren.sqlite"
    mkdir -p "${home[$dev]}"
    # Its own session and process group, so that the bus and keyring daemon go with it at the end.
    setsid "$with_keyring" env HOME="${home[$dev]}" XDG_DATA_HOME="${home[$dev]}/data" \
        XDG_CONFIG_HOME="${home[$dev]}/config" XDG_CACHE_HOME="${home[$dev]}/cache" \
        DISPLAY="${display[$dev]}" QT_QPA_PLATFORM=xcb "$binary" >>"$work/$dev.log" 2>&1 &
    group[$dev]=$!
    groups+=("${group[$dev]}")
    wait_for 60 app_pid "$dev" || return 1
    wait_for 120 note_count_is "$dev" 1 || return 1
    # The icon is the program's one window inside the tray host (no dialog is open yet).
    wait_for 60 find_icon "$dev"
}

note_count_is() { on "$1" count_is "$2" "${app[$1]}" note; } # device count
menu_is_open() { ! menu_is_closed "$1"; }
menu_is_closed() { on "$1" count_is 0 "${app[$1]}" menu; }
find_icon() {
    local dev=$1 w
    w=$(on "$dev" windows_of "${app[$dev]}" icon | head -n1)
    [ -n "$w" ] || return 1
    icon[$dev]=$w
}
dialogs_of() { on "$1" xdotool search --all --onlyvisible --pid "${app[$1]}" --name '^CorkWren sync$' 2>/dev/null; }
dialog_count_is() { [ "$(dialogs_of "$1" | wc -l)" -eq "$2" ]; }

top_left_of() { # device window -> "x y"
    on "$1" xwininfo -id "$2" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        END {print x, y}'
}
# The window of a note: the one at the place stored for it on this device.
window_of_note() { # device note-id
    local dev=$1 place w
    place=$(sql "$dev" "SELECT x || ' ' || y FROM note_geometry WHERE note_id = '$2'")
    [ -n "$place" ] || return 1
    for w in $(on "$dev" windows_of "${app[$dev]}" note); do
        [ "$(top_left_of "$dev" "$w")" = "$place" ] && echo "$w"
    done
}
has_window() { [ -n "$(window_of_note "$1" "$2")" ]; }
has_no_window() { ! has_window "$1" "$2"; }

# Opens the tray menu with a right click on the icon and chooses the entry that many steps up from the
# bottom: 1 "Quit CorkWren", 2 "Sync settings…", 3 "Sync now".
tray_menu() { # device steps-up
    local dev=$1 keys=()
    for _ in $(seq "$2"); do keys+=(Up); done
    on "$dev" choose_from_menu "${app[$dev]}" "${icon[$dev]}" 8 8 3 "${keys[@]}" Return
}
sync_now() { tray_menu "$1" 3; }

# Asks for passes on a device until the condition holds. The first pass may already be under way from
# the program's own timers; "Sync now" during a pass only queues one more.
sync_until() { # device seconds command...
    local dev=$1 deadline=$(($(date +%s) + $2))
    shift 2
    while [ "$(date +%s)" -lt "$deadline" ]; do
        "$@" && return 0
        sync_now "$dev"
        wait_for 30 "$@" && return 0
    done
    return 1
}

# --- setting up sync through the dialog
synced_once() { [ "$(sql "$1" "SELECT last_sync_at > 0 AND last_error = '' FROM sync_state")" = 1 ]; }

# Opens "Sync settings…" from the tray, fills in the target and the encryption password (twice when
# confirm is "confirm") with the keyboard, and presses Connect.
connect_through_dialog() { # device confirm|join
    local dev=$1 dialog question
    tray_menu "$dev" 2 || return 1
    wait_for 30 dialog_count_is "$dev" 1 || return 1
    dialog=$(dialogs_of "$dev" | head -n1)
    activate "$dev" "$dialog" || return 1
    # The kind list has the focus first; the folder page is on show.
    if [ "$kind" != folder ]; then
        on "$dev" xdotool key Down Tab
        on "$dev" xdotool type --delay 15 "$target_url"
        on "$dev" xdotool key Tab
        on "$dev" xdotool type --delay 15 "$dav_user"
        on "$dev" xdotool key Tab
        on "$dev" xdotool type --delay 15 "$dav_password"
        on "$dev" xdotool key Tab
    else
        on "$dev" xdotool key Tab
        on "$dev" xdotool type --delay 15 "$target_folder"
        on "$dev" xdotool key Tab Tab # past "Browse…" to the encryption box, which is checked
    fi
    on "$dev" xdotool key Tab
    on "$dev" xdotool type --delay 15 "$sync_password"
    if [ "$2" = confirm ]; then
        on "$dev" xdotool key Tab
        on "$dev" xdotool type --delay 15 "$sync_password"
    fi
    [ "$dev" = B ] && shoot_window "$dev" "$dialog" "sync-dialog-$kind-join"
    on "$dev" xdotool key Return
    if [ "$kind" != folder ]; then
        # An http address is asked about, with No as the default: answer Yes.
        wait_for 30 dialog_count_is "$dev" 2 || return 1
        question=$(dialogs_of "$dev" | grep -v "^$dialog\$" | head -n1)
        activate "$dev" "$question" || return 1
        on "$dev" xdotool key alt+y
    fi
    # A successful connect closes the dialog.
    wait_for 120 dialog_count_is "$dev" 0
}
# Gives a dialog the keyboard and waits until it has it.
activate() { # device window
    on "$1" xdotool windowactivate --sync "$2" >/dev/null 2>&1
    on "$1" wait_for 10 has_focus "$2"
}
shoot_window() { # device window name
    [ -n "$shots" ] || return 0
    mkdir -p "$shots"
    on "$1" import -window "$2" -frame "$shots/$3.png" 2>/dev/null || true
}
# Opening the settings again shows the saved target; Escape closes the dialog without a change.
reopen_settings() { # device
    local dev=$1 dialog
    tray_menu "$dev" 2 || return 1
    wait_for 30 dialog_count_is "$dev" 1 || return 1
    dialog=$(dialogs_of "$dev" | head -n1)
    activate "$dev" "$dialog" || return 1
    shoot_window "$dev" "$dialog" "sync-dialog-$kind-saved"
    on "$dev" xdotool key Escape
    wait_for 30 dialog_count_is "$dev" 0
}

# --- notes
# Notes overlap (each new one steps 28 pixels down and right) and stay in the stacking order that the
# desktop layer gives them, so a click goes to a point of the window that no other note window covers.
uncovered() { # device window x y (inside the window)
    local dev=$1 x y ox oy ow oh other
    read -r x y _ < <(on "$dev" geometry_of "$2")
    for other in $(on "$dev" windows_of "${app[$dev]}" note); do
        [ "$other" = "$2" ] && continue
        read -r ox oy ow oh < <(on "$dev" geometry_of "$other")
        if [ $((x + $3)) -ge "$ox" ] && [ $((x + $3)) -lt $((ox + ow)) ] &&
            [ $((y + $4)) -ge "$oy" ] && [ $((y + $4)) -lt $((oy + oh)) ]; then
            return 1
        fi
    done
}
free_text_point() { # device window -> "x y" inside the text area that nothing covers
    local x y
    for y in 190 170 150 120 90 60 40; do
        for x in 220 200 160 120 80 40; do
            uncovered "$1" "$2" "$x" "$y" && { echo "$x $y"; return 0; }
        done
    done
    return 1
}
typed_into() { # device window text: appends the text at the end of the note
    local point
    point=$(free_text_point "$1" "$2") || return 1
    # shellcheck disable=SC2086 # "x y"
    on "$1" click_into "$2" $point || return 1
    on "$1" xdotool key ctrl+End
    on "$1" xdotool type --delay 30 "$3"
}
# The device wrote the note to the target and has no later edit of it.
pushed() { # device note-id
    [ "$(sql "$1" "SELECT (SELECT COUNT(*) FROM sync_items WHERE note_id = '$2' AND remote_etag != '')
        + (SELECT COUNT(*) = 0 FROM changes WHERE note_id = '$2' AND synced = 0)")" = 2 ]
}
body_is() { sql_is "$1" "$3" "SELECT body FROM notes WHERE id = '$2' AND deleted = 0"; }
conflict_copy_of() { sql "$1" "SELECT id FROM notes WHERE conflict_of = '$2' AND deleted = 0"; }
# The note and exactly one conflict copy of it, one with each device's edit.
settled_conflict() { # device note-id
    local copies bodies
    copies=$(conflict_copy_of "$1" "$2" | wc -l)
    [ "$copies" -eq 1 ] || return 1
    bodies=$(sql "$1" "SELECT body FROM notes WHERE (id = '$2' OR conflict_of = '$2') AND deleted = 0 ORDER BY body")
    [ "$bodies" = "$(printf '%s\n' "$text_a" "$text_b" | sort)" ]
}
both_settled() {
    settled_conflict A "$note" && settled_conflict B "$note" &&
        [ "$(conflict_copy_of A "$note")" = "$(conflict_copy_of B "$note")" ] &&
        [ "$(sql A "SELECT body FROM notes WHERE id = '$note'")" = "$(sql B "SELECT body FROM notes WHERE id = '$note'")" ]
}
place_note() { # device note-id x y: moves the note's window and waits for the place to be stored
    local window
    window=$(window_of_note "$1" "$2")
    [ -n "$window" ] || return 1
    on "$1" xdotool windowmove "$window" "$3" "$4"
    wait_for 20 sql_is "$1" "$3 $4" "SELECT x || ' ' || y FROM note_geometry WHERE note_id = '$2'"
}
both_edits_stored() { body_is A "$note" "$text_a" && body_is B "$note" "$text_b"; }
no_clear_text() { ! grep -rqE 'oat milk|bread|eggs' "$target_files"; }
deleted_on() { sql_is "$1" 1 "SELECT deleted FROM notes WHERE id = '$2'"; }
tombstone_pushed() { sql_is "$1" deleted "SELECT synced_hash FROM sync_items WHERE note_id = '$2'"; }

# What the program shows while its keychain is refused: a question box titled "CorkWren".
no_keychain_question() {
    local w
    for w in $(on "$1" xdotool search --all --onlyvisible --pid "${app[$1]}" --name '^CorkWren$' 2>/dev/null); do
        [ "$w" = "${icon[$1]}" ] && continue
        [[ $(on "$1" xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null) == *UTILITY* ]] && continue
        return 1
    done
}

quit_and_wait() { # device -> the exit code of the program
    local dev=$1
    tray_menu "$dev" 1 || { echo "the tray menu did not open"; return 1; }
    wait_exit "${group[$dev]}" 60
    echo "device $dev ended with $code"
    [ "$code" = 0 ] && unset "group[$dev]"
    [ "$code" = 0 ]
}

# --- the target
sync_password="lantern orchard 42"
case "$kind" in
folder)
    target_folder="$work/shared folder"
    mkdir -p "$target_folder"
    target_files=$target_folder
    ;;
webdav | rclone)
    variable=CORKWREN_APACHE_ENV
    [ "$kind" = rclone ] && variable=CORKWREN_RCLONE_ENV
    env_file=${!variable:-}
    [ -r "$env_file" ] || { echo "$variable does not name the $kind fixture's file"; exit 1; }
    dav_url=$(sed -n 's/^url=//p' "$env_file")
    dav_user=$(sed -n 's/^user=//p' "$env_file")
    dav_password=$(sed -n 's/^password=//p' "$env_file")
    dav_data=$(sed -n 's/^data=//p' "$env_file")
    # The server is shared with other tests: this run works in a folder of its own.
    run="run-$(cat /proc/sys/kernel/random/uuid)"
    run_folder="$dav_data/$run"
    mkdir "$run_folder" || exit 1
    [ "$kind" = webdav ] && [ "$(id -u)" -eq 0 ] && chown www-data:www-data "$run_folder"
    target_url="$dav_url$run/"
    target_files=$run_folder
    ;;
*)
    echo "usage: sync-two-devices.sh <corkwren binary> folder|webdav|rclone [screenshot folder]"
    exit 2
    ;;
esac

need "display A with a window manager and a tray host" start_display A
need "display B with a window manager and a tray host" start_display B
need "device A starts with its first note and a tray icon" start_device A
need "device B starts with its first note and a tray icon" start_device B

# 1. A creates the encrypted target through the dialog; its first pass follows the connect.
need "device A connects through the sync dialog" connect_through_dialog A confirm
need "device A's first pass succeeds" wait_for 120 synced_once A
check "device A saved an encrypted $kind target" \
    sql_is A "${kind/rclone/webdav}|1" "SELECT kind || '|' || encrypted FROM sync_state"
check "the target says it is encrypted" grep -q '"enabled": true' "$target_files/CorkWren/info.json"

# 2. B joins with the same password (no confirmation: the target exists) and unlocks the same key.
need "device B joins through the sync dialog" connect_through_dialog B join
need "device B's first pass succeeds" wait_for 120 synced_once B
check "both devices use the target's one key" \
    [ "$(sql A "SELECT key_id FROM sync_state")" = "$(sql B "SELECT key_id FROM sync_state")" ]
saved=$(sql A "SELECT kind, location, username, encrypted, key_id FROM sync_state")
check "the settings open again from the tray and close with Escape" reopen_settings A
check "looking at the settings changed nothing" \
    sql_is A "$saved" "SELECT kind, location, username, encrypted, key_id FROM sync_state"
for dev in A B; do
    check "device $dev keeps its secrets in the keychain, not in a plain file" \
        test ! -e "${home[$dev]}/data/Ombrevale/CorkWren/sync-secrets.ini"
    check "device $dev asked nothing about the keychain" no_keychain_question "$dev"
done

# 3. A note typed on A reaches the target after A's debounce and opens as a window on B after B's pass.
note=$(sql A "SELECT id FROM notes")
text_a="Buy oat milk"
window_a=$(window_of_note A "$note")
need "device A's note has its window" test -n "$window_a"
need "typing into A's note" typed_into A "$window_a" "$text_a"
need "the typed note is stored on A" wait_for 30 body_is A "$note" "$text_a"
need "A's own timer writes the note to the target" wait_for 120 pushed A "$note"
need "after a pass on B the note is there" sync_until B 120 body_is B "$note" "$text_a"
check "the note opens as a window on B" wait_for 30 has_window B "$note"
check "B shows its own first note and the synced one" wait_for 30 note_count_is B 2
check "the target holds no note text in the clear" no_clear_text

# 4. The same note edited on both devices before either syncs: the note and one conflict copy on both.
window_b=$(window_of_note B "$note")
need "device B's window of the note is found" test -n "$window_b"
text_a="$text_a and bread"
text_b="Buy oat milk and eggs"
need "typing into A's note" typed_into A "$window_a" " and bread"
need "typing into B's window of the note" typed_into B "$window_b" " and eggs"
need "both edits are stored" wait_for 30 both_edits_stored
# A syncs at once by hand, long before B's own timer starts B's pass 10 s after B's edit. (Two passes
# that write one note in the very same instant are another matter: a server that checks If-Match first
# and stores the body afterwards can say yes to both.)
sync_now A
need "A writes its edit to the target" wait_for 120 pushed A "$note"
check "B's own timer keeps B's edit as a conflict copy" wait_for 120 settled_conflict B "$note"
need "after a pass on A both devices hold the note and one conflict copy, one with each edit" \
    sync_until A 180 both_settled
check "A's edit kept the note, B's is the copy" body_is B "$note" "$text_a"
copy=$(conflict_copy_of A "$note")
# A's first note is the synced one; B also shows its own first note, still empty and never synced.
declare -A windows_expected=([A]=2 [B]=3)
for dev in A B; do
    check "device $dev shows the conflict copy in a window" wait_for 30 has_window "$dev" "$copy"
    check "device $dev still shows the note" has_window "$dev" "$note"
    check "device $dev shows ${windows_expected[$dev]} notes" wait_for 30 note_count_is "$dev" "${windows_expected[$dev]}"
done
# Each device's user puts the two side by side: a note's place belongs to the device and is not synced.
first_b=$(sql B "SELECT id FROM notes WHERE id NOT IN ('$note', '$copy')")
check "A's note moves" place_note A "$note" 40 50
check "A's conflict copy moves" place_note A "$copy" 300 50
check "B's note moves" place_note B "$note" 40 50
check "B's conflict copy moves" place_note B "$copy" 300 50
check "B's own first note moves" place_note B "$first_b" 40 320
sleep 0.5
shoot "two-devices-$kind"

# 5. Deleting the conflict copy on B closes its window there at once, and on A after B's and A's passes.
window_copy=$(window_of_note B "$copy")
need "device B's window of the copy is found" test -n "$window_copy"
need "the copy's delete button is not covered" uncovered B "$window_copy" 218 13
on B xdotool mousemove --window "$window_copy" 218 13 click 1 # the header's "×"
check "the copy's window closes on B" wait_for 20 has_no_window B "$copy"
check "the copy is marked deleted on B" wait_for 20 deleted_on B "$copy"
need "B's own timer writes the deletion to the target" wait_for 120 tombstone_pushed B "$copy"
need "after a pass on A the copy is deleted there" sync_until A 120 deleted_on A "$copy"
check "the copy's window closes on A" wait_for 30 has_no_window A "$copy"
check "A shows the note alone" wait_for 30 note_count_is A 1
check "A still has the note" has_window A "$note"
check "the target still holds no note text in the clear" no_clear_text

# 6. Both quit from the tray menu.
for dev in A B; do check "device $dev quits with 0" quit_and_wait "$dev"; done
finish "all two-device cases passed ($kind)"
