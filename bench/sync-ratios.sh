#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the sync benchmark in build-bench/ and prints the median of each case and the ratios: at 100,
# 1,000 and 10,000 notes, the first pass of new notes to the floor of writing the same files through a
# temporary file each, a fresh device taking in every note to the floor of reading every file once, and
# a pass with nothing to do to the floor of readdir and fstatat over the same notes folder, each with how
# it grows from 100 notes; and a pass that writes an edit of each of 1,000 synced notes to the floor of
# replacing the same files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
"$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target bench_sync >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/bench_sync" --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$out"
awk -F, '
    /_median"?,/ { gsub(/"/, "", $1); sub(/\/iterations:[0-9]+/, "", $1); sub(/_median$/, "", $1);
                   t[$1] = $3; print $1 ": " $3 " " $5 " (median real time)" }
    END {
        for (n = 100; n <= 10000; n *= 10)
            printf "first pass / write floor, %d notes: %.2f%s (pass grew %.1fx, floor %.1fx from 100)\n", n,
                   t["BM_FirstPass/" n] / t["BM_WriteFilesFloor/" n], n == 1000 ? " (goal <= 1.5)" : "",
                   t["BM_FirstPass/" n] / t["BM_FirstPass/100"], t["BM_WriteFilesFloor/" n] / t["BM_WriteFilesFloor/100"]
        for (n = 100; n <= 10000; n *= 10)
            printf "fresh device / read floor, %d notes: %.1f (pass grew %.1fx, floor %.1fx from 100)\n", n,
                   t["BM_FreshDevice/" n] / t["BM_ReadFilesFloor/" n], t["BM_FreshDevice/" n] / t["BM_FreshDevice/100"],
                   t["BM_ReadFilesFloor/" n] / t["BM_ReadFilesFloor/100"]
        printf "edit pass / replace floor: %.2f\n", t["BM_EditPass1000"] / t["BM_ReplaceFilesFloor1000"]
        for (n = 100; n <= 10000; n *= 10)
            printf "quiet pass / readdir+stat floor, %d notes: %.1f (pass grew %.1fx, floor %.1fx from 100)\n", n,
                   t["BM_NoOpPass/" n] / t["BM_ListAndStatFloor/" n], t["BM_NoOpPass/" n] / t["BM_NoOpPass/100"],
                   t["BM_ListAndStatFloor/" n] / t["BM_ListAndStatFloor/100"]
    }
' "$out"
