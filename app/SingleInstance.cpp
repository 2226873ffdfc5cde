// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace corkwren {

namespace {

// Every request is one line of the same length, so that a reader knows when it has one whole.
const QByteArray showRequest = "show\n";
const QByteArray listRequest = "list\n";
const QByteArray shownAnswer = "shown\n";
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

bool askRunningInstance(const QString &name, InstanceRequest request, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(qMax(1, int(qMin<qint64>(500, deadline.remainingTime()))))) {
            socket.write(request == InstanceRequest::ShowList ? listRequest : showRequest);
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
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short request per connection; anything else is not from this program.
            if (socket->bytesAvailable() < showRequest.size())
                return;
            const QByteArray request = socket->read(showRequest.size());
            const bool asked = request == showRequest || request == listRequest;
            if (asked)
                socket->write(shownAnswer);
            socket->disconnectFromServer();
            if (request == showRequest)
                emit showRequested();
            else if (request == listRequest)
                emit listRequested();
        });
    }
}

} // namespace corkwren
