// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace corkwren {

struct DavEntry;

// Brings an entity tag into one form: a bare tag gains double quotes, quoted and weak tags stay as sent.
QString normalizeEtag(const QString &tag);

// The tag a listing reports for an entry. Servers that send no getetag still change the modification
// time or the size with every write, so those two stand in for it ("synthetic:" tags, never sent back).
QString entryEtag(const DavEntry &entry);

// Whether a tag may go into an If-Match header. A server compares If-Match strongly, so a weak tag there
// would never match, and a synthetic tag means nothing to the server.
bool isStrongEtag(const QString &tag);

} // namespace corkwren
