#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the store benchmark in build-bench/ and prints the median of each case and the two ratios:
# setBody against the same edit through the sqlite3 C API, loadNotes against a bare select.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
"$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target bench_store >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/bench_store" --benchmark_repetitions="${REPETITIONS:-9}" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$out"
awk -F, '
    /_median"?,/ { gsub(/"/, "", $1); sub(/_median$/, "", $1); t[$1] = $3; print $1 ": " $3 " " $5 " (median real time)" }
    END {
        printf "setBody / sqlite3 edit:    %.2f (goal <= 1.5)\n", t["BM_StoreSetBody"] / t["BM_SqliteSetBody"]
        printf "loadNotes / sqlite3 select: %.2f (goal <= 2)\n", t["BM_StoreLoadNotes"] / t["BM_SqliteSelectNotes"]
    }' "$out"
