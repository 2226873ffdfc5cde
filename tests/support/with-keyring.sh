#!/bin/sh
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# with-keyring.sh COMMAND [ARGS...]
#
# Runs COMMAND inside a private D-Bus session that has its own gnome-keyring, unlocked, with a throwaway
# HOME and XDG_RUNTIME_DIR, so that a test never sees or changes the keyring of the person running it.
# The keyring daemon ends with the session bus; the throwaway folder is removed afterwards. COMMAND sees
# CORKWREN_PRIVATE_KEYRING=1, which tests check before they touch a keychain. Exits with COMMAND's status.
set -eu

if [ $# -eq 0 ]; then
    echo "usage: with-keyring.sh COMMAND [ARGS...]" >&2
    exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corkwren-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$scratch/home" "$scratch/runtime"

export HOME="$scratch/home"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export CORKWREN_PRIVATE_KEYRING=1
# Nothing may reach the desktop's own bus or pick a desktop's wallet instead of the keyring started here.
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION \
    KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_KEYRING_CONTROL

status=0
# --unlock reads the password of the new login keyring from stdin; the daemon leaves when the bus does.
dbus-run-session -- sh -c 'printf corkwren-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"' with-keyring "$@" || status=$?
exit "$status"
