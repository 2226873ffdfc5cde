// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/GlobalShortcut.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace corkwren {

// One shortcut as the portal takes it: an id and its options ("description", "preferred_trigger").
struct PortalShortcutSpec
{
    QString id;
    QVariantMap options;
};

// On the bus as a structure of a string and a dictionary, "(sa{sv})".
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcutSpec &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcutSpec &shortcut);

// The global shortcut under Wayland: the desktop's GlobalShortcuts portal, over the session bus. The
// program asks for a session, binds its one shortcut with the key it would like (the desktop may let the
// user choose another), and hears of each press as a signal. Every call is asynchronous: the portal may
// put a question to the user first.
class PortalShortcut : public QObject, public GlobalShortcut::Backend
{
    Q_OBJECT

public:
    static constexpr const char *service = "org.freedesktop.portal.Desktop";
    static constexpr const char *path = "/org/freedesktop/portal/desktop";
    static constexpr const char *interface = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr const char *shortcutId = "new-note";

    explicit PortalShortcut(GlobalShortcut *owner, const QDBusConnection &connection = QDBusConnection::sessionBus());
    ~PortalShortcut() override;

    bool isAvailable() const override { return available; }
    void grab(const QKeySequence &key) override;

    // A key as the shortcuts of the portal write one ("CTRL+ALT+n"); empty where it has no such name.
    static QString triggerFor(const QKeySequence &key);

private slots:
    void onSessionCreated(uint response, const QVariantMap &results);
    void onBound(uint response, const QVariantMap &results);
    void onActivated(const QDBusMessage &message);

private:
    // Calls method with arguments, having first listened for the answer on the request object the portal
    // will make for token, so that an answer that comes at once is not missed.
    void request(const QString &method, QList<QVariant> arguments, QVariantMap options, const char *onResponse);
    void bind();
    void closeSession();

    GlobalShortcut *owner;
    QDBusConnection bus;
    bool available = false;
    QKeySequence wanted;
    QString session;
    QString pendingRequest;
    int tokens = 0;
};

} // namespace corkwren

Q_DECLARE_METATYPE(corkwren::PortalShortcutSpec)
