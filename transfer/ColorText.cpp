// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/ColorText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace corkwren {

// Tries the rgb()/rgba() notation first and leaves any other text to Qt's own parser. An alpha
// value is accepted but dropped, so the colour is always opaque when valid.
QColor colorFromText(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    static const QRegularExpression functional(
        QStringLiteral(
            "^rgba?\\(\\s*([0-9.]+%?)\\s*,\\s*([0-9.]+%?)\\s*,\\s*([0-9.]+%?)\\s*(?:,\\s*[0-9.]+%?\\s*)?\\)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = functional.match(trimmed);
    if (match.hasMatch()) {
        int channels[3] = {};
        for (int i = 0; i < 3; ++i) {
            QString part = match.captured(i + 1);
            const bool percent = part.endsWith(QLatin1Char('%'));
            if (percent)
                part.chop(1);
            bool ok = false;
            const double value = part.toDouble(&ok);
            // The pattern lets through digits and dots in any order, such as "1.2.3", which is
            // refused here.
            if (!ok)
                return {};
            // "20%" becomes 51, and 300 is held to 255.
            channels[i] = int(std::lround(std::clamp(percent ? value * 2.55 : value, 0.0, 255.0)));
        }
        return QColor(channels[0], channels[1], channels[2]);
    }
    return QColor::fromString(trimmed);
}

} // namespace corkwren
