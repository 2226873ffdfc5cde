#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# The Flatpak manifest as flatpak-builder reads it (the KDE runtime itself cannot be had here, so nothing
# is built): it parses without a warning, names the program and its metadata by one id, and asks for what
# the program needs and no more. Usage: flatpak-manifest.sh <source folder>
set -uo pipefail
. "$(dirname "$0")/../app/lib.sh"
source=$(readlink -f "$1")
manifest="$source/packaging/flatpak/org.ombrevale.CorkWren.yml"

need "flatpak-builder parses the manifest" sh -c "flatpak-builder --show-manifest '$manifest' >'$work/manifest.json' 2>'$work/parse.log'"
check "without a warning" test ! -s "$work/parse.log"
json=$(tr -d ' \n' <"$work/manifest.json")
has() { grep -qF -- "$1" <<<"$json"; }
check "the app id is the menu entry's and the metadata's" has '"id":"org.ombrevale.CorkWren"'
check "the metadata names the same id" grep -q '<id>org.ombrevale.CorkWren</id>' \
    "$source/resources/desktop/org.ombrevale.CorkWren.metainfo.xml.in"
check "on the KDE runtime" has '"runtime":"org.kde.Platform"'
check "of Qt 6" grep -qE '"runtime-version":"6\.[0-9]+"' <<<"$json"
check "it starts corkwren" has '"command":"corkwren"'
for permission in --socket=x11 --socket=wayland --share=network --talk-name=org.kde.StatusNotifierWatcher \
    --talk-name=org.freedesktop.secrets; do
    check "it asks for $permission" has "\"$permission\""
done
# The desktop layer needs X11 also on a Wayland desktop; the data folder and folder targets need no access
# to the user's files beyond what the portals give.
check "X11 always, not only as a fallback" not has 'fallback-x11'
check "no access to the user's files" not has '--filesystem='
check "the program is built from this source tree" has '{"path":"../..",'
check "which is where ../.. leads" test -f "$(dirname "$manifest")/../../debian/changelog"
check "without its tests" has '"-DCORKWREN_TESTS=OFF"'

finish "the Flatpak manifest parses and asks for what the program needs"
