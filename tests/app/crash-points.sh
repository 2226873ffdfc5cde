#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Crash points: the real program, syncing with a folder target, is killed with SIGKILL at random moments
# while it starts, passes and takes typing. Between two runs a peer device edits notes on the target
# (appending to what the target holds, as a device that just synced would) and adds new ones, so that
# every start's pass has files to read, apply and write. After every kill the database passes
# PRAGMA integrity_check and the next start works; at the end two clean starts sync everything, and
# every text that was committed when a kill came (the device's notes, the peer's files) must still be the
# beginning of a live note's text, on the device and in the target's files.
#
# Usage: crash-points.sh <corkwren binary> [kills] [seed]   (kills: 3, seed: the time)
# Run inside dbus-run-session.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
binary=$(readlink -f "$1")
kills=${2:-3}
seed=${3:-$(date +%s)}
RANDOM=$seed
home="$work/home"
db="$(data_folder "$home")/corkwren.sqlite"
target="$work/target"
notes="$target/CorkWren/notes"
app=

# Read and write: after a kill the first connection recovers the write-ahead log, which a read-only one
# may not do. The test writes only to join the device to the target.
db() { sqlite3 -cmd '.timeout 5000' "$db" "$1" 2>/dev/null; }
db_is() { [ "$(db "$2")" = "$1" ]; }
kill_app() {
    kill -KILL "$app" 2>/dev/null
    wait "$app" 2>/dev/null
}
has_windows() { [ -n "$(windows_of "$app" note)" ]; }
# Clicks into the text of one of the note windows and types at its end.
type_somewhere() { # text
    local windows w
    mapfile -t windows < <(windows_of "$app" note)
    [ ${#windows[@]} -gt 0 ] || return 1
    w=${windows[$((RANDOM % ${#windows[@]}))]}
    # Notes overlap, and a click meant for one note's text can land on another's header, which starts a
    # move of that note: the window manager then takes the keys. Raised first, the note is the one
    # clicked, in its text.
    xdotool windowactivate --sync "$w" >/dev/null 2>&1
    xdotool mousemove --window "$w" 60 90 click 1
    sleep 0.2
    xdotool key ctrl+End
    xdotool type --delay 20 "$1"
}

# The peer: a device that writes plain note files, always on top of what the target holds.
peer_id=$(cat /proc/sys/kernel/random/uuid)
peer_rev=0
peer_write() { # id body
    local file="$notes/$1.json" created
    created=$(sed -n 's/^ *"createdAt": \([0-9.e+]*\),*$/\1/p' "$file" 2>/dev/null)
    peer_rev=$((peer_rev + 1))
    printf '{\n    "content": {\n        "body": "%s",\n        "color": "blue",\n        "conflictOf": ""\n    },\n    "createdAt": %s,\n    "deleted": false,\n    "deviceId": "%s",\n    "id": "%s",\n    "rev": %d,\n    "updatedAt": %s,\n    "v": 1\n}\n' \
        "$2" "${created:-$(now_ms)}" "$peer_id" "$1" "$peer_rev" "$(now_ms)" >"$file.peer.tmp"
    mv "$file.peer.tmp" "$file"
    echo "$2" >>"$work/committed"
}
file_body() { sed -n 's/^ *"body": "\(.*\)",$/\1/p' "$1"; }
file_deleted() { grep -q '"deleted": true' "$1"; }
peer_round() { # round
    local files f body i
    mapfile -t files < <(find "$notes" -maxdepth 1 -name '*.json' | sort)
    for i in 1 2 3 4 5 6; do
        [ ${#files[@]} -gt 0 ] || break
        f=${files[$((RANDOM % ${#files[@]}))]}
        file_deleted "$f" && continue
        body=$(file_body "$f")
        [ -n "$body" ] || continue
        peer_write "$(basename "$f" .json)" "$body p$1x$i"
    done
    for i in 1 2; do peer_write "$(cat /proc/sys/kernel/random/uuid)" "peer note p$1n$i"; done
}

committed_now() { db "SELECT body FROM notes WHERE deleted = 0 AND body != ''" >>"$work/committed"; }
integrity_ok() { db_is ok 'PRAGMA integrity_check'; }
synced_since() { db_is 1 "SELECT last_sync_at > $1 AND last_error = '' FROM sync_state"; }

# --- set-up: a plain folder target, the first start, and the device joined to the target
echo "seed $seed, $kills kills"
mkdir -p "$notes" "$target/CorkWren/locks" "$target/CorkWren/devices"
printf '{\n    "encryption": {\n        "enabled": false\n    },\n    "format": 1\n}\n' >"$target/CorkWren/info.json"
for i in $(seq 40); do peer_write "$(cat /proc/sys/kernel/random/uuid)" "peer note start $i"; done
need "a display with a window manager" start_desktop
start_app "$home"
wait_for 60 has_windows || { echo "the first start showed no note"; cat "$work/app.log"; exit 1; }
kill_app
db "INSERT OR REPLACE INTO sync_state (id, kind, location, username, encrypted, key_id, last_sync_at, last_error)
     VALUES (1, 'folder', '$target', '', 0, '', 0, '')" || { echo "could not join the target"; exit 1; }

# --- the crash points
for round in $(seq "$kills"); do
    peer_round "$round"
    start_app "$home"
    if ! wait_for 60 has_windows; then
        fail "start $round shows its notes"
        kill_app
        continue
    fi
    # Typing in bursts, each saved after the windows' pause, while the start's pass runs; the kill comes
    # at a random moment of it.
    deadline=$((RANDOM % 4000))
    started=$(now_ms)
    burst=0
    while [ $(($(now_ms) - started)) -lt "$deadline" ]; do
        burst=$((burst + 1))
        type_somewhere " k${round}b$burst" || true
        sleep 0.$((RANDOM % 9 + 1))
    done
    committed_now
    kill_app
    committed_now
    if integrity_ok; then pass "kill $round: the database is intact"; else fail "kill $round: integrity_check"; fi
done

# --- convergence: two clean starts, each left until its pass succeeded
for final in 1 2; do
    before=$(db "SELECT last_sync_at FROM sync_state")
    start_app "$home"
    wait_for 60 has_windows || fail "final start $final shows its notes"
    wait_for 120 synced_since "$before" || fail "final start $final synced"
    sleep 1
    kill_app
done
integrity_ok || fail "the database is intact at the end"

lost=0
live=$(db "SELECT body FROM notes WHERE deleted = 0")
files=$(for f in "$notes"/*.json; do file_deleted "$f" || file_body "$f"; done)
while IFS= read -r text; do
    [ -n "$text" ] || continue
    if ! awk -v t="$text" 'index($0, t) == 1 {found = 1} END {exit !found}' <<<"$live"; then
        lost=$((lost + 1))
        echo "lost on the device: \"$text\""
    elif ! awk -v t="$text" 'index($0, t) == 1 {found = 1} END {exit !found}' <<<"$files"; then
        lost=$((lost + 1))
        echo "lost on the target: \"$text\""
    fi
done < <(sort -u "$work/committed")
if [ "$lost" -eq 0 ]; then pass "no committed text is lost"; else fail "$lost committed texts are lost"; fi
# The device and the target agree on every note that has a file.
mismatch=0
for f in "$notes"/*.json; do
    id=$(basename "$f" .json)
    if file_deleted "$f"; then
        db_is 1 "SELECT deleted FROM notes WHERE id = '$id'" || mismatch=$((mismatch + 1))
    else
        db_is "$(file_body "$f")" "SELECT body FROM notes WHERE id = '$id' AND deleted = 0" ||
            mismatch=$((mismatch + 1))
    fi
done
if [ "$mismatch" -eq 0 ]; then pass "the device holds what the target holds"; else fail "$mismatch notes differ"; fi

finish "crash points: $kills kills, seed $seed, $(sort -u "$work/committed" | wc -l) committed texts ($(sort -u "$work/committed" | grep -c ' k[0-9]') with typing), none lost"
