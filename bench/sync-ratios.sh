#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the sync benchmark in build-bench/ and prints the median of each case and the ratio of the
# first pass of 1,000 new notes to the floor of writing the same files through a temporary file each, and
# of a pass that writes an edit of each of 1,000 synced notes to the floor of replacing the same files, and
# of a pass with nothing to do at 100, 1,000 and 10,000 notes to the floor of readdir and fstatat over the
# same notes folder, with how each grows from 100 notes.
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
        printf "first pass / floor: %.2f (goal <= 1.5)\n", t["BM_FirstPass1000"] / t["BM_WriteFilesFloor1000"]
        printf "edit pass / replace floor: %.2f\n", t["BM_EditPass1000"] / t["BM_ReplaceFilesFloor1000"]
        for (n = 100; n <= 10000; n *= 10)
            printf "quiet pass / readdir+stat floor, %d notes: %.1f (pass grew %.1fx, floor %.1fx from 100)\n", n,
                   t["BM_NoOpPass/" n] / t["BM_ListAndStatFloor/" n], t["BM_NoOpPass/" n] / t["BM_NoOpPass/100"],
                   t["BM_ListAndStatFloor/" n] / t["BM_ListAndStatFloor/100"]
    }
' "$out"
