#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Redraws resources/icons/corkwren-*.png from tools/icons/main.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-icons"
cmake -S "$root/tools/icons" -B "$build" -G Ninja >/dev/null
cmake --build "$build" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/corkwren-icons" "$root/resources/icons"
