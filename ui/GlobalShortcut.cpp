// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/GlobalShortcut.h"

#ifdef CORKWREN_HAVE_XCB
#include "ui/X11KeyGrab.h"
#endif
#ifdef CORKWREN_HAVE_DBUS
#include "ui/PortalShortcut.h"
#endif

#include <QGuiApplication>

namespace corkwren {

// Picks a backend by the running Qt platform and turns its reports into a status and signals.
// setKey hands the key to the backend, which answers through reportStatus and reportActivation, at
// once or later. With no backend, a chosen key ends as Unavailable.
GlobalShortcut::GlobalShortcut(QObject *parent)
    : QObject(parent)
{
    const QString platform = QGuiApplication::platformName();
#ifdef CORKWREN_HAVE_XCB
    if (platform == QLatin1String("xcb"))
        m_backend = std::make_unique<X11KeyGrab>(this);
#endif
#ifdef CORKWREN_HAVE_DBUS
    // A prefix test, as names such as "wayland-egl" exist too.
    if (platform.startsWith(QLatin1String("wayland")))
        m_backend = std::make_unique<PortalShortcut>(this);
#endif
    Q_UNUSED(platform);
}

GlobalShortcut::~GlobalShortcut() = default;

void GlobalShortcut::setBackend(std::unique_ptr<Backend> backend)
{
    m_backend = std::move(backend);
}

bool GlobalShortcut::isAvailable() const
{
    return m_backend && m_backend->isAvailable();
}

void GlobalShortcut::setKey(const QKeySequence &key)
{
    // A sequence can hold several combinations; only the first is kept, so "Ctrl+K, Ctrl+N"
    // becomes Ctrl+K.
    m_key = key.isEmpty() ? QKeySequence() : QKeySequence(key[0]);
    if (!isAvailable()) {
        reportStatus(m_key.isEmpty() ? Status::Off : Status::Unavailable);
        return;
    }
    // Set before grab, which may report its outcome at once; Pending set afterwards would
    // overwrite it. An empty key goes to grab too, so that the old one is released.
    reportStatus(m_key.isEmpty() ? Status::Off : Status::Pending);
    m_backend->grab(m_key);
}

void GlobalShortcut::reportStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void GlobalShortcut::reportActivation()
{
    // Presses that arrive in any other status, such as Pending, are dropped.
    if (m_status == Status::Active)
        emit activated();
}

QString GlobalShortcut::statusText() const
{
    const QString key = m_key.toString(QKeySequence::NativeText);
    switch (m_status) {
    case Status::Off:
        return isAvailable() ? tr("off") : tr("not available on this desktop");
    case Status::Active:
        return key;
    case Status::Pending:
        return tr("%1, waiting for the desktop").arg(key);
    case Status::Taken:
        return tr("%1 is in use by another program").arg(key);
    case Status::Refused:
        return tr("%1 cannot be used here").arg(key);
    case Status::Unavailable:
        break;
    }
    return tr("not available on this desktop");
}

} // namespace corkwren
