#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's picture of the sync dialog with an error, as the real program shows it under Xvfb
# with openbox and trayer: an https address typed for the plain http port of the tests' WebDAV server.
# The same in German beside it, to look at. Not part of the test run.
# Usage: dialog-screenshots.sh <corkwren binary> <output folder>
set -uo pipefail
if [ -z "${CORKWREN_SCREENSHOT_INNER:-}" ]; then
    export CORKWREN_SCREENSHOT_INNER=1
    exec dbus-run-session -- "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
binary=$(readlink -f "$1")
output=$(readlink -f "$2")
apache="$here/../support/apache"
mkdir -p "$output"

on_exit() { "$apache/stop.sh" "$work/apache" >/dev/null 2>&1; }
on_failure() { import -window root "$output/failed.png" 2>/dev/null; }
need "the WebDAV server starts" "$apache/start.sh" "$work/apache"
dav_url=$(sed -n 's/^url=//p' "$work/apache/server.env")
dav_user=$(sed -n 's/^user=//p' "$work/apache/server.env")
dav_password=$(sed -n 's/^password=//p' "$work/apache/server.env")
# The slip the picture shows: https typed for a server that answers in plain http.
address="https://${dav_url#http://}notes/"

need "a display with a window manager and a tray host" start_desktop tray 1024x600x24
timeout 10 display -size 1024x600 -window root xc:'#5d6d7e' >/dev/null 2>&1 || true

dialog_of() { xdotool search --all --onlyvisible --pid "$app" --name "$1" 2>/dev/null | head -n1; }
# The window title in each language.
dialog_shows() { [ -n "$(dialog_of "$title")" ]; }
# The connect asks the https address's port in plain http whether it answers that way: once the server
# has logged that question, the answer is on its way to the dialog.
asked_in_plain_http() { [ "$(grep -c '"GET /dav/notes/ ' "$work/apache/access.log")" -ge "$1" ]; }

round=1
for language in en_GB de_DE; do
    title='^CorkWren sync$'
    [ "$language" = de_DE ] && title='^CorkWren-Synchronisierung$'
    : >"$work/app.log"
    home="$work/home-$language"
    start_app "$home" QT_QPA_PLATFORM=xcb LANG="$language.UTF-8" LANGUAGE="${language%_*}"
    need "the program shows its first note ($language)" wait_for 60 note_count_is "$app" 1
    icon=$(windows_of "$app" icon | head -n1)
    need "the tray icon shows" test -n "$icon"
    # From the bottom of the tray menu: "Quit CorkWren", then "Sync settings…".
    need "the sync settings open" choose_from_menu "$app" "$icon" 8 8 3 Up Up Return
    need "the dialog shows" wait_for 30 dialog_shows
    dialog=$(dialog_of "$title")
    xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
    need "the dialog has the keyboard" wait_for 10 has_focus "$dialog"
    # The kind list has the keyboard: WebDAV, then the address, user name and password.
    xdotool key Down Tab
    xdotool type --delay 10 "$address"
    xdotool key Tab
    xdotool type --delay 10 "$dav_user"
    xdotool key Tab
    xdotool type --delay 10 "$dav_password"
    xdotool key Return
    need "the connect fails" wait_for 60 asked_in_plain_http "$round"
    round=$((round + 1))
    sleep 1
    import -window "$dialog" -frame "$output/sync-dialog-error-${language%_*}.png"
    kill -TERM "$app"
    check "the program ends" exited_with 0 "$app" 30
done
finish "wrote sync-dialog-error-en.png and sync-dialog-error-de.png to $output"
