#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (60) on its kept corpus. New inputs that widen
# coverage go to a scratch folder; an input that crashes a target is kept beside its corpus in the source
# tree (crash-…), so that the test command replays it from then on. Exits non-zero when one crashed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(FuzzNoteFile FuzzSealedNoteFile FuzzTargetInfo FuzzExclusiveLock FuzzMultistatus
    FuzzEtag FuzzNoteRendering)
build=${FUZZ_BUILD:-$root/build-fuzz}

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ "$root/scripts/configure.sh" "$build" -DCORKWREN_FUZZ=ON -DCORKWREN_SANITIZE=ON \
    -DCORKWREN_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corkwren-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
for target in "${targets[@]}"; do
    corpus=$root/fuzz/corpus/$target
    mkdir -p "$scratch/$target"
    echo "== $target, $seconds s"
    if ! ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$corpus/crash-" -print_final_stats=1 "$scratch/$target" "$corpus" \
        >"$scratch/$target.log" 2>&1; then
        status=1
        echo "$target crashed; the input is kept in fuzz/corpus/$target:"
        grep -E 'ERROR|SUMMARY|artifact' "$scratch/$target.log" || tail -20 "$scratch/$target.log"
    fi
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+ +DONE' "$scratch/$target.log" || true
    echo "corpus: $(find "$scratch/$target" -type f | wc -l) new inputs (not kept)"
done
exit $status
