// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/BackgroundPortal.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace corkwren {

namespace {

// Asks the desktop portal over the session bus to set start at login, and reports the outcome
// through answered or failed. An exchange has two stages: the method call returns only the path of
// a request object, and the decision comes later as that object's Response signal. requestPath
// ties the stages together: listenOn sets it along with the subscription, stopListening clears
// both, and onResponse accepts only a signal from that path.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The answers a portal request ends with.
constexpr uint responseSuccess = 0;
// Any other nonzero code, such as 2, takes the last branch of onResponse.
constexpr uint responseCancelled = 1;

} // namespace

BackgroundPortal::BackgroundPortal(QObject *parent)
    : QObject(parent)
{}

// Flatpak sets this variable for the programs it runs. Only its presence counts, not its value.
bool BackgroundPortal::sandboxed()
{
    return qEnvironmentVariableIsSet("FLATPAK_ID");
}

void BackgroundPortal::requestAutostart(bool autostart, const QStringList &commandLine, const QString &reason)
{
    // listenOn does this too, but the early return below never gets that far and would leave an
    // older request's path in place.
    stopListening();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString error = bus.lastError().message();
        // Delayed so that failed is emitted after this method has returned. With this as context,
        // nothing runs if the object is destroyed first.
        QTimer::singleShot(0, this, [this, error] { emit failed(error); });
        return;
    }
    // The portal names the request object after this connection and the token. Listening there before the
    // call means an answer that comes at once is not missed.
    const QString token = QStringLiteral("corkwren%1").arg(++requests);
    // A connection named ":1.42" becomes "1_42", so the first request is expected at
    // /org/freedesktop/portal/desktop/request/1_42/corkwren1. The counter gives each request a
    // path of its own.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listenOn(portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, QStringLiteral("org.freedesktop.portal.Background"),
                                       QStringLiteral("RequestBackground"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("reason"), reason},
                              {QStringLiteral("autostart"), autostart},
                              {QStringLiteral("commandline"), commandLine},
                              {QStringLiteral("dbus-activatable"), false}};
    // No parent window: the request comes from the tray, whose window the portal cannot name.
    call << QString() << options;
    // The call does not block the interface while the portal works; the watcher is a child, so it
    // goes with this object.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &BackgroundPortal::callFinished);
}

void BackgroundPortal::callFinished(QDBusPendingCallWatcher *watcher)
{
    // Not deleted directly, because the watcher is still emitting the signal that led here.
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        stopListening();
        emit failed(reply.error().message());
        return;
    }
    // Older portals choose the request object's path themselves.
    const QString path = reply.value().path();
    // An empty requestPath means the Response has already been handled, so there is nothing left
    // to listen for.
    if (!requestPath.isEmpty() && path != requestPath)
        listenOn(path);
}

void BackgroundPortal::listenOn(const QString &path)
{
    stopListening();
    requestPath = path;
    // The slot is found by this signature text, so it must match the declaration. The trailing
    // QDBusMessage parameter receives the signal itself, from which onResponse takes the path.
    QDBusConnection::sessionBus().connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                                          SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
}

void BackgroundPortal::stopListening()
{
    if (requestPath.isEmpty())
        return;
    // The arguments must equal those given to connect, or the subscription stays; hence the path
    // is cleared only afterwards.
    QDBusConnection::sessionBus().disconnect(portalService, requestPath, requestInterface, QStringLiteral("Response"),
                                             this, SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
    requestPath.clear();
}

void BackgroundPortal::onResponse(uint response, const QVariantMap &results, const QDBusMessage &message)
{
    if (message.path() != requestPath)
        return;
    // Comes before the signals, so that a receiver may start a new request at once without its
    // fresh path being cleared here.
    stopListening();
    // A result without an "autostart" entry reads as false, so it is reported as not starting at
    // login.
    if (response == responseSuccess)
        emit answered(results.value(QStringLiteral("autostart")).toBool());
    else if (response == responseCancelled)
        emit failed(tr("The request was cancelled."));
    else
        emit failed(tr("The desktop ended the request without an answer."));
}

} // namespace corkwren
