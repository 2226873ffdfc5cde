// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SyncTargetPage.h"

namespace corkwren {

SyncTargetPage::SyncTargetPage(const BackendKind &kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{}

} // namespace corkwren
