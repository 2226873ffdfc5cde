#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian source package as a distribution meets it: from a clean copy of the sources (what git knows,
# nothing of a build), dpkg-source builds the source package and dpkg-buildpackage -us -uc -b the binary
# one, with Debian's own flags. lintian on both reports no error and no warning (its informational tags
# are printed); the binary is hardened; the package declares what the program needs and ships its files.
# The build skips the tests (nocheck): the suite runs them already, and once is enough.
# Usage: debian-package.sh <source folder> <parallel jobs>
set -uo pipefail
. "$(dirname "$0")/../app/lib.sh"
source=$(readlink -f "$1")
jobs=${2:-4}
version=$(sed -n '1s/^corkwren (\([^)]*\)).*/\1/p' "$source/debian/changelog")
arch=$(dpkg --print-architecture)
tree="$work/corkwren-$version"

copy_sources() {
    mkdir -p "$tree"
    if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
        # Tracked files and new ones not ignored, as a commit of the work tree would hold them.
        (cd "$source" && git ls-files -z -co --exclude-standard |
            while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
            tar --null -T - -cf -) | tar -xf - -C "$tree"
    else
        tar -C "$source" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$tree"
    fi
    [ -f "$tree/debian/control" ] && [ ! -e "$tree/debian/corkwren" ]
}
need "a clean copy of the sources" copy_sources
need "dpkg-source builds the source package" sh -c "cd '$work' && dpkg-source -b 'corkwren-$version' >'$work/source.log' 2>&1"
need "dpkg-buildpackage -us -uc -b builds the package" sh -c "cd '$tree' &&
    DEB_BUILD_OPTIONS='nocheck parallel=$jobs' dpkg-buildpackage -us -uc -b >'$work/build.log' 2>&1"
deb="$work/corkwren_${version}_${arch}.deb"
need "the package is there" test -f "$deb"
ls -l "$work"/*.deb "$work"/*.tar.* | awk '{print $5, $NF}' | sed "s|$work/||"

# --- lintian
lintian --info --display-info --pedantic --tag-display-limit 0 \
    "$work/corkwren_$version.dsc" "$work/corkwren_${version}_${arch}.changes" >"$work/lintian.txt" 2>&1
echo "lintian:"
sed 's/^/    /' "$work/lintian.txt"
check "lintian reports no error" not grep -q '^E: ' "$work/lintian.txt"
check "lintian reports no warning" not grep -q '^W: ' "$work/lintian.txt"

# --- the distribution's flags, and only those
compiled=$(grep -E '^\[[0-9]+/[0-9]+\] [^ ]*c\+\+ .* -c [^ ]*app/Startup\.cpp$' "$work/build.log")
linked=$(grep -E '^\[[0-9]+/[0-9]+\] : && [^ ]*c\+\+ .* -o app/corkwren ' "$work/build.log")
need "the build log shows how the program was compiled and linked" test -n "$compiled" -a -n "$linked"
for flag in -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Werror=format-security; do
    check "compiled with $flag" grep -q -- " $flag " <<<"$compiled"
done
check "compiled without the project's -Werror" not grep -qE -- ' -Werror( |$)' <<<"$compiled"
check "linked with -z relro and -z now" grep -q -- '-Wl,-z,relro -Wl,-z,now' <<<"$linked"
cache=$(ls "$tree"/obj-*/CMakeCache.txt)
for setting in CORKWREN_WERROR:BOOL=OFF CORKWREN_CLANG_TIDY:BOOL=OFF CORKWREN_TESTS:BOOL=OFF CMAKE_BUILD_TYPE:STRING=None; do
    check "configured with $setting" grep -qx "$setting" "$cache"
done

# --- the hardened binary
dpkg-deb -x "$deb" "$work/root"
binary="$work/root/usr/bin/corkwren"
# Bookworm's dpkg-buildflags has no control-flow protection to offer. Fortify is in the flags (above); a
# binary whose every libc call has a size the compiler cannot know has nothing for it to protect.
hardening-check --nocfprotection --nofortify "$binary" >"$work/hardening.txt"
check "hardening-check passes" test $? -eq 0
cat "$work/hardening.txt"
for feature in "Position Independent Executable" "Stack protected" "Read-only relocations" "Immediate binding"; do
    check "hardening-check: $feature" grep -q "^ $feature: yes$" "$work/hardening.txt"
done
check "readelf: a position-independent executable" sh -c "readelf -h '$binary' | grep -q 'Type: *DYN'"
check "readelf: bound at load time" sh -c "readelf -d '$binary' | grep -q 'FLAGS.*BIND_NOW'"
check "readelf: read-only relocations" sh -c "readelf -lW '$binary' | grep -q GNU_RELRO"
check "no run path of the build left in the binary" sh -c "! readelf -d '$binary' | grep -qE 'RPATH|RUNPATH'"

# --- what it declares
field() { dpkg-deb -f "$deb" "$1"; }
check "its version is the changelog's, $version" [ "$(field Version)" = "$version" ]
depends=$(field Depends)
echo "Depends: $depends"
# The scan finds what the program links; Qt's SQLite driver and libsecret (which QtKeychain opens) are
# loaded at run time and named by hand.
for package in libqt6sql6-sqlite libsecret-1-0 libqt6widgets6 libqt6network6 libqt6dbus6 libqt6keychain1 libsodium23; do
    check "it depends on $package" grep -qE "(^|, )$package( \(|,|$)" <<<"$depends"
done
check "it recommends any Secret Service provider, KWallet, and Qt's translations" \
    [ "$(field Recommends)" = "gnome-keyring | libkf5wallet-bin | keepassxc, qt6-translations-l10n" ]
check "it suggests qt6-wayland" [ "$(field Suggests)" = "qt6-wayland" ]

# --- what it ships
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/corkwren ./usr/share/man/man1/corkwren.1.gz ./usr/share/doc/corkwren/copyright \
    ./usr/share/doc/corkwren/changelog.gz ./usr/share/applications/org.ombrevale.CorkWren.desktop \
    ./usr/share/metainfo/org.ombrevale.CorkWren.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/org.ombrevale.CorkWren.svg \
    ./usr/share/icons/hicolor/48x48/apps/org.ombrevale.CorkWren.png; do
    check "it ships $path" grep -qx -- "$path" <<<"$files"
done
check "no second copy of the licence beside debian/copyright" not grep -q 'LICENSE' <<<"$files"
check "the shipped manual page renders" sh -c "LC_ALL=C man --warnings -l '$work/root/usr/share/man/man1/corkwren.1.gz' \
    2>'$work/man-warnings.log' | grep -q 'EXIT STATUS' && ! [ -s '$work/man-warnings.log' ]"
check "the shipped program answers --version" sh -c "'$binary' --version | head -n1 | grep -qx 'CorkWren $version'"

finish "the Debian package builds, passes lintian and is hardened"
