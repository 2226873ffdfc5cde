#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up cost of the note program with many stored notes, on a private X display with openbox:
# time from process start until every note window is mapped, peak RSS, and CPU use while idle.
# Each figure is the median of RUNS starts (default 5) for each note count.
#
# Usage: bench/notes-startup.sh [note counts...]      (default: 100 500)
# Environment: RUNS (5), IDLE_SECONDS (30), BINARY (a corkwren binary; default: build it in build-bench/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${CORKWREN_BENCH_INNER:-}" ]; then
    if [ -z "${BINARY:-}" ]; then
        build="$root/build-bench"
        "$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
        cmake --build "$build" --target corkwren >/dev/null
        BINARY="$build/app/corkwren"
    fi
    export BINARY CORKWREN_BENCH_INNER=1
    exec dbus-run-session -- xvfb-run -a -n 150 -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi

counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100 500)
runs=${RUNS:-5}
idle=${IDLE_SECONDS:-30}
binary=$(readlink -f "$BINARY")
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do { kill -9 "$pid" && wait "$pid"; } 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
until xprop -root _NET_WORKAREA 2>/dev/null | grep -q =; do sleep 0.1; done

start_app() { # home
    mkdir -p -m 700 "$1/run"
    env HOME="$1" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache" \
        XDG_RUNTIME_DIR="$1/run" QT_QPA_PLATFORM=xcb "$binary" >>"$work/app.log" 2>&1 &
    app=$!
    pids+=("$app")
}
stop_app() {
    { kill -9 "$app" && wait "$app"; } 2>/dev/null || true
    # The next start is timed from zero windows.
    until [ "$(managed_windows)" -eq 0 ]; do sleep 0.05; done
}
# Windows the window manager has taken on and mapped. One property read: searching all windows with
# xdotool costs the X server so much at this scale that it slows down the program being measured.
managed_windows() { xprop -root _NET_CLIENT_LIST 2>/dev/null | tr ',' '\n' | grep -c 0x || true; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# A data folder with n notes in all five colours, spread over the screen, each with a few lines of text:
# a checklist with a ticked item, emphasis and a link, so that the dressing of the text is measured too.
seed() { # n folder
    local home="$work/seed-$1"
    start_app "$home"
    local db="$home/data/Ombrevale/CorkWren/corkwren.sqlite"
    until [ "$(managed_windows)" -ge 1 ] && [ -n "$(sqlite3 "$db" "SELECT value FROM meta WHERE key = 'device_id'" 2>/dev/null)" ]; do
        sleep 0.1
    done
    stop_app
    sqlite3 "$db" <<SQL >/dev/null
PRAGMA foreign_keys = ON;
DELETE FROM note_geometry; DELETE FROM changes; DELETE FROM notes;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1)
INSERT INTO notes (id, body, color, created_at, updated_at)
SELECT printf('0190aaaa-0000-7000-8000-%012d', i),
       printf('Note %d' || char(10) || '- [ ] Call the plumber about the kitchen tap.' || char(10) || '- [x] Bring the **blue** folder, see https://example.org/tap', i),
       CASE i % 5 WHEN 0 THEN 'yellow' WHEN 1 THEN 'green' WHEN 2 THEN 'blue' WHEN 3 THEN 'pink' ELSE 'purple' END,
       1700000000000 + i, 1700000000000 + i
FROM n;
INSERT INTO note_geometry (note_id, device_id, x, y, w, h)
SELECT id, (SELECT value FROM meta WHERE key = 'device_id'),
       (CAST(substr(id, 25) AS INTEGER) * 37) % 1040, (CAST(substr(id, 25) AS INTEGER) * 53) % 580, 240, 220
FROM notes;
SQL
    rm -f "$home/data/Ombrevale/CorkWren/corkwren.lock"
    mv "$home/data" "$2"
}

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }

echo "CorkWren start-up on Xvfb 1280x800 with openbox, median of $runs runs"
printf '%-7s %-24s %-14s %-22s\n' notes "all windows mapped (s)" "peak RSS (MB)" "idle CPU over ${idle} s (%)"
for n in "${counts[@]}"; do
    seed "$n" "$work/data-$n"
    : >"$work/mapped" >"$work/rss" >"$work/cpu"
    for run in $(seq "$runs"); do
        home="$work/run-$n-$run"
        mkdir -p "$home"
        cp -a "$work/data-$n" "$home/data"
        begin=$(date +%s.%N)
        start_app "$home"
        # Without a tray host there is no tray icon window, so every managed window is a note.
        until [ "$(managed_windows)" -ge "$n" ]; do sleep 0.02; done
        end=$(date +%s.%N)
        awk -v a="$begin" -v b="$end" 'BEGIN {print b - a}' >>"$work/mapped"
        # Let the deferred geometry saves of the first 400 ms pass before measuring idle time.
        sleep 2
        before=$(cpu_ticks)
        sleep "$idle"
        after=$(cpu_ticks)
        awk -v a="$before" -v b="$after" -v t="$ticks" -v s="$idle" 'BEGIN {print (b - a) * 100 / t / s}' >>"$work/cpu"
        awk '/VmHWM/ {print $2 / 1024}' "/proc/$app/status" >>"$work/rss"
        stop_app
        rm -rf "$home"
    done
    printf '%-7s %-24.3f %-14.1f %-22.2f\n' "$n" "$(median <"$work/mapped")" "$(median <"$work/rss")" \
        "$(median <"$work/cpu")"
done
