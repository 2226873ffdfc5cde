#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# start.sh STATE: starts rclone's WebDAV server on 127.0.0.1 and a port the system picks, over a private
# folder, with Basic auth for a throw-away user, and writes STATE/server.env for the tests in the form
# the Apache fixture uses:
#   url=http://127.0.0.1:PORT/dav/   user=…   password=…   data=FOLDER   log=
# It is the test peer for a server that ignores If-Match and If-None-Match but enforces its write locks.
# The server runs in its own process group until stop.sh STATE ends it.
set -euo pipefail
trap 'echo "rclone/start.sh: line $LINENO failed" >&2' ERR
here=$(cd "$(dirname "$0")" && pwd)
state=${1:?usage: start.sh STATE}
rclone=${RCLONE:-rclone}

"$here/stop.sh" "$state" # whatever an interrupted run left behind
mkdir -p "$state"
state=$(cd "$state" && pwd)
rm -f "$state/server.log" "$state/server.env"

shared=$(mktemp -d "${TMPDIR:-/tmp}/corkwren-rclone.XXXXXX")
echo "$shared" >"$state/shared"
mkdir -p "$shared/data"
# An empty configuration of its own: nothing of the user's rclone setup takes part.
: >"$shared/rclone.conf"

user=corkwren
password=p$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
# From standard input, so that the password never shows in a process list.
printf '%s' "$password" | htpasswd -i -B -c "$shared/htpasswd" "$user" 2>/dev/null

# Files that the tests write behind the server's back must show at once: no directory cache.
setsid "$rclone" serve webdav "$shared/data" --config "$shared/rclone.conf" --addr 127.0.0.1:0 --baseurl /dav \
    --htpasswd "$shared/htpasswd" --dir-cache-time 0s </dev/null >"$state/server.log" 2>&1 &
pid=$!
echo "$pid" >"$state/pid"
for _ in $(seq 1 200); do
    port=$(sed -n 's#.*WebDav Server started on http://127\.0\.0\.1:\([0-9]*\)/dav/.*#\1#p' "$state/server.log")
    if [ -n "$port" ]; then
        umask 077
        {
            echo "url=http://127.0.0.1:$port/dav/"
            echo "user=$user"
            echo "password=$password"
            echo "data=$shared/data"
            echo "log="
        } >"$state/server.env"
        echo "rclone $pid serves http://127.0.0.1:$port/dav/"
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
echo "rclone's WebDAV server did not start:" >&2
cat "$state/server.log" >&2
"$here/stop.sh" "$state"
exit 1
