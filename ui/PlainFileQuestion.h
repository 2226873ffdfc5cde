// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// The question box the sync controller shows before a secret that the keychain refused goes into the plain
// file: modal, without a parent window, Yes or No. No is the default, so that Enter keeps the secret out of
// the file. Returns true for Yes.
bool askPlainFileQuestion(const QString &question);

} // namespace corkwren
