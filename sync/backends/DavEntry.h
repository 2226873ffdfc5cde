// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

// One response element of a PROPFIND multistatus answer.
struct DavEntry
{
    QString href;          // as sent, trimmed
    QString name;          // last segment of the decoded href path
    QString etag;          // normalised getetag; empty when the server sent none
    QString lastModified;  // getlastmodified as sent
    QString contentLength; // getcontentlength as sent
    bool isCollection = false;
};

} // namespace corkwren
