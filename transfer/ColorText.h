// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QStringView>

namespace corkwren {

// A colour as other programs write it in their files: "rgb(255, 238, 153)" and "rgba(…)" with numbers or
// percentages, "#rrggbb" and the other hexadecimal forms, or a colour name ("yellow"). Invalid for
// anything else.
QColor colorFromText(QStringView text);

} // namespace corkwren
