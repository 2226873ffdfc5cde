#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the listing benchmark in build-bench/ and prints the memory that a WebDAV listing of 200,000
# entries takes, served by a child process as fast as the backend reads it. ENTRIES=… for another size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
"$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target bench_listing_memory >/dev/null
"$build/bench/bench_listing_memory"
