// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

namespace corkwren {

// Makes every statement of one connection whose text contains a fragment fail as it runs (the driver
// hands SQLite ":0", ":1", … where a statement says "?"), as a damaged
// file or a full disk would fail it: the trace callback sees each statement begin, and the progress
// handler, called within the same step, interrupts the one that matches. Until it goes out of scope.
class FailingStatements
{
public:
    FailingStatements(const QString &connectionName, const QByteArray &fragment)
        : m_fragment(fragment)
    {
        const QVariant handle = QSqlDatabase::database(connectionName, false).driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_db = *static_cast<sqlite3 *const *>(handle.constData());
        if (!m_db)
            return;
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &FailingStatements::traced, this);
        sqlite3_progress_handler(m_db, 1, &FailingStatements::progress, this);
    }
    ~FailingStatements()
    {
        if (!m_db)
            return;
        sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    FailingStatements(const FailingStatements &) = delete;
    FailingStatements &operator=(const FailingStatements &) = delete;

    bool isValid() const { return m_db != nullptr; }
    // How many statements failed so far.
    int failed() const { return m_failed; }

private:
    static int traced(unsigned type, void *context, void *, void *text)
    {
        auto *self = static_cast<FailingStatements *>(context);
        if (type == SQLITE_TRACE_STMT && QByteArray(static_cast<const char *>(text)).contains(self->m_fragment))
            self->m_due = true;
        return 0;
    }
    static int progress(void *context)
    {
        auto *self = static_cast<FailingStatements *>(context);
        if (!self->m_due)
            return 0;
        self->m_due = false;
        ++self->m_failed;
        return 1;
    }

    QByteArray m_fragment;
    sqlite3 *m_db = nullptr;
    bool m_due = false;
    int m_failed = 0;
};

} // namespace corkwren
