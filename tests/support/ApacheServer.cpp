// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ApacheServer.h"

#include <QFile>
#include <QHash>

namespace corkwren {

// Reads the settings file that the environment variable points to, one key=value pair per line,
// and builds an ApacheServer from it. Each failure gives nullopt and fills error, which is written
// without a null check, so callers must pass a real string.
std::optional<ApacheServer> ApacheServer::fromEnvironment(QString *error, const char *variable)
{
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty()) {
        *error = QStringLiteral("%1 is not set: run this test through ctest, which starts the server first")
                     .arg(QLatin1String(variable));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2 (did the server's fixture run?)").arg(path, file.errorString());
        return std::nullopt;
    }
    QHash<QString, QString> values;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The split is at the first "=", so a value may hold more of them: "url=x?a=b" gives
        // "x?a=b". Lines without "=" or starting with it are skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    ApacheServer server;
    server.url = QUrl(values.value(QStringLiteral("url")));
    server.tlsUrl = QUrl(values.value(QStringLiteral("tls_url")));
    server.user = values.value(QStringLiteral("user"));
    server.password = values.value(QStringLiteral("password"));
    server.dataFolder = values.value(QStringLiteral("data"));
    server.accessLog = values.value(QStringLiteral("log"));
    // A missing url key gives an empty and so invalid QUrl. The https url, data folder and log may
    // stay empty.
    if (!server.url.isValid() || server.user.isEmpty() || server.password.isEmpty()) {
        *error = QStringLiteral("%1 does not name a server").arg(path);
        return std::nullopt;
    }
    return server;
}

} // namespace corkwren
