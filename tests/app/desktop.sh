#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program as a desktop citizen: the command line answered or refused without a display, the
# database or the lock; the last typing kept when the session ends the program with SIGTERM or SIGINT; with no tray host,
# the tray's entries on a note's header.
# Run inside dbus-run-session. Usage: desktop.sh <corkwren binary>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")

# 1. --help, --version and a command line the program does not understand are answered with no display at
# all, and leave no data folder; Qt's and a session manager's options start the program (below, in 3).
home="$work/cli"
answers() { # expected-code expected-text stream arguments...
    local code=$1 expected=$2 stream=$3 status=0
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
        "$binary" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
    cat "$work/err.txt" >>"$work/cli.log"
    echo "exit code: $status"
    [ "$status" -eq "$code" ] && grep -q -- "$expected" "$work/$stream.txt"
}
version=$(sed -n '1s/^corkwren (\([0-9.]*\)).*/\1/p' "$(dirname "$0")/../../debian/changelog")
check "--version answers" answers 0 "^CorkWren $version\$" out --version
check "--version names the licence" answers 0 "^Licence: GNU General Public License, version 3 or later" out --version
check "--help answers" answers 0 "--version" out --help
check "--help-all adds Qt's options" answers 0 "^  -session <id> " out --help-all
check "an unknown option is refused with 2" answers 2 "^corkwren: Unknown option 'bogus'" err --bogus
check "and the usage on standard error" answers 2 "^Usage: .*corkwren \[options\]" err --bogus
check "an unexpected argument is refused with 2" answers 2 "Unexpected argument 'notes.txt'" err notes.txt
check "nothing opened a database or took a lock" test ! -e "$home/data"

need "a display with a window manager" start_desktop

# 2. Typing and, at once, the end of the session: what was typed is in the database. "busy": the last keys
# reach the program while it is stopped (as if busy), and the signal comes before it has handled them.
stored_is() { # expected database query: says what the database has instead
    sql_is "$@" && return 0
    echo "stored instead: [$(sql "$2" "$3")]"
    return 1
}
for run in TERM INT TERM:busy; do
    signal=${run%%:*}
    what="SIG$signal"
    [ "$run" = "$signal" ] || what="SIG$signal to a busy program"
    home="$work/signal-${run/:/-}"
    db="$(data_folder "$home")/corkwren.sqlite"
    start_app "$home" QT_QPA_PLATFORM=xcb
    need "the program shows its first note" wait_for 60 note_count_is "$app" 1
    note=$(windows_of "$app" note)
    need "the note takes the keyboard" click_into "$note" 120 120
    if [ "$run" = "$signal" ]; then
        xdotool type --delay 10 "Last words before SIG$signal"
        kill -"$signal" "$app"
    else
        xdotool type --delay 10 "Last words "
        kill -STOP "$app"
        xdotool type --delay 10 "before SIG$signal"
        # Time for the X server to hand the keys on to the stopped program.
        sleep 1
        kill -"$signal" "$app"
        kill -CONT "$app"
    fi
    check "$what ends the program with 0" exited_with 0 "$app" 30
    check "the text typed just before $what is stored" \
        stored_is "Last words before SIG$signal" "$db" "SELECT body FROM notes"
    check "the lock is released after $what" test ! -e "$(data_folder "$home")/corkwren.lock"
done

# 3. No tray host: the menu on a note's header creates a note, opens the sync settings and quits. Started
# as a session manager restarts it, with Qt's options in both spellings.
home="$work/no-tray"
start_app "$home" QT_QPA_PLATFORM=xcb -- -session 10d2c3f4a5_1234 -name corkwren --style Fusion
need "the program shows its first note" wait_for 60 note_count_is "$app" 1
check "it finds no tray" wait_for 20 grep -q "CorkWren: no system tray available" "$work/app.log"
note=$(windows_of "$app" note)
header_menu() { choose_from_menu "$app" "$note" 60 13 3 "$@"; } # a right click on the header's free part
# The note's own entries (colour, keep on top, delete) come first, then the tray menu's.
check "New note from the header's menu" header_menu Down Down Down Down Return
check "makes a second note" wait_for 20 note_count_is "$app" 2
sync_dialog_count_is() {
    [ "$(xdotool search --all --onlyvisible --pid "$app" --name '^CorkWren sync$' 2>/dev/null | wc -l)" -eq "$1" ]
}
check "Sync settings… from the header's menu" header_menu Up Up Return
check "opens the sync settings" wait_for 20 sync_dialog_count_is 1
dialog=$(xdotool search --all --onlyvisible --pid "$app" --name '^CorkWren sync$' | head -n1)
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
wait_for 10 has_focus "$dialog" && xdotool key Escape
check "the settings close" wait_for 20 sync_dialog_count_is 0
check "Quit CorkWren from the header's menu" header_menu Up Return
check "ends the program with 0" exited_with 0 "$app"
check "and keeps both notes" sql_is 2 "$(data_folder "$home")/corkwren.sqlite" "SELECT COUNT(*) FROM notes WHERE deleted = 0"

finish "all desktop cases passed"
