#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# A note's dressed text on a real X display with a window manager (openbox): a checklist typed as a user
# types it ("[] " makes an item, Enter the next one), a click on a checkbox ticking exactly its box in the
# database, and a Ctrl+click on a link opening it with the desktop's handler, here a stub on PATH that
# writes down what it was asked to open. Run inside dbus-run-session. Usage: formatting.sh <corkwren binary>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")
home="$work/home"
db="$(data_folder "$home")/corkwren.sqlite"
opened="$work/opened"

# The desktop's handler of addresses, as Qt finds it on a desktop it does not know.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<STUB
#!/bin/sh
printf '%s\n' "\$1" >>"$opened"
STUB
chmod +x "$work/bin/xdg-open"

body_is() { [ "$(sql "$db" "SELECT hex(body) FROM notes WHERE deleted = 0")" = "$(printf '%s' "$1" | xxd -p -u | tr -d '\n')" ]; }
opened_is() { [ "$(cat "$opened" 2>/dev/null)" = "$1" ]; }
# The middle of a character cell of the note's text: column and line as the editor lays out its text at its
# usual size (14 pixels, 17 a line), below the 26 pixel header and 10 pixels of margin.
text_point() { echo "$((10 + $1)) $((26 + 10 + 17 * $2 + 8))"; } # x-offset line

need "a display with a window manager" start_desktop
start_app "$home" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8 PATH="$work/bin:$PATH" XDG_CURRENT_DESKTOP=
need "the first note opens" wait_for 60 note_count_is "$app" 1
note=$(windows_of "$app" note)
need "the note takes the keyboard" click_into "$note" 120 120

# 1. Typed as a user types: "[] " at the start of a line is an item, Enter at its end the next one.
xdotool type --delay 20 "Packing"
xdotool key Return
xdotool type --delay 20 "[] passport"
xdotool key Return
xdotool type --delay 20 "see https://x.org"
expected=$'Packing\n- [ ] passport\n- [ ] see https://x.org'
check "a checklist is typed with \"[] \" and Enter" wait_for 20 body_is "$expected"

# 2. A click on the second line's checkbox ticks it: exactly those three characters change.
read -r x y < <(text_point 14 1)
xdotool mousemove --window "$note" "$x" "$y" click 1
expected=$'Packing\n- [x] passport\n- [ ] see https://x.org'
check "a click on the checkbox ticks it in the database" wait_for 20 body_is "$expected"
xdotool mousemove --window "$note" "$x" "$y" click 1
expected=$'Packing\n- [ ] passport\n- [ ] see https://x.org'
check "a second click unticks it" wait_for 20 body_is "$expected"

# 3. A Ctrl+click on the address opens it, and changes nothing; a plain click only places the cursor.
read -r x y < <(text_point 110 2)
xdotool mousemove --window "$note" "$x" "$y" click 1
sleep 1
check "a plain click on a link opens nothing" not test -s "$opened"
xdotool mousemove --window "$note" "$x" "$y" keydown ctrl click 1 keyup ctrl
check "Ctrl+click opens the link with the desktop's handler" wait_for 20 opened_is "https://x.org"
check "opening a link changes no character" body_is "$expected"

finish
