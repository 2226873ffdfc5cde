#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the backup benchmark in build-bench/ and runs it: the daily backup of 10,000 notes against the
# sqlite3 C API's backup of the same database, and the UI thread's longest wait while it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
"$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target bench_backup >/dev/null
"$build/bench/bench_backup"
