// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QCoreApplication;

namespace corkwren {

// The program's own texts in the user's language where a translation exists, and Qt's for the standard
// buttons and the command-line help. The translators belong to the application object.
void installTranslations(QCoreApplication *app);

} // namespace corkwren
