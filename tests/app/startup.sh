#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of the real binary: single instance, lock take-over, data folder creation and an unopenable
# database. The message boxes are modal, so each one is found on a private X display and answered with
# Return, as a user would. Usage: startup.sh <corkwren binary>
set -uo pipefail
binary=$(readlink -f "$1")
work=$(mktemp -d)
failures=0
pids=()

cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

# A display of our own, without access control so a second user can connect for the read-only case.
exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    display=$(head -n1 "$work/displayfd" 2>/dev/null)
    [ -n "$display" ] && break
    sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

# Runs the binary with its own HOME and data folder; leaves its pid in $app.
start_app() {
    local home=$1
    shift
    [ -d "$home/run" ] || mkdir -p -m 700 "$home/run"
    env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
        "$@" "$binary" >>"$work/app.log" 2>&1 &
    app=$!
    pids+=("$app")
}

# Waits for the message box titled "CorkWren" of the process $app and presses its OK button through the
# keyboard, again until the process ends: on a loaded machine the first key may come before the box has
# the focus.
answer_box() {
    local deadline=$(($(date +%s) + 60)) window
    while kill -0 "$app" 2>/dev/null; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        window=$(xdotool search --onlyvisible --pid "$app" --name '^CorkWren$' 2>/dev/null | head -n1)
        if [ -n "$window" ]; then
            xdotool windowactivate --sync "$window" >/dev/null 2>&1
            xdotool key --clearmodifiers Return
        fi
        sleep 0.5
    done
}

wait_exit() { # pid -> leaves its exit code in $code, or "running" after 20 s
    local pid=$1
    code=running
    for _ in $(seq 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            code=$?
            return
        fi
        sleep 0.1
    done
}

wait_for() { # seconds command...
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

schema_ready() {
    [ "$(sqlite3 "file:$1?mode=ro" "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN
        ('meta', 'notes', 'note_geometry', 'changes', 'sync_items', 'sync_state')" 2>/dev/null)" = 6 ]
}

lock_pid_is() { [ "$(head -n1 "$1" 2>/dev/null)" = "$2" ]; }

# 1. A first start creates the data folder with its parents and the full schema, and keeps running.
home="$work/first"
folder="$home/data/Ombrevale/CorkWren"
start_app "$home"
first=$app
if wait_for 20 schema_ready "$folder/corkwren.sqlite" && kill -0 "$first" 2>/dev/null \
    && lock_pid_is "$folder/corkwren.lock" "$first"; then
    pass "first start created $folder with the schema and holds the lock"
else
    fail "first start did not create the database and lock"
fi

# 2. A second start shows the information box, ends with 0 and leaves the first instance alone.
before=$(sha256sum "$folder/corkwren.lock" "$folder/corkwren.sqlite")
start_app "$home"
second=$app
answer_box || fail "no information box for the second start"
wait_exit "$second"
after=$(sha256sum "$folder/corkwren.lock" "$folder/corkwren.sqlite")
[ "$code" = 0 ] && pass "second start ended with 0" || fail "second start ended with $code"
[ "$before" = "$after" ] && pass "lock and database untouched" || fail "the second start changed the lock or database"
kill -0 "$first" 2>/dev/null && pass "first instance still runs" || fail "first instance is gone"

# 3. After the first instance is killed without cleaning up, a new start takes the lock over.
kill -9 "$first"
wait "$first" 2>/dev/null
[ -f "$folder/corkwren.lock" ] || fail "the killed instance's lock file vanished (nothing to take over)"
start_app "$home"
third=$app
if wait_for 20 lock_pid_is "$folder/corkwren.lock" "$third" && sleep 1 && kill -0 "$third" 2>/dev/null; then
    pass "a start after SIGKILL took the stale lock over and runs"
else
    fail "the stale lock was not taken over"
fi
kill -9 "$third" 2>/dev/null

# 4. A database that is not a database: critical box, exit 1, lock removed, file left byte for byte.
home="$work/damaged"
folder="$home/data/Ombrevale/CorkWren"
mkdir -p "$folder"
head -c 16384 /dev/urandom >"$folder/corkwren.sqlite"
before=$(sha256sum "$folder/corkwren.sqlite")
start_app "$home"
answer_box || fail "no critical box for a damaged database"
wait_exit "$app"
[ "$code" = 1 ] && pass "damaged database ended with 1" || fail "damaged database ended with $code"
[ ! -e "$folder/corkwren.lock" ] && pass "lock removed" || fail "lock left behind after a failed start"
[ "$before" = "$(sha256sum "$folder/corkwren.sqlite")" ] && pass "damaged file untouched" \
    || fail "the damaged database was changed"

# 5. A data folder that cannot be created (a file stands where a parent folder should be).
home="$work/blocked"
mkdir -p "$home"
echo "not a folder" >"$home/data"
start_app "$home"
answer_box || fail "no critical box for an unusable data folder"
wait_exit "$app"
[ "$code" = 1 ] && pass "unusable data folder ended with 1" || fail "unusable data folder ended with $code"

# 6. A read-only database. Root writes through file modes, so this case runs as an unprivileged user.
home="$work/readonly"
folder="$home/data/Ombrevale/CorkWren"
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
    start_app "$home" "${runner[@]}"
    answer_box || fail "no critical box for a read-only database"
    wait_exit "$app"
    [ "$code" = 1 ] && pass "read-only database ended with 1" || fail "read-only database ended with $code"
    [ ! -e "$folder/corkwren.lock" ] && pass "lock removed" || fail "lock left behind after a read-only start"
    [ "$before" = "$(sha256sum "$folder/corkwren.sqlite")" ] && pass "read-only file untouched" \
        || fail "the read-only database was changed"
else
    echo "SKIP: the binary is not reachable for an unprivileged user here; read-only case not run"
fi

if [ "$failures" -ne 0 ]; then
    echo "--- application output"
    cat "$work/app.log"
    exit 1
fi
echo "all start-up cases passed"
