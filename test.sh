#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, then builds and runs every test twice: in a normal build and in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer. Fails when any test fails or when none ran.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)
run_suite() {
    local build=$1
    shift
    "$root/scripts/configure.sh" "$build" -DCORKWREN_WERROR=ON "$@"
    cmake --build "$build" -j "$jobs"
    (cd "$build" && ctest --output-on-failure --no-tests=error -j "$jobs")
}

run_suite "$root/build-test"
run_suite "$root/build-asan" -DCORKWREN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
