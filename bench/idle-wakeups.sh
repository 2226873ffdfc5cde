#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# How often the idle program wakes up, against its floor measured in the same run: the same number of
# plain Qt windows (bench_plain_windows), which wake only for what Qt itself does. Both run on Xvfb with
# openbox; after their windows are mapped and a settling pause, the voluntary context switches of all their
# threads (from /proc/PID/task/*/status) are counted over the idle period. A thread that sleeps and is
# woken counts one each time. Goal: the program at most one wake-up a minute above the floor.
#
# The pause is past the start's own aftermath: Qt flushes its pixmap cache once, about 30 s after a window
# with styled widgets (a note's header buttons) was last painted; a window with two tool buttons and
# nothing else does the same.
#
# Usage: bench/idle-wakeups.sh [notes]      (default 10)
# Environment: SECONDS_IDLE (60), SETTLE (40, seconds between the last window mapped and the count),
# RUNS (1; each run measures both), VERBOSE (1: the count of every thread), BUILD (a build folder with corkwren
# and the benchmarks; default: build-bench/, configured and built here), PROGRAM (another corkwren binary
# to measure, an older version's say; default: the build's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${CORKWREN_BENCH_INNER:-}" ]; then
    build=${BUILD:-$root/build-bench}
    if [ -z "${BUILD:-}" ]; then
        "$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF \
            -DCMAKE_BUILD_TYPE=Release
        cmake --build "$build" --target corkwren bench_startup bench_plain_windows >/dev/null
    fi
    export BUILD=$build CORKWREN_BENCH_INNER=1
    exec dbus-run-session -- xvfb-run -a -n 170 -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi

notes=${1:-10}
idle=${SECONDS_IDLE:-60}
runs=${RUNS:-1}
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do { kill -9 "$pid" && wait "$pid"; } 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
    XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"

# The data folder with n notes spread over the screen, as bench/startup-ratios.sh makes it.
folder="$XDG_DATA_HOME/Ombrevale/CorkWren"
mkdir -p "$folder"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_startup" "$folder" 1 >/dev/null 2>>"$work/seed.log"
sqlite3 "$folder/corkwren.sqlite" <<SQL >/dev/null
PRAGMA foreign_keys = ON;
DELETE FROM note_geometry; DELETE FROM changes; DELETE FROM notes;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $notes)
INSERT INTO notes (id, body, color, created_at, updated_at)
SELECT printf('0190aaaa-0000-7000-8000-%012d', i), printf('Note %d' || char(10) || 'Bring the blue folder.', i),
       CASE i % 5 WHEN 0 THEN 'yellow' WHEN 1 THEN 'green' WHEN 2 THEN 'blue' WHEN 3 THEN 'pink' ELSE 'purple' END,
       1700000000000 + i, 1700000000000 + i
FROM n;
INSERT INTO note_geometry (note_id, device_id, x, y, w, h)
SELECT id, (SELECT value FROM meta WHERE key = 'device_id'),
       (CAST(substr(id, 25) AS INTEGER) * 37) % 1040, (CAST(substr(id, 25) AS INTEGER) * 53) % 580, 240, 220
FROM notes;
SQL
cp -a "$folder" "$work/seed"

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
until xprop -root _NET_WORKAREA 2>/dev/null | grep -q =; do sleep 0.1; done

managed_windows() { xprop -root _NET_CLIENT_LIST 2>/dev/null | tr ',' '\n' | grep -c 0x || true; }
# "tid switches" for every thread of the process.
switches() { # pid
    local status
    for status in /proc/"$1"/task/*/status; do
        awk -v t="${status%/status}" '/^Name:/ {name = $2} /^voluntary_ctxt_switches/ {sub(".*/", "", t); print t, $2, name}' \
            "$status" 2>/dev/null
    done
}
# Wake-ups over the idle period: threads there at both ends count their difference, a thread that came
# meanwhile all of its own; one that ended took its count with it (idle, none does).
idle_wakeups() { # command...
    local app before after
    QT_QPA_PLATFORM=xcb "$@" >/dev/null 2>>"$work/run.log" &
    app=$!
    pids+=("$app")
    until [ "$(managed_windows)" -ge "$notes" ]; do
        kill -0 "$app" 2>/dev/null || { echo "$1 ended before its windows were mapped" >&2; exit 1; }
        sleep 0.05
    done
    # Past the first saves of the windows' places (400 ms) and whatever a start leaves to do.
    sleep "${SETTLE:-40}"
    before=$(switches "$app")
    sleep "$idle"
    after=$(switches "$app")
    # Which thread woke how often, for VERBOSE=1.
    awk -v program="${1##*/}" 'NR == FNR { b[$1] = $2; next }
        { printf "  %s thread %s (%s): %d\n", program, $1, $3, $2 - ($1 in b ? b[$1] : 0) }' \
        <(echo "$before") <(echo "$after") >>"$work/threads.log"
    { kill -9 "$app" && wait "$app"; } 2>/dev/null || true
    until [ "$(managed_windows)" -eq 0 ]; do sleep 0.05; done
    awk 'NR == FNR { b[$1] = $2; next } { total += $2 - ($1 in b ? b[$1] : 0) } END { print total }' \
        <(echo "$before") <(echo "$after")
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
: >"$work/program" >"$work/floor"
for run in $(seq "$runs"); do
    rm -rf "$folder" && cp -a "$work/seed" "$folder"
    idle_wakeups "${PROGRAM:-$BUILD/app/corkwren}" >>"$work/program"
    idle_wakeups "$BUILD/bench/bench_plain_windows" "$notes" >>"$work/floor"
done
program=$(median <"$work/program")
floor=$(median <"$work/floor")
echo "Idle wake-ups over $idle s (after ${SETTLE:-40} s) with $notes note windows on Xvfb with openbox, median of $runs runs"
echo "  program: $program (runs: $(tr '\n' ' ' <"$work/program"))"
echo "  floor:   $floor (runs: $(tr '\n' ' ' <"$work/floor"))"
[ -z "${VERBOSE:-}" ] || cat "$work/threads.log"
awk -v p="$program" -v f="$floor" -v s="$idle" 'BEGIN {
    ratio = f > 0 ? sprintf("%.2f", p / f) : "none (the floor did not wake at all)"
    printf "  ratio program/floor: %s\n  %.1f wake-ups a minute above the floor (goal <= 1)\n", ratio, (p - f) * 60 / s }'
