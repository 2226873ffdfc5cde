#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds CorkWren and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh" "$root/build" -DCORKWREN_TESTS=OFF
cmake --build "$root/build" --target corkwren
exec "$root/build/app/corkwren"
