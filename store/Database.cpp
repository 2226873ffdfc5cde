// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/Database.h"

#include "store/Identifiers.h"
#include "store/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace corkwren {

// Holds one Qt SQL connection by name and turns the outcome of each statement into a bool and a
// stored error text. The constructor touches no file: it only makes a name that no other object
// shares. open() registers the connection under that name, and every later method looks it up by
// the name again, so open() has to come first.
Database::Database(const QString &path)
    : m_connectionName(QStringLiteral("corkwren-") + newId())
    , m_path(path)
{}

Database::~Database()
{
    {
        // The handle lives in its own block because removeDatabase expects no QSqlDatabase for
        // this name to be in use any more. Passing false keeps the lookup from opening a
        // connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool Database::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_path);
    // Two connections share the file; a writer waits for the other one's transaction rather than failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open()) {
        m_lastError = db.lastError().text();
        return false;
    }
    {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // SQLite keeps this setting per connection, not in the file, so each open has to set it
        // again.
        pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return updateSchema(*this);
}

void Database::recordError(const QSqlQuery &query) const
{
    m_lastError = query.lastError().text();
}

bool Database::exec(const QString &statement)
{
    QSqlQuery query(connection());
    if (query.exec(statement))
        return true;
    recordError(query);
    return false;
}

// Call it after the last next(): running out of rows leaves no error, so an empty result still
// counts as success.
bool Database::readSucceeded(const QSqlQuery &query, bool executed, bool *ok) const
{
    // A step that fails after the first row ends the loop like the last row would; only the error tells.
    const bool succeeded = executed && query.lastError().type() == QSqlError::NoError;
    if (!succeeded)
        recordError(query);
    if (ok)
        *ok = succeeded;
    return succeeded;
}

// A missing key and a stored empty value look the same here: an empty string with *ok true.
QString Database::metaValue(const QString &key, bool *ok) const
{
    QSqlQuery query(connection());
    query.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    query.addBindValue(key);
    const bool executed = query.exec();
    const bool found = executed && query.next();
    if (!readSucceeded(query, executed, ok) || !found)
        return {};
    return query.value(0).toString();
}

bool Database::setMetaValue(const QString &key, const QString &value)
{
    QSqlQuery query(connection());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
    query.addBindValue(key);
    query.addBindValue(value);
    if (query.exec())
        return true;
    recordError(query);
    return false;
}

} // namespace corkwren
