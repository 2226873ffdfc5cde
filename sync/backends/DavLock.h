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

// The body of a LOCK request: an exclusive write lock.
extern const QByteArray lockRequestBody;

// Whether a DAV header (all its values, comma-separated) names compliance class 2, which is locking.
bool offersLockClass(const QByteArray &davHeader);

// The token of a Lock-Token header ("<opaquelocktoken:…>"), without the angle brackets; empty when the
// header holds none.
QString lockTokenFromHeader(const QByteArray &value);

// The timeout a LOCK answer grants, in seconds; nothing when the answer names none that can be read
// (the request's then holds), or grants an infinite one.
std::optional<int> grantedLockSeconds(const QByteArray &lockAnswer);

// An If header that submits the token for the locked resource at encodedPath (an absolute path, as on
// the request line). The tagged form covers new members of a locked folder as well as existing ones.
QByteArray taggedIfHeader(const QByteArray &encodedPath, const QString &token);

// The HTTP status codes inside a multistatus answer, in document order; empty when it holds none.
QList<int> multistatusCodes(const QByteArray &body);

} // namespace corkwren
