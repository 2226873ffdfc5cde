// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/WriteTransaction.h"

#include "store/Database.h"

#include <QSqlQuery>

namespace corkwren {

// Nests writes on one connection through the depth counter kept in Database: at depth 0 a real
// transaction begins, deeper ones are savepoints. They must end innermost first, because the
// savepoints share one name and SQLite picks the newest.
WriteTransaction::WriteTransaction(Database &db)
    : m_db(db)
{
    if (!m_db.exec(m_db.m_writeDepth == 0 ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT write")))
        return;
    ++m_db.m_writeDepth;
    m_open = true;
}

WriteTransaction::~WriteTransaction()
{
    rollback();
}

bool WriteTransaction::commit()
{
    if (!m_open)
        return false;
    if (m_db.exec(m_db.m_writeDepth == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE write"))) {
        --m_db.m_writeDepth;
        m_open = false;
        return true;
    }
    // A failed COMMIT can leave the transaction open in SQLite, so it is ended here.
    rollback();
    return false;
}

void WriteTransaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    // Not recorded: the failure that led here is what lastError must go on saying.
    QSqlQuery query(m_db.connection());
    if (m_db.m_writeDepth > 1) {
        // ROLLBACK TO undoes the writes but keeps the savepoint; RELEASE removes it, so that the
        // outer level's "write" is the newest again.
        query.exec(QStringLiteral("ROLLBACK TO write"));
        query.exec(QStringLiteral("RELEASE write"));
    } else {
        query.exec(QStringLiteral("ROLLBACK"));
    }
    m_db.m_writeDepth = qMax(0, m_db.m_writeDepth - 1);
}

} // namespace corkwren
