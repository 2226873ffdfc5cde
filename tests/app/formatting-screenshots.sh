#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's pictures of a checklist note and of a note with formatting and links, as the real
# program shows them under Xvfb with openbox. Not part of the test run. The texts are written into the
# database between two runs, as typing or a sync would have put them there; a box is then ticked with a
# click. Usage: formatting-screenshots.sh <corkwren binary> <output folder>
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
mkdir -p "$output"

need "a display with a window manager" start_desktop "" 1024x600x24
timeout 10 display -size 1024x600 -window root xc:'#5d6d7e' >/dev/null 2>&1 || true

start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8
need "the program shows its first note" wait_for 60 note_count_is "$app" 1
kill -TERM "$app"
need "the program ends" exited_with 0 "$app" 30

checklist=$'Packing for Lisbon\n- [x] passport\n- [x] charger and the adapter for the plugs there\n- [ ] sun cream\n- [ ] book for the train\n  - [ ] the one Ada lent me\n- [ ] '
formatting=$'**Call Ada** about the *flat* on Friday\n~~Tuesday~~ is no good\n- keys from the agency\n- deposit: see https://example.org/flat or write to ada@example.org\n* meter readings'
quote() { printf "'%s'" "${1//\'/\'\'}"; }
note=$(sql "$db" "SELECT id FROM notes WHERE deleted = 0")
second=$(cat /proc/sys/kernel/random/uuid)
now=$(now_ms)
sqlite3 -cmd '.timeout 5000' "$db" "
    UPDATE notes SET body = $(quote "$checklist"), color = 'green', updated_at = $now, rev = rev + 1 WHERE id = '$note';
    INSERT INTO notes (id, body, color, created_at, updated_at) VALUES ('$second', $(quote "$formatting"), 'blue', $now, $now);
    INSERT INTO changes (note_id, field, value, changed_at, device_id)
        SELECT '$second', 'create', 'blue', $now, value FROM meta WHERE key = 'device_id';
    DELETE FROM note_geometry;
    INSERT INTO note_geometry (note_id, device_id, x, y, w, h)
        SELECT '$note', value, 60, 60, 260, 250 FROM meta WHERE key = 'device_id';
    INSERT INTO note_geometry (note_id, device_id, x, y, w, h)
        SELECT '$second', value, 360, 60, 300, 250 FROM meta WHERE key = 'device_id';"

start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8
need "both notes open" wait_for 60 note_count_is "$app" 2
sleep 1
# The box of "sun cream" (its fifth row: the line above it wraps), ticked with a click.
checklist_window=$(window_at "$app" "60 60")
need "the checklist note is found" test -n "$checklist_window"
xdotool mousemove --window "$checklist_window" 24 $((26 + 10 + 17 * 4 + 8)) click 1
need "the click ticks the box" wait_for 20 sql_is 1 "$db" \
    "SELECT COUNT(*) FROM notes WHERE id = '$note' AND body LIKE '%- [x] sun cream%'"
# The pointer away from the notes, and the cursor out of sight.
xdotool mousemove 1000 590
sleep 1
import -window root -crop "300x290+40+40" +repage "$output/checklist-note.png"
import -window root -crop "340x290+340+40" +repage "$output/formatting-note.png"
kill -TERM "$app"
need "the program ends" exited_with 0 "$app" 30
finish "wrote checklist-note.png and formatting-note.png to $output"
