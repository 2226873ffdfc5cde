// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/PortalShortcut.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace corkwren {

// Talks to the desktop portal over D-Bus to get one global shortcut and passes the outcome and its
// presses to the owner. A grab closes the old session and asks for a new one; the answer brings
// the session handle, which starts the bind, and the answer to that becomes the reported status.
// Both calls go through one helper that pairs a token with a request path, and pendingRequest
// holds the latest path. The session string ties the steps together: presses are ignored while it
// is empty.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcutSpec &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcutSpec &shortcut)
{
    argument.beginStructure();
    // Fields must be read in the order the other operator writes them, since a D-Bus structure
    // carries no field names.
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Where the portal puts the request object for a token: the caller's unique bus name without its colon,
// dots made underscores.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    // For the bus name ":1.42" this gives "1.42", then "1_42" after the replacement.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

// Availability is settled once, here: a portal that appears on the bus later does not change it
// for this object. A failed registration query counts as no portal.
PortalShortcut::PortalShortcut(GlobalShortcut *owner, const QDBusConnection &connection)
    : owner(owner)
    , bus(connection)
{
    // Both the element and its list need registering, because bind() sends the list inside a
    // QVariant and QtDBus can only marshal custom types it knows.
    qDBusRegisterMetaType<PortalShortcutSpec>();
    qDBusRegisterMetaType<QList<PortalShortcutSpec>>();
    // Only whether a portal runs at all: whether it has global shortcuts, its first answer tells.
    available =
        bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(QLatin1String(service)).value();
    // This subscription is made once and outlasts single sessions, so onActivated has to compare
    // the session handle itself.
    if (available) {
        bus.connect(QLatin1String(service), QLatin1String(path), QLatin1String(interface), QStringLiteral("Activated"),
                    this, SLOT(onActivated(QDBusMessage)));
    }
}

PortalShortcut::~PortalShortcut()
{
    closeSession();
}

// Only the first chord of a sequence counts. Ctrl+Alt+N becomes "CTRL+ALT+n": modifiers in a fixed
// order, then the key, with letters in lower case.
QString PortalShortcut::triggerFor(const QKeySequence &key)
{
    if (key.isEmpty())
        return {};
    const QKeyCombination combination = key[0];
    QString name;
    const Qt::Key code = combination.key();
    if (code >= Qt::Key_A && code <= Qt::Key_Z)
        name = QChar(char16_t('a' + (code - Qt::Key_A)));
    else if (code >= Qt::Key_0 && code <= Qt::Key_9)
        name = QChar(char16_t('0' + (code - Qt::Key_0)));
    else if (code >= Qt::Key_F1 && code <= Qt::Key_F35)
        name = QStringLiteral("F%1").arg(code - Qt::Key_F1 + 1);
    else if (code == Qt::Key_Space)
        name = QStringLiteral("space");
    else
        return {};
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << name;
    return parts.join(QLatin1Char('+'));
}

void PortalShortcut::request(const QString &method, QList<QVariant> arguments, QVariantMap options,
                             const char *onResponse)
{
    // The counter is shared with the session tokens in grab(), so no two are alike. The first grab
    // uses corkwren1 for the session, corkwren2 for creating it and corkwren3 for binding.
    const QString token = QStringLiteral("corkwren%1").arg(++tokens);
    if (!pendingRequest.isEmpty()) {
        bus.disconnect(QLatin1String(service), pendingRequest, requestInterface, QStringLiteral("Response"), this,
                       nullptr);
    }
    pendingRequest = requestPath(bus, token);
    bus.connect(QLatin1String(service), pendingRequest, requestInterface, QStringLiteral("Response"), this, onResponse);
    // This must be the same token the path above was built from, or the answer would arrive on an
    // object nobody listens to.
    options.insert(QStringLiteral("handle_token"), token);
    // The options go in last, so callers pass only the arguments that come before them.
    arguments.append(options);

    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path), QLatin1String(interface), method);
    call.setArguments(arguments);
    // The watcher serves only to catch a failed call. A successful reply says nothing about the
    // outcome, which comes later through the Response signal.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (!call->isError())
            return;
        // No global shortcuts on this desktop (an older portal), or a portal that refused the call.
        const bool missing =
            call->error().type() == QDBusError::UnknownMethod || call->error().type() == QDBusError::UnknownInterface ||
            call->error().type() == QDBusError::UnknownObject || call->error().type() == QDBusError::ServiceUnknown;
        owner->reportStatus(missing ? GlobalShortcut::Status::Unavailable : GlobalShortcut::Status::Refused);
    });
}

void PortalShortcut::grab(const QKeySequence &key)
{
    // Kept as a member because bind() needs the key only after the portal has answered.
    wanted = key;
    // A session binds its shortcuts once: another key needs another session.
    closeSession();
    if (key.isEmpty()) {
        owner->reportStatus(GlobalShortcut::Status::Off);
        return;
    }
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("corkwren%1").arg(++tokens));
    request(QStringLiteral("CreateSession"), {}, options, SLOT(onSessionCreated(uint, QVariantMap)));
}

void PortalShortcut::onSessionCreated(uint response, const QVariantMap &results)
{
    // A string by the portal's documents; an object path from some.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // A missing handle ends up as an empty string here, which the check below treats as a refusal.
    session = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                  ? handle.value<QDBusObjectPath>().path()
                  : handle.toString();
    if (response != 0 || session.isEmpty()) {
        owner->reportStatus(GlobalShortcut::Status::Refused);
        return;
    }
    bind();
}

void PortalShortcut::bind()
{
    PortalShortcutSpec shortcut;
    shortcut.id = QLatin1String(shortcutId);
    shortcut.options.insert(QStringLiteral("description"),
                            QCoreApplication::translate("corkwren::GlobalShortcut", "New note"));
    const QString trigger = triggerFor(wanted);
    // A key without a portal name is still bound, just without a preferred trigger.
    if (!trigger.isEmpty())
        shortcut.options.insert(QStringLiteral("preferred_trigger"), trigger);
    const QList<PortalShortcutSpec> shortcuts{shortcut};
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts), QString()}, {},
            SLOT(onBound(uint, QVariantMap)));
}

void PortalShortcut::onBound(uint response, const QVariantMap &)
{
    // 1: the user said no; 2: the desktop could not.
    owner->reportStatus(response == 0 ? GlobalShortcut::Status::Active : GlobalShortcut::Status::Refused);
}

void PortalShortcut::onActivated(const QDBusMessage &message)
{
    // (session handle, shortcut id, timestamp, options)
    const QList<QVariant> arguments = message.arguments();
    // The size check guards the two arguments read below.
    if (arguments.size() < 2 || session.isEmpty())
        return;
    const QString from = arguments.at(0).value<QDBusObjectPath>().path();
    // Comparing the handle drops late presses from a session that has since been replaced.
    if (from == session && arguments.at(1).toString() == QLatin1String(shortcutId))
        owner->reportActivation();
}

void PortalShortcut::closeSession()
{
    if (session.isEmpty())
        return;
    // The reply is not awaited, so this also works from the destructor.
    bus.asyncCall(QDBusMessage::createMethodCall(
        QLatin1String(service), session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    session.clear();
}

} // namespace corkwren
