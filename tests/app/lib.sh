# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# What the tests of the real program share: a scratch folder, pass/fail bookkeeping, waits that end at a
# deadline, a private X display with a window manager and a tray host, and ways to find the program's
# windows. Source it from a bash script:   . "$(dirname "$0")/lib.sh"
#
# After sourcing: $work is a fresh folder removed at exit; every pid added to $pids is killed at exit (and
# every process group added to $groups); a function named on_exit, if the script defines one, runs first.

work=$(mktemp -d "${TMPDIR:-/tmp}/corkwren-test.XXXXXX")
failures=0
pids=()
groups=()

lib_cleanup() {
    local pid
    declare -F on_exit >/dev/null && on_exit
    for pid in "${groups[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${groups[@]}"; do wait_gone "$pid" 5 || kill -KILL -- "-$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait_gone "$pid" 5 || kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap lib_cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }
check() { # description command...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
# For check: true when the command fails.
not() { ! "$@"; }
# A step the rest of the run builds on: without it nothing after it could pass, so the run ends here.
need() { # description command...
    local what=$1
    shift
    if "$@"; then
        pass "$what"
        return
    fi
    fail "$what"
    finish
}

# Ends the run: on failure shows every log in $work (a function on_failure, if defined, runs first).
finish() { # [message on success]
    if [ "$failures" -ne 0 ]; then
        declare -F on_failure >/dev/null && on_failure
        local log
        for log in "$work"/*.log; do
            [ -s "$log" ] || continue
            echo "--- $(basename "$log" .log)"
            cat "$log"
        done
        exit 1
    fi
    echo "${1:-all cases passed}"
    exit 0
}

now_ms() { date +%s%3N; }

wait_for() { # seconds command...: polls the command until it succeeds or the time is up
    local deadline=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# True once the process has ended (a zombie counts as ended: its work is done).
gone() { # pid
    local state
    [ -r "/proc/$1/stat" ] || return 0
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -z "$state" ] || [ "$state" = Z ]
}
wait_gone() { wait_for "$2" gone "$1"; } # pid seconds

# Waits for a child of this shell to end; its exit code is left in $code, "running" if the time ran out.
wait_exit() { # pid [seconds, 60]
    code=running
    wait_gone "$1" "${2:-60}" || return 1
    wait "$1"
    code=$?
}
exited_with() { # expected pid [seconds]
    wait_exit "$2" "${3:-60}"
    echo "exit code: $code"
    [ "$code" = "$1" ]
}

# --- a private X display
# Starts Xvfb on a free display and stores ":N" in the named variable.
start_xvfb() { # variable [WxHxD, 1280x800x24]
    # A file of its own for every display: a second display of the same run must not read the number
    # the first one wrote before its own Xvfb has written anything.
    local file number=
    file=$(mktemp "$work/displayfd.XXXXXX")
    # -noreset: a server that resets when its last client leaves would drop the keys bound below before
    # the first window manager or program connects.
    Xvfb -displayfd 3 -screen 0 "${2:-1280x800x24}" -nolisten tcp -noreset 3>"$file" >>"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 30 test -s "$file" || { echo "Xvfb named no display"; return 1; }
    number=$(head -n1 "$file")
    printf -v "$1" ':%s' "$number"
    DISPLAY=":$number" bind_accented_keys
}

# A character the keyboard map lacks (é on the default US map) xdotool types by binding it to a spare
# keycode and restoring the map right after the key press; a client that fetches the changed map only once
# that is done, as happens on a loaded machine, reads the key as something else or nothing. With keys of
# their own for the accented letters the tests type, the map stays as it is while they type.
bind_accented_keys() {
    local keysyms=(eacute Eacute) spare
    # The highest keycode without a keysym: xdotool takes the lowest for whatever else it has to bind.
    spare=$(xmodmap -pke | awk 'NF == 3 && $1 == "keycode" && $3 == "=" { print $2 }' | tail -n 1)
    [ -n "$spare" ] || { echo "no spare keycode on display $DISPLAY"; return 1; }
    xmodmap -e "keycode $spare = ${keysyms[*]}" || return 1
    xmodmap -pke | grep -q "^keycode *$spare = ${keysyms[*]}" || { echo "keycode $spare kept no keysym"; return 1; }
}

# On a loaded machine a window manager or tray host now and then comes up without ever taking the display:
# each gets a few tries. Both work on $DISPLAY.
start_window_manager() {
    local attempt
    for attempt in 1 2 3; do
        openbox >>"$work/openbox.log" 2>&1 &
        pids+=($!)
        wait_for 20 sh -c 'xprop -root _NET_WORKAREA 2>/dev/null | grep -q =' && return 0
        kill "${pids[-1]}" 2>/dev/null
        echo "openbox try $attempt did not take display $DISPLAY"
    done
    return 1
}
start_tray_host() {
    local attempt
    for attempt in 1 2 3; do
        trayer --edge bottom --align right --widthtype request --height 24 >>"$work/trayer.log" 2>&1 &
        pids+=($!)
        wait_for 20 sh -c 'xdotool search --classname panel >/dev/null 2>&1' && return 0
        kill "${pids[-1]}" 2>/dev/null
        echo "trayer try $attempt did not show on display $DISPLAY"
    done
    return 1
}
# Xvfb, openbox and (with "tray") trayer; exports DISPLAY.
start_desktop() { # [tray] [WxHxD]
    local display
    start_xvfb display "${2:-}" || return 1
    export DISPLAY=$display
    start_window_manager || return 1
    [ "${1:-}" != tray ] || start_tray_host
}

# --- the program
# Starts the binary with HOME and every XDG folder inside the given home; its pid is left in $app. Words
# before the binary (an env assignment, a runner) come after the home; the program's own arguments, if
# any, after "--".
start_app() { # home [prefix...] [-- arguments...]
    local home=$1 prefix=() arguments=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        prefix+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift && arguments=("$@")
    mkdir -p "$home"
    [ -d "$home/run" ] || mkdir -p -m 700 "$home/run"
    env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/run" "${prefix[@]}" "$binary" "${arguments[@]}" >>"$work/app.log" 2>&1 &
    app=$!
    pids+=("$app")
}
data_folder() { echo "$1/data/Ombrevale/CorkWren"; } # home

sql() { sqlite3 -cmd '.timeout 5000' "file:$1?mode=ro" "$2" 2>/dev/null; } # database query
sql_is() { [ "$(sql "$2" "$3")" = "$1" ]; }                           # expected database query

schema_ready() { # database
    sql_is 6 "$1" "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN
        ('meta', 'notes', 'note_geometry', 'changes', 'sync_items', 'sync_state')"
}

# --- the program's windows
# Visible windows of one kind: "note" windows are utility windows; a "menu" is a popup straight on the
# root window (managed windows sit in a frame of the window manager); the "icon" is the window embedded
# in the tray host's panel; a "box" is any other window titled "CorkWren".
windows_of() { # pid kind
    local w type on_root panel
    # The panel's own subtree: from its line to the next line indented no deeper than it.
    panel=$(xwininfo -root -tree 2>/dev/null | awk '
        p { match($0, /^ */); if (RLENGTH <= depth) exit; print; next }
        /"panel"/ { p = 1; match($0, /^ */); depth = RLENGTH; print }')
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        type=$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)
        [[ $type == *UTILITY* ]] && { [ "$2" = note ] && echo "$w"; continue; }
        on_root=no
        xwininfo -tree -id "$w" 2>/dev/null | grep -q 'Parent window id: .*(the root window)' && on_root=yes
        case "$2" in
        menu) [ $on_root = yes ] && echo "$w" ;;
        icon) [ $on_root = no ] && grep -q "$(printf '0x%x' "$w")" <<<"$panel" && echo "$w" ;;
        box) [ $on_root = no ] && ! grep -q "$(printf '0x%x' "$w")" <<<"$panel" &&
            xprop -id "$w" WM_NAME 2>/dev/null | grep -q '"CorkWren"$' && echo "$w" ;;
        esac
    done
}
count_is() { [ "$(windows_of "$2" "$3" | wc -l)" -eq "$1" ]; } # count pid kind
note_count_is() { count_is "$2" "$1" note; }                  # pid count

