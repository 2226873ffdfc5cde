#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the folder benchmark in build-bench/ and prints the median of each case, the ratio of the
# folder backend's list() to a plain loop that reads and hashes the same files (goal <= 1.3), of list()
# with reused etags to a plain loop of readdir and fstatat, and the time of one password hash at the
# default parameters.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
"$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target bench_folder >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/bench_folder" --benchmark_repetitions="${REPETITIONS:-9}" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$out"
awk -F, '
    /_median"?,/ { gsub(/"/, "", $1); sub(/_median$/, "", $1); t[$1] = $3; print $1 ": " $3 " " $5 " (median real time)" }
    END {
        printf "list / plain read+hash, 1,000 files:  %.2f (goal <= 1.3)\n", t["BM_FolderList/1000/0"] / t["BM_PlainReadAndHash/1000"]
        printf "list / plain read+hash, 10,000 files: %.2f (goal <= 1.3)\n", t["BM_FolderList/10000/0"] / t["BM_PlainReadAndHash/10000"]
        printf "list with reused etags / plain readdir+stat, 1,000 files:  %.2f\n", t["BM_FolderList/1000/1"] / t["BM_PlainReaddirAndStat/1000"]
        printf "list with reused etags / plain readdir+stat, 10,000 files: %.2f\n", t["BM_FolderList/10000/1"] / t["BM_PlainReaddirAndStat/10000"]
        printf "deriveKey at ops 3, mem 256 MiB: %s ms\n", t["BM_DeriveKeyDefault/iterations:1"]
    }' "$out"
