// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corkwren {

// The write lock a WebDAV backend takes over a folder. A device that dies while holding one blocks
// the others' writes until the server lets it expire, so it is asked for briefly and refreshed while
// the writes go on.
inline constexpr int writeLockSeconds = 120;

// Who a lock is for, as the lock's owner names it: the device, so that a device that never heard the
// answer to its LOCK can tell its own lock from another device's.
QString lockOwnerText(const QString &deviceId);

// The body of a LOCK request: an exclusive write lock whose owner is ownerText.
QByteArray lockRequestBody(const QString &ownerText);

// The body of a PROPFIND that asks for a resource's locks.
extern const QByteArray lockDiscoveryBody;

// One lock that a lockdiscovery property names.
struct ActiveLock
{
    QString token;
    QString owner;              // the owner's text, whatever markup it came in
    std::optional<int> seconds; // what is left of its timeout; nothing when infinite or unreadable
};

// The locks that the lockdiscovery properties in a LOCK or PROPFIND answer name, in document order;
// nothing from a body that is no XML.
QList<ActiveLock> activeLocks(const QByteArray &body);

// Whether a DAV header (all its values, comma-separated) names compliance class 2, which is locking.
bool offersLockClass(const QByteArray &davHeader);

// The token of a Lock-Token header ("<opaquelocktoken:…>"), without the angle brackets; empty when the
// header holds none.
QString lockTokenFromHeader(const QByteArray &value);

// The timeout a LOCK answer grants, in seconds; nothing when the answer names none that can be read
// (the request's then holds), or grants an infinite one.
std::optional<int> grantedLockSeconds(const QByteArray &lockAnswer);

// An If header that submits the token for the locked resource at encodedUrl (its full address). The
// tagged form covers new members of a locked folder as well as existing ones; some servers match the tag
// only when it is a full address, not a path alone.
QByteArray taggedIfHeader(const QByteArray &encodedUrl, const QString &token);

// The HTTP status codes inside a multistatus answer, in document order; empty when it holds none.
QList<int> multistatusCodes(const QByteArray &body);

} // namespace corkwren
