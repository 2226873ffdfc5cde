#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
# Brings translations/*.ts up to date with the translatable texts of the sources (new texts arrive
# unfinished, texts that are gone are dropped). The translation test runs the same command on a copy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
cd "$root"
for ts in translations/*.ts; do
    "$lupdate" -silent -no-obsolete -locations none -I . app store sync transfer ui -ts "$ts"
done
