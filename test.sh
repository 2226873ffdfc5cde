#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, then builds and runs every test twice, through the presets of
# CMakePresets.json: in the normal build (with clang-tidy and the package checks) and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Fails when any test fails or when none ran.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"

cd "$root"
jobs=$(nproc)
for preset in normal asan; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
