// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoreApplication>
#include <QTest>

namespace corkwren {

// Removes every way to a session bus, so that a keychain job fails at once instead of finding the
// desktop's keyring through the runtime folder or starting a bus of its own.
inline void cutOffSessionBus()
{
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
        qunsetenv(name);
}

// One test executable, two settings: under tests/support/with-keyring.sh (which sets
// CORKWREN_PRIVATE_KEYRING) it runs KeyringTest against a private, unlocked gnome-keyring; started any
// other way it cuts itself off from every session bus and runs NoKeyringTest.
template<typename KeyringTest, typename NoKeyringTest>
int runWithOrWithoutKeyring(int argc, char **argv)
{
    const bool privateKeyring = qEnvironmentVariableIsSet("CORKWREN_PRIVATE_KEYRING");
    if (!privateKeyring)
        cutOffSessionBus();
    QCoreApplication app(argc, argv);
    if (privateKeyring) {
        KeyringTest test;
        return QTest::qExec(&test, argc, argv);
    }
    NoKeyringTest test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace corkwren
