// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/SyncBackend.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace corkwren {

// The outcome of one WebDAV request: the mapped status and message, and what the server sent.
struct DavReply
{
    BackendResult result; // only status and message are set
    int httpStatus = 0;   // 0 when no HTTP answer arrived
    QByteArray replyBody;
    QString replyEtag; // the ETag header, normalised; empty when there is none
    QUrl url;          // the address that answered, after any redirects
    QList<QPair<QByteArray, QByteArray>> replyHeaders;
    // A PROPFIND answer read as a listing while it arrived: result holds the listing and replyBody is
    // empty.
    bool listed = false;

    // All values of a header (name compared case-insensitively), joined by ", " as HTTP allows.
    QByteArray header(const QByteArray &name) const
    {
        QByteArray joined;
        for (const auto &[key, value] : replyHeaders) {
            if (key.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (!joined.isEmpty())
                joined += ", ";
            joined += value;
        }
        return joined;
    }
};

} // namespace corkwren
