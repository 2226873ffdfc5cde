// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"

#include <QString>

#include <utility>

class QSqlDatabase;
class QSqlQuery;

namespace corkwren {

// One named connection to the notes database file. It belongs to the thread that opened it: the main
// thread and the sync thread each keep one on the same file, and SQLite's write-ahead log arbitrates
// between them. Opening brings the file's schema up to date (Schema.h); every layer's rows are written
// through one connection and its WriteTransactions, so a write that spans several layers' tables is
// still one transaction.
//
// Failures are kept as lastError: every statement that fails records its text there, reads included.
class Database
{
public:
    explicit Database(const QString &path);
    ~Database();

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the connection and brings the schema up to date. false means the database is unusable and
    // lastError says why; an existing file is never recreated or emptied.
    bool open();

    QSqlDatabase connection() const;
    QString connectionName() const { return m_connectionName; }
    QString path() const { return m_path; }

    QString lastError() const { return m_lastError; }
    void setLastError(const QString &text) const { m_lastError = text; }
    void recordError(const QSqlQuery &query) const;

    // A statement without parameters; false (with lastError set) when it failed.
    bool exec(const QString &statement);
    // Whether a read ran to its end; on failure lastError says why and *ok, when given, is false.
    bool readSucceeded(const QSqlQuery &query, bool executed, bool *ok) const;

    // A row of meta; empty when there is none, or when the read failed (then *ok is false).
    QString metaValue(const QString &key, bool *ok = nullptr) const;
    bool setMetaValue(const QString &key, const QString &value);

    // Whether this connection's SQLite has the full-text index (FTS5) that the notes list searches with;
    // the schema finds out as it opens.
    bool hasFullTextIndex() const { return m_fullTextIndex; }
    void setFullTextIndex(bool available) { m_fullTextIndex = available; }

    // The time that rows are stamped with, milliseconds since the epoch.
    qint64 now() const { return m_clock(); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    friend class WriteTransaction;

    QString m_connectionName;
    QString m_path;
    // Reads record their failures too, and they are const.
    mutable QString m_lastError;
    // How many WriteTransactions are open on the connection: the outermost is the transaction, the
    // others savepoints inside it.
    int m_writeDepth = 0;
    bool m_fullTextIndex = false;
    Clock m_clock = systemClock();
};

} // namespace corkwren
