#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch root as a package would, checks the layout and the metadata with the
# desktop's own validators, and starts the installed program on a private display with a window manager
# until its note window shows. Run inside dbus-run-session. Usage: install.sh <build folder>
set -uo pipefail
. "$(dirname "$0")/../app/lib.sh"
build=$(readlink -f "$1")
root="$work/root"
id=org.ombrevale.CorkWren

need "cmake --install into a DESTDIR" sh -c "DESTDIR='$root' cmake --install '$build' --prefix /usr >'$work/install.log'"
expected="usr/bin/corkwren
usr/share/applications/$id.desktop
usr/share/doc/corkwren/FORMAT.md
usr/share/doc/corkwren/LICENSE
usr/share/man/man1/corkwren.1
$(for size in 16 22 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${size}x${size}/apps/$id.png"; done)
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/metainfo/$id.metainfo.xml"
check "the installed files are exactly the expected ones" \
    [ "$(cd "$root" && find . -type f | sed 's|^\./||' | sort)" = "$(sort <<<"$expected")" ]
for size in 16 22 24 32 48 64 128 256; do
    check "the ${size} px icon is ${size} x ${size}" \
        [ "$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png")" = "${size}x${size}" ]
done
check "the scalable icon is an SVG" grep -q '<svg ' "$root/usr/share/icons/hicolor/scalable/apps/$id.svg"
check "desktop-file-validate accepts the menu entry" desktop-file-validate "$root/usr/share/applications/$id.desktop"
check "the menu entry starts the installed program" grep -qx "Exec=corkwren" "$root/usr/share/applications/$id.desktop"
check "the menu entry shows the installed icon" grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop"
metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
sources=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
validates() { # file: appstreamcli's pedantic checks, with nothing worse than an informational note
    appstreamcli validate --no-net --pedantic "$1" >"$work/appstream.log" 2>&1 || return 1
    not grep -qE '^(E|W):' "$work/appstream.log"
}
check "appstreamcli accepts the metadata, pedantic too, without a warning" validates "$metainfo"
# What the checks of a Flatpak repository look for beyond that.
summaries_fit() {
    sed -n 's:.*<summary[^>]*>\(.*\)</summary>.*:\1:p' "$metainfo" |
        awk '{ n++; if (length($0) > 35 || /\.$/) bad = 1 } END { exit bad || n == 0 }'
}
check "every summary fits in 35 characters and ends without a full stop" summaries_fit
check "the developer has an id" grep -q '<developer id="org.ombrevale">' "$metainfo"
for url in homepage bugtracker vcs-browser; do
    check "the metadata has a $url address" grep -q "<url type=\"$url\">https://" "$metainfo"
done
for scheme in light dark; do
    check "a brand colour for a $scheme scheme" grep -qE "<color type=\"primary\" scheme_preference=\"$scheme\">#[0-9a-f]{6}<" "$metainfo"
done
images=$(sed -n 's:.*<image>\(.*\)</image>.*:\1:p' "$metainfo")
check "the metadata shows screenshots" test -n "$images"
for image in $images; do
    # The release's own sources serve them: no website has to keep them in step.
    check "the screenshot ${image##*/} is of release $version" grep -q "/raw/v$version/docs/" <<<"$image"
    check "and in the sources" test -f "$sources/docs/${image##*/}"
done
changelog_date=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$sources/debian/changelog" | head -n1)" +%F)
check "the metadata names release $version of $changelog_date" \
    grep -q "<release version=\"$version\" date=\"$changelog_date\">" "$metainfo"
check "the installed program says it is $version" [ "$("$root/usr/bin/corkwren" --version | head -n1)" = "CorkWren $version" ]

man_page="$root/usr/share/man/man1/corkwren.1"
check "man -l renders the manual page without a warning" sh -c "LC_ALL=C MANWIDTH=80 man --warnings -l '$man_page' \
    >'$work/man.txt' 2>'$work/man-warnings.log' && ! [ -s '$work/man-warnings.log' ]"
for section in NAME SYNOPSIS OPTIONS FILES BACKUPS ENVIRONMENT "EXIT STATUS"; do
    check "the manual page has $section" grep -qx "$section" "$work/man.txt"
done
check "the manual page is of version $version" grep -q "CorkWren $version" "$work/man.txt"
# Written once, but beside the program's own help: every option the program offers is explained there.
for option in $("$root/usr/bin/corkwren" --help | grep -oE -- '(^| )--?[a-z][a-z-]*' | sort -u); do
    check "the manual page explains $option" grep -qE -- "(^| )$option([ ,]|\$)" "$work/man.txt"
done
for name in corkwren.sqlite sync-secrets.ini autostart/org.ombrevale.CorkWren.desktop QT_QPA_PLATFORM XDG_DATA_HOME \
    XDG_CONFIG_HOME; do
    check "the manual page names $name" grep -qF "$name" "$work/man.txt"
done

need "a display with a window manager" start_desktop
binary="$root/usr/bin/corkwren"
start_app "$work/home" QT_QPA_PLATFORM=xcb
check "the installed program shows its note window" wait_for 60 note_count_is "$app" 1
kill -TERM "$app"
check "and ends with 0" exited_with 0 "$app"

finish "the installed layout is complete"
