#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages CorkWren needs to build, run and test; does nothing when all are present.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libqt6sql6-sqlite qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    libsodium-dev qtkeychain-qt6-dev libsecret-1-0
    xvfb xauth x11-xserver-utils openbox trayer xdotool dbus gnome-keyring libsecret-tools sqlite3 imagemagick
    apache2 apache2-utils rclone
    g++-mingw-w64-x86-64-posix
    libsqlite3-dev libbenchmark-dev clang-format clang-tidy
    clang libclang-rt-14-dev
    desktop-file-utils appstream dpkg-dev file
    weston qt6-wayland
    openssl
    libxcb1-dev x11-utils
    debhelper lintian devscripts man-db flatpak-builder
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

echo "Installing: ${missing[*]}"
# Keep apt from starting the system's own Apache on port 80; the tests run their own server.
policy_added=0
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo[@]}" chmod 755 /usr/sbin/policy-rc.d
    policy_added=1
fi
trap '[ $policy_added -eq 1 ] && "${sudo[@]}" rm -f /usr/sbin/policy-rc.d' EXIT

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -o DPkg::Lock::Timeout=300
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "${missing[@]}"
