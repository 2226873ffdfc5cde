#!/bin/sh
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# with-private-bus.sh COMMAND [ARGS...]
#
# Runs COMMAND on a session bus of its own that starts no service on demand, so that a test's fakes are
# the only services there and nothing reaches the desktop's own bus. COMMAND sees CORKWREN_PRIVATE_BUS=1.
set -eu
if [ $# -eq 0 ]; then
    echo "usage: with-private-bus.sh COMMAND [ARGS...]" >&2
    exit 2
fi
unset DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session --config-file="$(dirname "$0")/private-bus.conf" -- env CORKWREN_PRIVATE_BUS=1 "$@"
