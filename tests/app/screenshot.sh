#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshot: a few notes in every colour, one of them a conflict copy, as the real
# program shows them under Xvfb with openbox. Not part of the test run.
# Usage: screenshot.sh <corkwren binary> <output.png>
set -uo pipefail
if [ -z "${CORKWREN_SCREENSHOT_INNER:-}" ]; then
    export CORKWREN_SCREENSHOT_INNER=1
    exec dbus-run-session -- "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")
output=$(readlink -f "$2")
home="$work/home"
db="$(data_folder "$home")/corkwren.sqlite"

managed_windows() { xprop -root _NET_CLIENT_LIST 2>/dev/null | tr ',' '\n' | grep -c 0x || true; }
managed_at_least() { [ "$(managed_windows)" -ge "$1" ]; }

need "a display with a window manager" start_desktop

# A first start makes the database; the notes are then put in as another device's sync would bring them.
start_app "$home" QT_QPA_PLATFORM=xcb
need "the first start shows its note" wait_for 60 managed_at_least 1
kill -9 "$app"
wait "$app" 2>/dev/null
rm -f "${db%/*}/corkwren.lock"
nl=$'\n'
note() { # id colour x y w h body [conflict of]
    local body=${7//\'/\'\'}
    echo "INSERT INTO notes (id, body, color, created_at, updated_at, conflict_of)
          VALUES ('$1', '$body', '$2', 1700000000000, 1700000000000, '${8:-}');
          INSERT INTO note_geometry (note_id, device_id, x, y, w, h)
          VALUES ('$1', (SELECT value FROM meta WHERE key = 'device_id'), $3, $4, $5, $6);"
}
need "the notes are put in" sqlite3 "$db" <<SQL
DELETE FROM note_geometry; DELETE FROM changes; DELETE FROM notes;
$(note 0190aaaa-0000-7000-8000-000000000001 yellow 40 40 240 220 "Shopping${nl}${nl}oat milk${nl}lemons${nl}rye bread${nl}coffee beans")
$(note 0190aaaa-0000-7000-8000-000000000002 green 310 60 260 180 "Call Ada about Thursday's rehearsal, and ask whether the hall has a piano.")
$(note 0190aaaa-0000-7000-8000-000000000003 blue 600 40 240 240 "Garden${nl}${nl}- sow the sweet peas${nl}- fix the gate latch${nl}- compost bin by the shed")
$(note 0190aaaa-0000-7000-8000-000000000004 pink 70 300 230 170 "Mum's birthday on the 14th: book the table for six.")
$(note 0190aaaa-0000-7000-8000-000000000005 purple 330 270 250 200 "Reading list${nl}${nl}The Dispossessed${nl}A Month in the Country")
$(note 0190aaaa-0000-7000-8000-000000000006 blue 620 290 240 220 "Garden${nl}${nl}- sow the sweet peas${nl}- paint the bench" 0190aaaa-0000-7000-8000-000000000003)
SQL
start_app "$home" QT_QPA_PLATFORM=xcb
need "all six notes show" wait_for 60 managed_at_least 6
# Let the windows paint before the picture is taken.
sleep 1.5
# The bare Xvfb root is black; a desktop-like grey reads better behind the notes.
import -window root -crop 900x520+0+0 +repage "$work/shot.png"
convert "$work/shot.png" -fill '#5d6d7e' -opaque '#000000' "$output"
finish "wrote $output"
