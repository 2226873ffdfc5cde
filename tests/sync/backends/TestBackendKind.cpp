// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/BackendKind.h"

#include "sync/backends/FolderBackend.h"
#include "sync/backends/WebDavBackend.h"

#include <QDir>
#include <QObject>
#include <QTest>

using namespace corkwren;

class TestBackendKind : public QObject
{
    Q_OBJECT

private slots:
    void storedNamesStay();
    void knownKinds_data();
    void knownKinds();
    void unknownKinds_data();
    void unknownKinds();
    void normalisedLocation_data();
    void normalisedLocation();
};

// Devices keep these names in their databases: renaming a kind would lose every target set up under it.
void TestBackendKind::storedNamesStay()
{
    QStringList names;
    for (const BackendKind *kind : backendKinds())
        names << kind->name;
    QCOMPARE(names, (QStringList{QStringLiteral("folder"), QStringLiteral("webdav")}));
}

void TestBackendKind::knownKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<bool>("keepsPassword");
    QTest::addColumn<bool>("makesWebDav");
    QTest::newRow("folder") << "folder" << QDir::tempPath() << false << false << false;
    QTest::newRow("webdav") << "webdav"
                            << "https://dav.example.com/notes/" << true << true << true;
}

void TestBackendKind::knownKinds()
{
    QFETCH(QString, name);
    QFETCH(QString, location);
    QFETCH(bool, onServer);
    QFETCH(bool, keepsPassword);
    QFETCH(bool, makesWebDav);
    const BackendKind *kind = findBackendKind(name);
    QVERIFY(kind);
    QCOMPARE(kind->name, name);
    QCOMPARE(kind->onServer, onServer);
    QCOMPARE(kind->keepsPassword, keepsPassword);
    const std::unique_ptr<SyncBackend> backend =
        kind->makeBackend(SyncConnection{name, location, QStringLiteral("ann"), QStringLiteral("pw")});
    QVERIFY(backend);
    QCOMPARE(dynamic_cast<WebDavBackend *>(backend.get()) != nullptr, makesWebDav);
    QCOMPARE(dynamic_cast<FolderBackend *>(backend.get()) != nullptr, !makesWebDav);
}

void TestBackendKind::unknownKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("other") << QStringLiteral("ftp");
    QTest::newRow("in capitals") << QStringLiteral("WebDAV");
    QTest::newRow("with a blank") << QStringLiteral("folder ");
}

// Names are matched as stored, character for character; a kind no backend has is no kind.
void TestBackendKind::unknownKinds()
{
    QFETCH(QString, name);
    QCOMPARE(findBackendKind(name), nullptr);
    QCOMPARE(corkwren::normalisedLocation(name, QStringLiteral("/srv/./notes/")), QStringLiteral("/srv/./notes/"));
}

void TestBackendKind::normalisedLocation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("normalised");
    const QString folder = QStringLiteral("folder");
    QTest::newRow("clean") << folder << "/srv/notes"
                           << "/srv/notes";
    QTest::newRow("trailing slash") << folder << "/srv/notes/"
                                    << "/srv/notes";
    QTest::newRow("dot") << folder << "/srv/./notes"
                         << "/srv/notes";
    QTest::newRow("dot-dot") << folder << "/srv/old/../notes"
                             << "/srv/notes";
    QTest::newRow("doubled slash") << folder << "/srv//notes"
                                   << "/srv/notes";
    QTest::newRow("root") << folder << "/"
                          << "/";
    QTest::newRow("relative") << folder << "notes/./here/" << QDir::current().filePath(QStringLiteral("notes/here"));
    QTest::newRow("empty") << folder << ""
                           << "";
    // A server may give "." or a trailing slash a meaning of its own.
    QTest::newRow("webdav") << "webdav"
                            << "https://dav.example.com/a/./b/../c/"
                            << "https://dav.example.com/a/./b/../c/";
    // Only the user name and password fields are sent: a password in the address is dropped, not stored.
    QTest::newRow("webdav, password in the address") << "webdav"
                                                     << "https://ann:secret@dav.example.com/notes/"
                                                     << "https://ann@dav.example.com/notes/";
}

void TestBackendKind::normalisedLocation()
{
    QFETCH(QString, kind);
    QFETCH(QString, location);
    QFETCH(QString, normalised);
    QCOMPARE(corkwren::normalisedLocation(kind, location), normalised);
}

QTEST_GUILESS_MAIN(TestBackendKind)
#include "TestBackendKind.moc"
