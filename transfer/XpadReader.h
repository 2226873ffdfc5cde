// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/ImportedNote.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>

namespace corkwren {

// Xpad keeps each pad as two files in its folder: "info-XXXXXX", lines of a key and a value (width,
// height, x, y, back, follow_color, content and others), and the pad's plain text in the file that the
// info's "content" names. "default-style", in the same form, holds the colours of pads that follow it.
struct XpadInfo
{
    QSize size;
    std::optional<QPoint> position;
    QColor back;
    bool followsDefault = false;
    QString content;
};

// The key and value lines of an info or style file. Nothing for a file that is not such text, or an info
// that names no content file beside it; *error then says why.
std::optional<XpadInfo> parseXpadInfo(const QByteArray &bytes, QString *error);

// Every pad of the folder whose info and text can be read.
ImportResult readXpadFolder(const QString &folder);

// The pad of one info file, with its text from beside it.
ImportResult readXpadPad(const QString &infoPath);

} // namespace corkwren
