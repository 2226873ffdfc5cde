#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of the note program against its floor, measured in the same run: a minimal Qt program that
# opens as many plain frameless windows of a note's size, painting a flat colour (bench_plain_windows).
# The two are started in turn, RUNS times each (default 5); every figure is a median.
#
#   bench/startup-ratios.sh xcb N...        on Xvfb with openbox, until the window manager has mapped every
#                                           window (read from outside, in _NET_CLIENT_LIST)
#   bench/startup-ratios.sh offscreen N...  on the offscreen platform, until every window is exposed
#   bench/startup-ratios.sh pass N          offscreen, a folder target that N notes are synced to: start
#                                           until the end of the first pass (which has nothing to do)
#   bench/startup-ratios.sh                 all rows of the start-up goals: xcb 500, offscreen 10000,
#                                           xcb 100 500 2000 (scaling), pass 1000
#
# Times are from the launch of the process; "first" is the first window on screen. RSS is the peak
# resident set of the process when the last window appeared.
# Environment: RUNS (5), BUILD (the build folder; default: build-bench/, configured and built here).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${CORKWREN_BENCH_INNER:-}" ]; then
    build=${BUILD:-$root/build-bench}
    if [ -z "${BUILD:-}" ]; then
        "$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF \
            -DCMAKE_BUILD_TYPE=Release
        cmake --build "$build" --target bench_startup bench_plain_windows >/dev/null
    fi
    export BUILD=$build CORKWREN_BENCH_INNER=1
    if [ $# -eq 0 ]; then
        "$0" xcb 500
        "$0" offscreen 10000
        "$0" xcb 100 500 2000
        "$0" pass 1000
        exit
    fi
    exec dbus-run-session -- xvfb-run -a -n 160 -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi

mode=$1
shift
runs=${RUNS:-5}
program="$BUILD/bench/bench_startup"
floor="$BUILD/bench/bench_plain_windows"
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do { kill -9 "$pid" && wait "$pid"; } 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
now_ns() { date +%s%N; }
ms_since() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b - a) / 1e6}'; } # launch-ns stamp-ns

# A data folder with n notes in all five colours, spread over the screen, each with a few lines of text:
# a checklist with a ticked item, emphasis and a link, so that the dressing of the text is measured too.
seed() { # n folder
    mkdir -p "$2"
    QT_QPA_PLATFORM=offscreen "$program" "$2" 1 >/dev/null 2>>"$work/seed.log"
    sqlite3 "$2/corkwren.sqlite" <<SQL >/dev/null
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
}

# --- on Xvfb with openbox, watched from outside
managed_windows() { xprop -root _NET_CLIENT_LIST 2>/dev/null | tr ',' '\n' | grep -c 0x || true; }
xcb_run() { # n command... -> "first-ms all-ms rss-mb"
    local n=$1 begin first= end rss app
    shift
    begin=$(now_ns)
    QT_QPA_PLATFORM=xcb "$@" >/dev/null 2>>"$work/run.log" &
    app=$!
    pids+=("$app")
    while :; do
        local have
        have=$(managed_windows)
        [ -n "$first" ] || [ "$have" -lt 1 ] || first=$(now_ns)
        [ "$have" -lt "$n" ] || break
        if ! kill -0 "$app" 2>/dev/null; then
            echo "$1 ended before all its windows were mapped" >&2
            exit 1
        fi
        sleep 0.02
    done
    end=$(now_ns)
    rss=$(awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$app/status")
    { kill -9 "$app" && wait "$app"; } 2>/dev/null || true
    until [ "$(managed_windows)" -eq 0 ]; do sleep 0.05; done
    echo "$(ms_since "$begin" "$first") $(ms_since "$begin" "$end") $rss"
}

# --- offscreen, watched from inside (bench/StartupProbe.h)
offscreen_run() { # command... -> "first-ms all-ms rss-mb [pass-ms]"
    local begin out
    begin=$(now_ns)
    out=$(QT_QPA_PLATFORM=offscreen "$@" 2>>"$work/run.log")
    awk -v begin="$begin" '
        /^first-exposed-ns/ { first = ($2 - begin) / 1e6 }
        /^all-exposed-ns/   { all = ($2 - begin) / 1e6 }
        /^peak-rss-kb/      { rss = $2 / 1024 }
        /^first-pass-ns/    { pass = ($2 - begin) / 1e6 }
        END { printf "%.1f %.1f %.1f %s\n", first, all, rss, pass == "" ? "" : sprintf("%.1f", pass) }' <<<"$out"
}

column() { awk -v c="$1" '{print $c}' "$2" | median; } # column file
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

if [ "$mode" = xcb ]; then
    openbox >"$work/openbox.log" 2>&1 &
    pids+=($!)
    until xprop -root _NET_WORKAREA 2>/dev/null | grep -q =; do sleep 0.1; done
fi

case "$mode" in
xcb | offscreen)
    echo "Start-up on $mode, $runs runs each, medians (first window / all windows in ms, peak RSS in MB)"
    printf '%-7s %-26s %-26s %-12s %-10s\n' notes "program first/all/RSS" "floor first/all/RSS" "time ratio" "RSS ratio"
    for n in "$@"; do
        seed "$n" "$work/seed-$n"
        : >"$work/program" >"$work/floor"
        for run in $(seq "$runs"); do
            rm -rf "$work/data" && cp -a "$work/seed-$n" "$work/data"
            if [ "$mode" = xcb ]; then
                xcb_run "$n" "$program" "$work/data" "$n" >>"$work/program"
                xcb_run "$n" "$floor" "$n" >>"$work/floor"
            else
                offscreen_run "$program" "$work/data" "$n" >>"$work/program"
                offscreen_run "$floor" "$n" quit >>"$work/floor"
            fi
        done
        p_first=$(column 1 "$work/program") p_all=$(column 2 "$work/program") p_rss=$(column 3 "$work/program")
        f_first=$(column 1 "$work/floor") f_all=$(column 2 "$work/floor") f_rss=$(column 3 "$work/floor")
        printf '%-7s %-26s %-26s %-12s %-10s\n' "$n" "$p_first / $p_all / $p_rss" "$f_first / $f_all / $f_rss" \
            "$(ratio "$p_all" "$f_all")" "$(ratio "$p_rss" "$f_rss")"
    done
    echo "goals: time ratio <= 1.5, RSS ratio <= 1.2; offscreen: first window <= 1000 ms"
    ;;
pass)
    n=$1
    seed "$n" "$work/seed"
    mkdir -p "$work/target"
    QT_QPA_PLATFORM=offscreen "$program" "$work/seed" "$n" connect "$work/target" >/dev/null 2>>"$work/seed.log"
    : >"$work/program"
    for run in $(seq "$runs"); do
        rm -rf "$work/data" && cp -a "$work/seed" "$work/data"
        offscreen_run "$program" "$work/data" "$n" pass >>"$work/program"
    done
    echo "Start and first pass with nothing to do, $n notes on a folder target, offscreen, median of $runs runs"
    echo "all windows exposed: $(column 2 "$work/program") ms, first pass ended: $(column 4 "$work/program") ms (goal <= 1000 ms)"
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