geometry_of() { # window -> "x y w h" as the X server has it
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
geometry_is() { [ "$(geometry_of "$1")" = "$2" ]; }
window_at() { # pid "x y" -> the note window with that top-left corner
    local w
    for w in $(windows_of "$1" note); do
        [[ "$(geometry_of "$w")" == "$2 "* ]] && echo "$w"
    done
}
window_is_at() { [ -n "$(window_at "$1" "$2")" ]; } # pid "x y"
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# Whether window a lies above window b in the window manager's stacking order (bottom to top).
stacked_above() { # a b
    local order
    order=$(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed 's/.*# //; s/,//g')
    awk -v a="$(printf '0x%x' "$1")" -v b="$(printf '0x%x' "$2")" \
        '{ for (i = 1; i <= NF; i++) { if ($i == a) pa = i; if ($i == b) pb = i } } END { exit !(pa && pb && pa > pb) }' \
        <<<"$order"
}
has_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q "$2"; } # window state
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(($1))" ]; } # window

# Clicks into a window and waits until it has the keyboard, so that what is typed next reaches it.
click_into() { # window x y
    local attempt
    for attempt in 1 2 3; do
        xdotool mousemove --window "$1" "$2" "$3" click 1
        wait_for 5 has_focus "$1" && return 0
    done
    return 1
}

# Opens a popup menu with a click and chooses an entry with the keyboard: with nothing chosen yet, Up
# goes to the last entry. The keys go to the menu's own window once it is on screen, so they cannot
# reach a note if the menu's keyboard grab comes late.
choose_from_menu_once() { # pid window x y button keys...
    local pid=$1 window=$2 x=$3 y=$4 button=$5 menu
    shift 5
    xdotool mousemove --window "$window" "$x" "$y" click "$button"
    wait_for 20 count_is 1 "$pid" menu || return 1
    menu=$(windows_of "$pid" menu | head -n1)
    wait_for 10 viewable "$menu" || return 1
    xdotool key --window "$menu" "$@"
    wait_for 20 count_is 0 "$pid" menu
}
choose_from_menu() { # pid window x y button keys...
    # Keys sent to a menu whose window the toolkit replaced as it opened are lost (X answers BadWindow)
    # and the menu stays open: close it and choose once more. A choice that was made but is wrong still
    # shows in the check that follows.
    choose_from_menu_once "$@" && return 0
    xdotool key Escape
    wait_for 10 count_is 0 "$1" menu || return 1
    choose_from_menu_once "$@"
}
