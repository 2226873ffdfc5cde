#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of the build folder and checks what it declares: the libraries the scan finds,
# the two that are only loaded at run time, the recommendations, and its files. Usage: package.sh <build>
set -uo pipefail
. "$(dirname "$0")/../app/lib.sh"
build=$(readlink -f "$1")

need "cpack builds the .deb" sh -c "cpack -G DEB --config '$build/CPackConfig.cmake' -B '$work/package' >'$work/cpack.log' 2>&1"
deb=$(ls "$work"/package/*.deb)
field() { dpkg-deb -f "$deb" "$1"; }
dpkg-deb -I "$deb"
depends=$(field Depends)
for package in libqt6sql6-sqlite libsecret-1-0 libqt6widgets6 libqt6network6 libqt6keychain1 libsodium23; do
    check "it depends on $package" grep -q "\(^\|, \)$package\( (\|,\|$\)" <<<"$depends"
done
check "it recommends gnome-keyring and Qt's translations" \
    [ "$(field Recommends)" = "gnome-keyring, qt6-translations-l10n" ]
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
check "its version is $version" [ "$(field Version)" = "$version" ]
files=$(dpkg-deb -c "$deb")
for path in ./usr/bin/corkwren ./usr/share/applications/org.ombrevale.CorkWren.desktop \
    ./usr/share/metainfo/org.ombrevale.CorkWren.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/org.ombrevale.CorkWren.svg; do
    check "it holds $path" grep -q " $path\$" <<<"$files"
done

finish "the package declares what the program needs"
