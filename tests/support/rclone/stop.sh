#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# stop.sh STATE: stops the server that start.sh STATE started and removes its private folder. Its log
# stays in STATE for a look after the run. Does nothing when no server runs.
set -uo pipefail
state=${1:?usage: stop.sh STATE}

if [ -f "$state/pid" ]; then
    pid=$(<"$state/pid")
    # The server leads its own process group (setsid).
    if kill -TERM -- "-$pid" 2>/dev/null; then
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -KILL -- "-$pid" 2>/dev/null || true
    fi
    rm -f "$state/pid"
fi
if [ -f "$state/shared" ]; then
    shared=$(<"$state/shared")
    case "$shared" in
    */corkwren-rclone.*) rm -rf "$shared" ;;
    esac
    rm -f "$state/shared"
fi
rm -f "$state/server.env"
exit 0
