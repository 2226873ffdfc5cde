#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program on the Wayland platform under a headless compositor (weston), where Qt reports every
# window at (0, 0): the places stored for the notes stay as they were, while a size the window really has
# is still stored. Run inside dbus-run-session. Usage: wayland.sh <corkwren binary>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")
home="$work/home"
db="$(data_folder "$home")/corkwren.sqlite"

runtime="$work/wayland"
mkdir -m 700 "$runtime"
socket=corkwren-test
unset DISPLAY
XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    >>"$work/weston.log" 2>&1 &
pids+=($!)
need "weston runs headless" wait_for 30 test -S "$runtime/$socket"

start_wayland() {
    start_app "$home" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$runtime/$socket"
}
geometry_is() { sql_is "$1" "$db" "SELECT x || ' ' || y || ' ' || w || ' ' || h FROM note_geometry"; }

# 1. A first start makes the database and its first note, with a place the program chose itself.
start_wayland
need "the first start makes the database" wait_for 60 schema_ready "$db"
need "and its first note with a place" wait_for 60 sql_is 1 "$db" "SELECT COUNT(*) FROM note_geometry"
kill -TERM "$app"
check "the first run ends with 0" exited_with 0 "$app"

# 2. A note stored smaller than a window can be: the window grows to its minimum and stores that size,
# at the stored place.
sqlite3 "$db" "UPDATE note_geometry SET x = 400, y = 300, w = 100, h = 80"
start_wayland
check "the grown size is stored at the stored place" wait_for 60 geometry_is "400 300 140 100"
kill -TERM "$app"
check "the second run ends with 0" exited_with 0 "$app"
check "the place is still the stored one" geometry_is "400 300 140 100"

# 3. A Wayland desktop with an X server beside it (XWayland) and no platform chosen: the program runs on
# X, where it can place its windows.
need "an X display with a window manager" start_desktop
start_app "$home" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$runtime/$socket" QT_QPA_PLATFORM=
check "the note window opens on the X display" wait_for 60 note_count_is "$app" 1
check "at its stored place" wait_for 20 window_is_at "$app" "400 300"
kill -TERM "$app"
check "the X run ends with 0" exited_with 0 "$app"

finish "positions survive the Wayland platform"
