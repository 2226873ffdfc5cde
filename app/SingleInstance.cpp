// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <optional>

namespace corkwren {

namespace {

// Every request is one line, so that a reader knows when it has one whole: a word, and for an import the
// paths after it as a JSON array of strings (a path may hold any character but a zero, line ends too).
const QByteArray showRequest = "show\n";
const QByteArray listRequest = "list\n";
const QByteArray importRequest = "import ";
const QByteArray shownAnswer = "shown\n";
// Longer than any list of paths a command line can hold.
constexpr qsizetype longestRequest = 4 * 1024 * 1024;

// The paths of an import request's line, or nothing when it is no such request.
std::optional<QStringList> importedPaths(const QByteArray &line)
{
    if (!line.startsWith(importRequest))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.mid(importRequest.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList paths;
    const QJsonArray array = document.array();
    for (const auto &value : array) {
        if (!value.isString())
            return std::nullopt;
        paths.append(value.toString());
    }
    return paths;
}
// A socket path longer than this does not fit the address of a Unix socket.
constexpr qsizetype maximumSocketPath = 100;

} // namespace

QString instanceServerName(const QString &dataFolder)
{
    const QByteArray key = QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha256);
    const QString name = QStringLiteral("corkwren-") + QString::fromLatin1(key.toHex().left(24));
#ifdef Q_OS_UNIX
    // The temporary folder is shared by every user; the runtime folder is the user's alone.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // In a Flatpak sandbox every instance gets a runtime folder of its own; the instances of one app share
    // only the app's folder in it.
    const QString flatpakId = qEnvironmentVariable("FLATPAK_ID");
    if (!runtime.isEmpty() && !flatpakId.isEmpty() && !flatpakId.contains(QLatin1Char('/'))) {
        runtime += QStringLiteral("/app/") + flatpakId;
        QDir().mkpath(runtime);
    }
    if (!runtime.isEmpty()) {
        const QString path = runtime + QLatin1Char('/') + name;
        if (QFile::encodeName(path).size() <= maximumSocketPath)
            return path;
    }
#endif
    return name;
}

bool askRunningInstance(const QString &name, InstanceRequest request, int timeoutMs, const QStringList &paths)
{
    QByteArray line;
    switch (request) {
    case InstanceRequest::ShowNotes:
        line = showRequest;
        break;
    case InstanceRequest::ShowList:
        line = listRequest;
        break;
    case InstanceRequest::Import:
        line = importRequest + QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact) + '\n';
        break;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(qMax(1, int(qMin<qint64>(500, deadline.remainingTime()))))) {
            socket.write(line);
            QByteArray answer;
            while (socket.waitForReadyRead(qMax(1, int(deadline.remainingTime())))) {
                answer += socket.readAll();
                if (answer.contains('\n'))
                    break;
            }
            if (answer == shownAnswer)
                return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

InstanceServer::InstanceServer(QObject *parent)
    : QObject(parent)
{
    // Takes effect only when set before listen().
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &InstanceServer::answer);
}

bool InstanceServer::listen(const QString &name)
{
    QLocalServer::removeServer(name);
    return server.listen(name);
}

void InstanceServer::answer()
{
    while (QLocalSocket *socket = server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
            // One request per connection, one line; anything else is not from this program.
            *received += socket->read(longestRequest + 1 - received->size());
            const qsizetype end = received->indexOf('\n');
            if (end < 0) {
                if (received->size() > longestRequest)
                    socket->disconnectFromServer();
                return;
            }
            const QByteArray request = received->left(end + 1);
            const std::optional<QStringList> paths = importedPaths(request.chopped(1));
            const bool asked = request == showRequest || request == listRequest || paths;
            if (asked)
                socket->write(shownAnswer);
            socket->disconnectFromServer();
            if (request == showRequest)
                emit showRequested();
            else if (request == listRequest)
                emit listRequested();
            else if (paths)
                emit importRequested(*paths);
        });
    }
}

} // namespace corkwren
