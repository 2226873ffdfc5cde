// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

namespace corkwren {

// Makes a database file refuse one kind of write to one table, as a full disk or a damaged file would,
// while reads go on working: a trigger in the file itself, so every connection meets it. The refusal's
// text, "refused by the test", becomes part of the store's error. With refuse false it is lifted again.
inline bool refuseWrites(const QString &databasePath, const QString &table, const QString &operation,
                         bool refuse = true)
{
    const QString connection = QStringLiteral("refuse-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        if (db.open()) {
            const QString trigger = QStringLiteral("refuse_%1_%2").arg(table, operation).toLower();
            QSqlQuery query(db);
            done = refuse ? query.exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, "
                                                      "'refused by the test'); END")
                                           .arg(trigger, operation, table))
                          : query.exec(QStringLiteral("DROP TRIGGER %1").arg(trigger));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

} // namespace corkwren
