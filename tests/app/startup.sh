#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of the real binary as a whole: data folder creation, single instance, lock take-over, and the
# message box of a database that cannot be opened (the outcomes one by one are TestStartup's). A box is
# modal, so it is found on a private X display and answered with Return, as a user would.
# Usage: startup.sh <corkwren binary>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")

# Waits for the message box of the process $app and presses its OK button through the keyboard, again
# until the process ends: on a loaded machine the first key may come before the box has the focus.
answer_box() {
    local deadline=$(($(now_ms) + 60000)) window
    until gone "$app"; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        window=$(windows_of "$app" box | head -n1)
        if [ -n "$window" ]; then
            xdotool windowactivate --sync "$window" >/dev/null 2>&1
            xdotool key --clearmodifiers Return
        fi
        sleep 0.5
    done
}

# True when the process ends in time without ever showing a box.
ends_without_box() { # pid seconds
    local deadline=$(($(now_ms) + $2 * 1000))
    until gone "$1"; do
        [ -z "$(windows_of "$1" box)" ] || return 1
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

lock_pid_is() { [ "$(head -n1 "$1" 2>/dev/null)" = "$2" ]; }

# A display of our own, without access control so a second user can connect for the read-only case.
need "a display with a window manager" start_desktop

# 1. A first start creates the data folder with its parents and the full schema, and keeps running.
home="$work/first"
folder=$(data_folder "$home")
start_app "$home" QT_QPA_PLATFORM=xcb
first=$app
if wait_for 20 schema_ready "$folder/corkwren.sqlite" && ! gone "$first" \
    && lock_pid_is "$folder/corkwren.lock" "$first"; then
    pass "first start created $folder with the schema and holds the lock"
else
    fail "first start did not create the database and lock"
fi

# 2. A second start asks the first to show its notes and ends with 0, without a box of its own; the first
# instance's lock and database are left alone.
need "the first instance shows its note" wait_for 60 note_count_is "$first" 1
note=$(windows_of "$first" note)
xdotool windowminimize --sync "$note"
check "its note is minimised" wait_for 20 note_count_is "$first" 0
before=$(sha256sum "$folder/corkwren.lock" "$folder/corkwren.sqlite")
start_app "$home" QT_QPA_PLATFORM=xcb
second=$app
check "second start ends without showing a box" ends_without_box "$second" 30
check "second start ended with 0" exited_with 0 "$second" 5
check "the first instance shows its note again" wait_for 20 note_count_is "$first" 1
after=$(sha256sum "$folder/corkwren.lock" "$folder/corkwren.sqlite")
check "lock and database untouched" [ "$before" = "$after" ]
check "first instance still runs" kill -0 "$first"

# 3. After the first instance is killed without cleaning up, a new start takes the lock over.
kill -9 "$first"
wait "$first" 2>/dev/null
check "the killed instance's lock file is left to take over" test -f "$folder/corkwren.lock"
start_app "$home" QT_QPA_PLATFORM=xcb
third=$app
check "a start after SIGKILL took the stale lock over" wait_for 20 lock_pid_is "$folder/corkwren.lock" "$third"
check "and runs" wait_for 60 note_count_is "$third" 1
kill -9 "$third" 2>/dev/null

# 4. A database that is not a database: critical box, exit 1, lock removed, file left byte for byte.
home="$work/damaged"
folder=$(data_folder "$home")
mkdir -p "$folder"
head -c 16384 /dev/urandom >"$folder/corkwren.sqlite"
before=$(sha256sum "$folder/corkwren.sqlite")
start_app "$home" QT_QPA_PLATFORM=xcb
answer_box || fail "no critical box for a damaged database"
check "damaged database ended with 1" exited_with 1 "$app"
check "lock removed" test ! -e "$folder/corkwren.lock"
check "damaged file untouched" [ "$before" = "$(sha256sum "$folder/corkwren.sqlite")" ]

# 5. A read-only database. Root writes through file modes, so this case runs as an unprivileged user.
home="$work/readonly"
folder=$(data_folder "$home")
mkdir -p "$folder"
sqlite3 "$folder/corkwren.sqlite" "CREATE TABLE notes (id TEXT PRIMARY KEY); INSERT INTO notes VALUES ('kept');"
chmod 444 "$folder/corkwren.sqlite"
mkdir -p -m 700 "$home/run"
runner=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$home"
    chmod 755 "$work"
    runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
if "${runner[@]}" test -x "$binary"; then
    before=$(sha256sum "$folder/corkwren.sqlite")
    start_app "$home" QT_QPA_PLATFORM=xcb "${runner[@]}"
    answer_box || fail "no critical box for a read-only database"
    check "read-only database ended with 1" exited_with 1 "$app"
    check "lock removed" test ! -e "$folder/corkwren.lock"
    check "read-only file untouched" [ "$before" = "$(sha256sum "$folder/corkwren.sqlite")" ]
else
    echo "SKIP: the binary is not reachable for an unprivileged user here; read-only case not run"
fi

finish "all start-up cases passed"
