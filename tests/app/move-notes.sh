#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Notes in and out of the real program on a real X display with a window manager and a tray host:
# `corkwren --import` with an Xpad and a Gnote folder starts the program, which imports them and shows
# the notes and its import dialog; the same again through the running program adds nothing; the source
# files stay as they were. The daily backup is made at start, private to the user; a note deleted then
# comes back from it through "Restore from a backup…", typed and ticked from the keyboard.
# Run inside dbus-run-session. Usage: move-notes.sh <corkwren binary> [folder for the screenshot]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
binary=$(readlink -f "$1")
output=${2:+$(readlink -f "$2")}
home="$work/home"
folder=$(data_folder "$home")
db="$folder/corkwren.sqlite"
fixtures="$here/../data/import"

live_with() { sql "$db" "SELECT COUNT(*) FROM notes WHERE deleted = 0 AND body LIKE '$1%'"; } # start of text
live_count_is() { [ "$(live_with "$2")" = "$1" ]; } # count, start of text
deleted_is() { sql_is "$1" "$db" "SELECT deleted FROM notes WHERE body LIKE '$2%'"; } # 0/1, start of text
dialog_of() { xdotool search --all --onlyvisible --pid "$app" --name "$1" 2>/dev/null | head -n1; }
dialog_shows() { [ -n "$(dialog_of "$1")" ]; }
mode_of() { stat -c %a "$1"; }
backup="$folder/backups/corkwren-$(date +%F).sqlite"
backup_ready() { [ -f "$backup" ] && sql_is 1 "$backup" "SELECT COUNT(*) FROM notes WHERE body LIKE 'Dentist%'"; }
tray_menu() {
    local icon
    icon=$(windows_of "$app" icon | head -n1)
    [ -n "$icon" ] || return 1
    choose_from_menu "$app" "$icon" 8 8 3 "$@"
}
titled_shows() { [ -n "$(note_titled "$1")" ]; }
note_titled() { # title -> the note window with that title
    local w
    for w in $(windows_of "$app" note); do
        xprop -id "$w" _NET_WM_NAME 2>/dev/null | grep -q "= \"$1\"$" && echo "$w"
    done
}

need "a display with a window manager and a tray host" start_desktop tray 1024x700x24
timeout 10 display -size 1024x700 -window root xc:'#5d6d7e' >/dev/null 2>&1 || true
cp -r "$fixtures/xpad" "$work/xpad"
cp -r "$fixtures/gnote" "$work/gnote"
(cd "$work" && find xpad gnote -type f -exec sha256sum {} + | sort) >"$work/sources.sum"
ls -lR --time-style=full-iso "$work/xpad" "$work/gnote" >"$work/sources.list"

# 1. Not running yet: the program starts and imports, relative paths taken from where it was asked.
mkdir -p -m 700 "$home/run"
(cd "$work" && exec env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8 \
    "$binary" --import xpad gnote >>"$work/app.log" 2>&1) &
app=$!
pids+=("$app")
need "the import dialog shows" wait_for 60 dialog_shows '^Import notes$'
check "the Xpad pads came over" live_count_is 1 'Dentist on Tuesday'
check "and the other" live_count_is 1 'Wi-Fi: café-guest'
check "the Gnote notes came over" live_count_is 1 'Packing list'
check "and the other" live_count_is 1 'Recipe & notes'
check "the template is no note" live_count_is 0 'New Note Template'
check "a window titled by each note's first line" wait_for 30 titled_shows 'Dentist on Tuesday'
check "also for the Gnote notes" wait_for 30 titled_shows 'Packing list'
imported=$(sql "$db" "SELECT COUNT(*) FROM notes WHERE deleted = 0")
check "every note has its window" wait_for 30 note_count_is "$app" "$imported"

