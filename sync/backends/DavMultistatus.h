// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sync/backends/DavEntry.h"
#include "sync/backends/DavMultistatusReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace corkwren {

// A PROPFIND answer read into its entries. When error is not empty the answer could not be read and
// entries must not be used.
struct DavMultistatus
{
    QList<DavEntry> entries;
    QString error;
    bool tooManyEntries = false; // the error is the entry cap, not the XML
};

// Reads a whole multistatus body, as DavMultistatusReader reads one that streams in.
DavMultistatus parseMultistatus(const QByteArray &body, int maxEntries = multistatusEntryCap);

// Where an href of a listing points, seen from the collection that was listed.
struct DavHrefPlace
{
    enum Kind
    {
        Outside,    // another server, another folder, or a name that would leave the folder
        Collection, // the listed collection itself
        Child       // a direct member; name is its decoded name
    };
    Kind kind = Outside;
    QString name;
};

// A listed collection with its path taken apart once, for the thousands of hrefs of one listing.
struct DavCollection
{
    explicit DavCollection(const QUrl &url);
    QUrl url;
    QStringList segments; // the decoded segments of its path
    // Its path as an href spells it ("/dav/my%20notes/"), when hrefs that begin with it can be judged
    // without parsing them; empty when they cannot.
    QString plainPrefix;
};

// A listing is written by the server, and a name taken from it becomes a path on this side. Only a
// member directly inside the collection gives a name: an href on another host, below another path, one
// level deeper, or with "." or ".." segments or an encoded slash, plain or escaped, is Outside.
// Servers write nearly every href as the collection's path and a plain file name; those are placed
// without parsing the URL, and every other one is judged by placeOfParsedHref.
DavHrefPlace placeOfHref(const DavCollection &collection, const QString &href);
DavHrefPlace placeOfHref(const QUrl &collection, const QString &href);
// The same judgement for any href, from the parsed URL.
DavHrefPlace placeOfParsedHref(const DavCollection &collection, const QString &href);

} // namespace corkwren
