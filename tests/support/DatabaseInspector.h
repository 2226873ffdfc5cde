// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Note.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QtDebug>

namespace corkwren {

// A connection of its own for looking at (and damaging) the raw tables of a notes database, as a person
// with the sqlite3 tool would; closed again when it goes out of scope.
class DatabaseInspector
{
public:
    explicit DatabaseInspector(const QString &path)
        : m_name(QStringLiteral("inspect-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~DatabaseInspector()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    DatabaseInspector(const DatabaseInspector &) = delete;
    DatabaseInspector &operator=(const DatabaseInspector &) = delete;

    QList<QVariantList> rows(const QString &sql, const QVariantList &bind = {}) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(sql);
        for (const QVariant &value : bind)
            query.addBindValue(value);
        QList<QVariantList> result;
        if (!query.exec()) {
            qWarning() << "inspector:" << query.lastError().text();
            return result;
        }
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i));
            result.append(row);
        }
        return result;
    }
    QVariant value(const QString &sql, const QVariantList &bind = {}) const
    {
        const auto all = rows(sql, bind);
        return all.isEmpty() ? QVariant() : all.first().value(0);
    }
    bool exec(const QString &sql) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        return query.exec(sql);
    }

private:
    QString m_name;
};

// A version of note id as another device's file brings it.
inline Note remoteVersion(const QString &id, const QString &body)
{
    Note note;
    note.id = id;
    note.body = body;
    note.color = QStringLiteral("blue");
    note.createdAt = utcFromMSecs(1700000000000);
    note.updatedAt = utcFromMSecs(1700000005000);
    note.rev = 42; // a remote rev is never written locally
    return note;
}

} // namespace corkwren