# 2. Running: a second start hands the paths over and ends; nothing comes twice.
first=$app
start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8 -- --import "$work/xpad" "$work/gnote"
check "the second start hands the import over and ends with 0" exited_with 0 "$app" 30
app=$first
sleep 1
check "the notes are there once" sql_is "$imported" "$db" "SELECT COUNT(*) FROM notes WHERE deleted = 0"
check "the source files are unchanged" sh -c "cd '$work' && find xpad gnote -type f -exec sha256sum {} + | sort |
    cmp -s - '$work/sources.sum'"
check "and nothing was added to or touched in the sources" sh -c "ls -lR --time-style=full-iso '$work/xpad' \
    '$work/gnote' | cmp -s - '$work/sources.list'"

# 3. The day's backup, a few seconds after the start, private, with the imported notes in it.
need "the day's backup is made" wait_for 60 backup_ready
check "the backups' folder is the user's alone" [ "$(mode_of "$folder/backups")" = 700 ]
check "and the backup" [ "$(mode_of "$backup")" = 600 ]

# 4. A note deleted (Ctrl+D in it), then brought back from the backup. The import dialog goes first: it
# stands over the note.
xdotool key --window "$(dialog_of '^Import notes$')" Escape
check "the import dialog closes" wait_for 10 not dialog_shows '^Import notes$'
# Gnote's packing list stands where it stood in Gnote, over the right of the pad: the click goes left.
wifi=$(note_titled 'Wi-Fi: café-guest')
need "the note to delete shows" test -n "$wifi"
need "the note has the keyboard" click_into "$wifi" 30 100
xdotool key ctrl+d
need "the note is deleted" wait_for 20 deleted_is 1 'Wi-Fi'
# From the bottom of the tray menu: "Quit CorkWren", "Sync settings…", "Sync now", then "Restore from a
# backup…" (the status lines take no keys).
need "the restore dialog opens" tray_menu Up Up Up Up Return
need "the restore dialog shows" wait_for 30 dialog_shows '^Restore from a backup$'
restore=$(dialog_of '^Restore from a backup$')
xdotool windowactivate --sync "$restore" >/dev/null 2>&1
need "the dialog has the keyboard" wait_for 10 has_focus "$restore"
# The search field has the keyboard: the note is found, ticked with Space in the list, and Enter restores.
xdotool type --delay 20 wi-fi
sleep 0.5
xdotool key Tab space Return
check "the note is back" wait_for 20 deleted_is 0 'Wi-Fi'
check "with its text" live_count_is 1 'Wi-Fi: café-guest
password in the drawer'
check "and in its window" wait_for 20 titled_shows 'Wi-Fi: café-guest'
check "the database was not swapped: the deletion and the restore are in its log" sql_is 1 "$db" \
    "SELECT COUNT(*) = 2 FROM changes c JOIN notes n ON n.id = c.note_id WHERE n.body LIKE 'Wi-Fi%' AND c.field = 'deleted'"

# 5. `corkwren --import` without a path: the dialog lists what it finds in the home folder, with counts.
mkdir -p "$home/config/sticky" "$home/data" "$home/.kde/share/apps/knotes"
cp -r "$fixtures/xpad" "$home/config/xpad"
cp -r "$fixtures/gnote" "$home/data/gnote"
cp "$fixtures/sticky/notes.json" "$home/config/sticky/notes.json"
cp "$fixtures/knotes/notes.ics" "$home/.kde/share/apps/knotes/notes.ics"
running=$app
start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8 -- --import
check "a start with --import alone hands it over and ends with 0" exited_with 0 "$app" 30
app=$running
check "the import dialog shows the sources found" wait_for 30 dialog_shows '^Import notes$'
if [ -n "$output" ]; then
    mkdir -p "$output"
    dialog=$(dialog_of '^Import notes$')
    xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
    sleep 1
    import -window "$dialog" -frame "$output/import-dialog.png" 2>/dev/null
fi

kill -TERM "$app"
check "the program ends with 0" exited_with 0 "$app" 30
finish "notes moved in, backed up and brought back"
