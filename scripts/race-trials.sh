#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# race-trials.sh [trials] [build-dir]: the long form of TestConcurrentPush. Two devices push different
# edits of one note at the same moment through a private Apache httpd, 200 times (or as many as asked),
# once under the write lock and once reading each write back only (writes cross now and then, which
# shows that the trial catches the race). Prints each row's count of trials, crossed writes and lost
# edits, and fails when an edit is lost in either row.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trials=${1:-200}
build=${2:-$root/build-race}
"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh" "$build" -DCORKWREN_WERROR=ON
cmake --build "$build" --target TestConcurrentPush -j "$(nproc)"
log=$(mktemp "${TMPDIR:-/tmp}/corkwren-race.XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
CORKWREN_RACE_TRIALS=$trials ctest --test-dir "$build" -R '^TestConcurrentPush$' --verbose >"$log" 2>&1 || status=$?
grep -E 'trials, [0-9]+ crossed writes, [0-9]+ edits lost|^[0-9]+: (PASS|FAIL|XFAIL|XPASS)|Totals:' "$log" | sed 's/^[0-9]*: //'
[ "$status" -eq 0 ] || tail -n 40 "$log"
exit "$status"
