#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# start.sh STATE: starts a private Apache httpd with mod_dav on 127.0.0.1 and a free port, with Basic
# auth for a throw-away user, and writes STATE/server.env for the tests:
#   url=http://127.0.0.1:PORT/dav/   tls_url=https://127.0.0.1:TLS_PORT/dav/ (a certificate nobody trusts)
#   user=…   password=…   data=FOLDER   log=STATE/access.log
# The server runs in its own process group until stop.sh STATE ends it. Configuration, logs and the pid
# stay in STATE; the data, the lock database and the password file live in a private temporary folder,
# because when the tests run as root the server's workers run as www-data and need to reach them.
# PASSWORD_HASH=bcrypt (the default, as servers keep passwords), apr1 or sha1: Apache checks the password
# of every request, and bcrypt costs it over a millisecond each time (apr1 a tenth of that, sha1 next to nothing), which
# a benchmark's floor and the program would both pay: a benchmark takes a cheap one, so that the server's
# hashing does not hide the client's own work.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=${1:?usage: start.sh STATE}
apache=${APACHE2:-/usr/sbin/apache2}

"$here/stop.sh" "$state" # whatever an interrupted run left behind
mkdir -p "$state"
state=$(cd "$state" && pwd)
rm -rf "${state:?}/run" "$state/error.log" "$state/access.log" "$state/server.env"
mkdir -p "$state/run"

shared=$(mktemp -d "${TMPDIR:-/tmp}/corkwren-dav.XXXXXX")
echo "$shared" >"$state/shared"
mkdir -p "$shared/data" "$shared/lock" "$shared/empty" "$shared/site"
printf '<!DOCTYPE html>\n<html><head><title>Welcome</title></head><body><p>Welcome.</p></body></html>\n' >"$shared/site/index.html"
mkdir -p "$shared/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$shared/tls/key.pem" -out "$shared/tls/cert.pem" 2>/dev/null

user=corkwren
# Never starting with "-": the real-program test types it with xdotool, which would read an option.
password=p$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
# From standard input, so that the password never shows in a process list.
case "${PASSWORD_HASH:-bcrypt}" in
bcrypt) hash_option=-B ;;
apr1) hash_option=-m ;;
sha1) hash_option=-s ;;
*)
    echo "start.sh: PASSWORD_HASH must be bcrypt, apr1 or sha1" >&2
    exit 1
    ;;
esac
printf '%s' "$password" | htpasswd -i "$hash_option" -c "$shared/htpasswd" "$user" 2>/dev/null

run_as=""
if [ "$(id -u)" -eq 0 ]; then
    run_as=$'User www-data\nGroup www-data'
    chmod 711 "$shared"
    chown -R www-data:www-data "$shared/data" "$shared/lock"
    chgrp www-data "$shared/htpasswd"
    chmod 640 "$shared/htpasswd"
fi

template=$(<"$here/httpd.conf.in")
template=${template//@STATE@/$state}
template=${template//@SHARED@/$shared}
template=${template//@RUN_AS@/$run_as}

# The ports are guesses: a taken one makes httpd exit at once, and the next guess follows.
for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    tls_port=$((20000 + RANDOM % 40000))
    [ "$tls_port" -ne "$port" ] || continue
    conf=${template//@PORT@/$port}
    printf '%s\n' "${conf//@TLS_PORT@/$tls_port}" >"$state/httpd.conf"
    : >"$state/error.log"
    setsid "$apache" -f "$state/httpd.conf" -DFOREGROUND </dev/null >"$state/console.log" 2>&1 &
    pid=$!
    echo "$pid" >"$state/pid"
    for _ in $(seq 1 200); do
        if grep -q 'resuming normal operations' "$state/error.log" 2>/dev/null; then
            umask 077
            {
                echo "url=http://127.0.0.1:$port/dav/"
                echo "tls_url=https://127.0.0.1:$tls_port/dav/"
                echo "user=$user"
                echo "password=$password"
                echo "data=$shared/data"
                echo "log=$state/access.log"
            } >"$state/server.env"
            echo "Apache httpd $pid serves http://127.0.0.1:$port/dav/ (attempt $attempt)"
            exit 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$state/pid"
    if ! grep -q -e 'could not bind' -e 'Address already in use' "$state/error.log" "$state/console.log"; then
        echo "Apache httpd did not start:" >&2
        cat "$state/console.log" "$state/error.log" >&2
        exit 1
    fi
done
echo "Apache httpd found no free port" >&2
exit 1
