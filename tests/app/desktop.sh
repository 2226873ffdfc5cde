#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program as a desktop citizen: the command line answered without a display, the database or the
# lock; the last typing kept when the session ends the program with SIGTERM or SIGINT.
# Run inside dbus-run-session. Usage: desktop.sh <corkwren binary>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")

# 1. --help and --version answer on standard output with no display at all, and leave no data folder.
home="$work/cli"
answers() { # expected-text arguments...
    local expected=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
        "$binary" "$@" >"$work/out.txt" 2>>"$work/cli.log" || return 1
    grep -q -- "$expected" "$work/out.txt"
}
check "--version answers" answers "^CorkWren $(sed -n 's/^project(CorkWren VERSION \([0-9.]*\).*/\1/p' \
    "$(dirname "$0")/../../CMakeLists.txt")\$" --version
check "--help answers" answers "--version" --help
check "neither opened a database nor took a lock" test ! -e "$home/data"

need "a display with a window manager" start_desktop

# 2. Typing and, at once, the end of the session: what was typed is in the database.
for signal in TERM INT; do
    home="$work/signal-$signal"
    db="$(data_folder "$home")/corkwren.sqlite"
    start_app "$home" QT_QPA_PLATFORM=xcb
    need "the program shows its first note" wait_for 60 note_count_is "$app" 1
    note=$(windows_of "$app" note)
    need "the note takes the keyboard" click_into "$note" 120 120
    xdotool type --delay 10 "Last words before SIG$signal"
    kill -"$signal" "$app"
    check "SIG$signal ends the program with 0" exited_with 0 "$app" 30
    check "the text typed just before SIG$signal is stored" \
        sql_is "Last words before SIG$signal" "$db" "SELECT body FROM notes"
    check "the lock is released after SIG$signal" test ! -e "$(data_folder "$home")/corkwren.lock"
done

finish "all desktop cases passed"
