// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/PlainFileQuestion.h"

#include <QMessageBox>

namespace corkwren {

// Blocks in the box's own event loop until it is answered; Escape or closing the box counts as No,
// so only an explicit Yes returns true.
bool askPlainFileQuestion(const QString &question)
{
    return QMessageBox::question(nullptr, QStringLiteral("CorkWren"), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

} // namespace corkwren
