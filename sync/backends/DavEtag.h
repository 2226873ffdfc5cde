// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

namespace corkwren {

struct DavEntry;

// Brings an entity tag into one form: a bare tag gains double quotes, quoted and weak tags stay as sent.
QString normalizeEtag(const QString &tag);

// The tag a listing reports for an entry. Servers that send no getetag still change the modification
// time or the size with every write, so those two stand in for it ("synthetic:" tags, never sent back).
QString entryEtag(const DavEntry &entry);

// The tag of an ETag header. Servers that put other than ASCII into a tag send it as UTF-8, as they do
// in a listing's getetag, so both read the same; bytes that are no UTF-8 are taken one by one.
QString etagFromHeader(const QByteArray &header);

// Whether a tag is one the server compares strongly: neither weak nor synthetic.
bool isStrongEtag(const QString &tag);

// Whether a tag may go into an If-Match header: strong, so that the server's strong comparison can
// match it, and visible ASCII only. A tag with a line break would add header lines of its own, and one
// beyond Latin-1 would not survive as itself; such tags are compared with a fresh listing instead.
bool isSendableEtag(const QString &tag);

// Whether a listed tag names the version that was seen with the known tag. A server may hand out a weak
// tag for a file that just changed and the strong tag of the same value once the file has settled
// (Apache does, for a second): the file is the same, and taking the new form for a change would read
// every freshly written file once more.
bool isSameEtagVersion(const QString &known, const QString &listed);

} // namespace corkwren
