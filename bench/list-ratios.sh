#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the list benchmark in build-bench/ and prints, at 1,000 and 10,000 notes, the time per keystroke
# of a search typed a character at a time (the store's search, and the list window with its layout and
# paint) against the same full-text query through the sqlite3 C API, and the list's opening at 10,000
# notes against the bare select of its rows. A frame at 60 Hz is 16.7 ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
"$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target bench_list >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/bench_list" --benchmark_repetitions="${REPETITIONS:-9}" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$out"
awk -F, -v keys=5 '
    /_median"?,/ { gsub(/"/, "", $1); sub(/_median$/, "", $1); t[$1] = $3; print $1 ": " $3 " " $5 " (median real time)" }
    END {
        for (n = 1000; n <= 10000; n *= 10) {
            printf "%5d notes: per keystroke: store %.2f ms, list window %.2f ms, floor %.2f ms\n", n,
                t["BM_StoreSearch/" n] / keys, t["BM_ListSearch/" n] / keys, t["BM_SearchFloor/" n] / keys
            printf "%5d notes: store search / sqlite3 query: %.2f, list window / sqlite3 query: %.2f\n", n,
                t["BM_StoreSearch/" n] / t["BM_SearchFloor/" n], t["BM_ListSearch/" n] / t["BM_SearchFloor/" n]
        }
        printf "10000 notes: opening the list %.1f ms, its select %.1f ms, ratio %.2f\n",
            t["BM_ListOpen/10000"], t["BM_OpenFloor/10000"], t["BM_ListOpen/10000"] / t["BM_OpenFloor/10000"]
    }' "$out"
