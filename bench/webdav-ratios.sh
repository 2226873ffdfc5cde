#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the WebDAV benchmark in build-bench/, starts a private Apache httpd with mod_dav for it (the
# tests' fixture scripts), and prints the pass times, their requests and the ratio to the curl floor at
# 100, 1,000 and 10,000 notes. SIZES=100,1000 chooses other sizes, REPETITIONS=5 more runs of each,
# QUIET_PASSES=9 more passes with nothing to do in each run, QUIET_ONLY=1 measures only those. The server
# checks passwords with a cheap hash (PASSWORD_HASH=sha1; bcrypt as in the tests), so that its hashing of
# every request does not hide the client's work in the floor and in the program alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
"$root/scripts/configure.sh" "$build" -DCORKWREN_BENCHMARKS=ON -DCORKWREN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target bench_webdav >/dev/null
state="$build/apache"
PASSWORD_HASH=${PASSWORD_HASH:-sha1} "$root/tests/support/apache/start.sh" "$state" >/dev/null
trap '"$root/tests/support/apache/stop.sh" "$state"' EXIT
CORKWREN_APACHE_ENV="$state/server.env" "$build/bench/bench_webdav"
