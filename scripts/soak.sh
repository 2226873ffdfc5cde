#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# soak.sh [options]: runs the seeded sync soak at length and prints its figures per target: devices x
# operations x seeds, edits lost, spurious conflict copies, rounds of passes until converged, writes of
# idle passes, note files removed behind the devices' backs and written by a peer, and the seeds that
# failed (each replays with the SyncSoak line printed under it).
#   --target folder|webdav|rclone|both|all   (both: folder and webdav)
#   --seeds FIRST:COUNT           (1:20)
#   --operations N                operations per device (2000)
#   --devices N                   (3)
#   --jobs N                      seeds run side by side (half the cores)
#   --sequential                  passes never overlap one another or the typing
#   --encrypted                   an encrypted target
#   --build DIR                   build folder (build-soak in the source tree)
# The WebDAV targets are a private Apache httpd (webdav) and rclone's serve webdav (rclone) on 127.0.0.1,
# started and stopped by this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=(folder webdav)
seeds=1:20
operations=2000
devices=3
jobs=$(($(nproc) / 2))
[ "$jobs" -ge 1 ] || jobs=1
extra=()
build=$root/build-soak
while [ $# -gt 0 ]; do
    case $1 in
    --target)
        case $2 in
        both) targets=(folder webdav) ;;
        all) targets=(folder webdav rclone) ;;
        *) targets=("$2") ;;
        esac
        shift 2
        ;;
    --seeds) seeds=$2; shift 2 ;;
    --operations) operations=$2; shift 2 ;;
    --devices) devices=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --sequential | --encrypted) extra+=("$1"); shift ;;
    --build) build=$2; shift 2 ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh" "$build" -DCORKWREN_WERROR=ON
cmake --build "$build" --target SyncSoak -j "$(nproc)"
soak=$build/tests/sync/SyncSoak

work=$(mktemp -d "${TMPDIR:-/tmp}/corkwren-soak.XXXXXX")
apache_state=$work/apache
rclone_state=$work/rclone
cleanup() {
    [ -f "$apache_state/server.env" ] && "$root/tests/support/apache/stop.sh" "$apache_state" >/dev/null 2>&1
    [ -f "$rclone_state/server.env" ] && "$root/tests/support/rclone/stop.sh" "$rclone_state" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

first=${seeds%%:*}
count=${seeds##*:}
status=0
for target in "${targets[@]}"; do
    if [ "$target" = webdav ]; then
        "$root/tests/support/apache/start.sh" "$apache_state" >/dev/null
        export CORKWREN_APACHE_ENV=$apache_state/server.env
    elif [ "$target" = rclone ]; then
        "$root/tests/support/rclone/start.sh" "$rclone_state" >/dev/null
        export CORKWREN_RCLONE_ENV=$rclone_state/server.env
    fi
    out=$work/$target
    mkdir -p "$out"
    start=$(date +%s)
    running=0
    for ((s = first; s < first + count; s++)); do
        "$soak" --target "$target" --seeds "$s:1" --operations "$operations" --devices "$devices" "${extra[@]}" \
            >"$out/$s.log" 2>&1 &
        running=$((running + 1))
        if [ "$running" -ge "$jobs" ]; then
            wait -n || true
            running=$((running - 1))
        fi
    done
    wait || true
    for ((s = first; s < first + count; s++)); do grep -v '^soak ' "$out/$s.log" || true; done
    # Every seed's own summary line, summed up.
    cat "$out"/*.log | awk -v target="$target" -v devices="$devices" -v ops="$operations" -v count="$count" \
        -v seconds=$(($(date +%s) - start)) -v mode="${extra[*]:-concurrent}" '
        /^seed [0-9]+: / {
            seen++
            if ($3 != "ok") { bad++; failed = failed " " substr($2, 1, length($2) - 1) }
            gsub(",", "")
            lost += $5; spurious += $7; idle += $12; passes += $15; removed += $18; peer += $21
            if ($9 > rounds) rounds = $9
        }
        END {
            printf "soak %s (%s): %d devices x %d operations x %d seeds: lost %d, spurious %d, rounds at most %d, " \
                "idle writes %d, failed passes %d, removed files %d, peer files %d, failed seeds %d%s, %d s\n",
                target, mode, devices, ops, count, lost, spurious, rounds, idle, passes, removed, peer,
                bad + (count - seen), (failed == "" ? "" : ":" failed), seconds
            exit (bad + count - seen) > 0
        }' || status=1
    if [ "$target" = webdav ]; then
        "$root/tests/support/apache/stop.sh" "$apache_state" >/dev/null
        rm -f "$apache_state/server.env"
    fi
done
exit $status
