// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/LoginStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace corkwren;

// Checks that login start is switched by writing and removing one desktop entry in the autostart
// folder, and that the state is read back from that file. Before each test, and each row of a
// table, init() points XDG_CONFIG_HOME at an empty temporary folder, so the user's own autostart
// entries stay untouched; cleanup() puts the variable back. Some tests go through setEnabled(),
// isEnabled() and refresh() and look at the file, others check the text built by the static
// functions that make up the entry. The _data slots hold the rows for the slot of the same name.
class TestLoginStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entryIsWrittenAndRemoved();
    void stateIsReadFromTheFile_data();
    void stateIsReadFromTheFile();
    void execArgument_data();
    void execArgument();
    void commandNamesTheProgramAsThePathFindsIt_data();
    void commandNamesTheProgramAsThePathFindsIt();
    void olderEntryIsRewritten_data();
    void olderEntryIsRewritten();
    void entryPassesTheDesktopValidator();
    void failuresAreReported();

private:
    // A pointer, so that each run gets a new folder; resetting it deletes the folder with all that
    // the test wrote.
    std::unique_ptr<QTemporaryDir> config;
    QByteArray previous;
};

void TestLoginStart::init()
{
    config = std::make_unique<QTemporaryDir>();
    // Read before the next line overwrites it, as cleanup() has no other source for it.
    previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config->path().toUtf8());
}

void TestLoginStart::cleanup()
{
    // Restored before the folder goes, so the variable does not point at a deleted folder.
    qputenv("XDG_CONFIG_HOME", previous);
    config.reset();
}

void TestLoginStart::entryIsWrittenAndRemoved()
{
    const QString path = config->filePath(QStringLiteral("autostart/org.ombrevale.CorkWren.desktop"));
    QCOMPARE(LoginStart::autostartFile(), path);

    // The space in the path matters: further down Exec has to quote it, being a command line,
    // while TryExec takes the bare path.
    LoginStart loginStart(QStringLiteral("/opt/Cork Wren/corkwren"));
    QVERIFY(!loginStart.isEnabled());
    // The folder itself may not exist yet.
    QVERIFY(loginStart.setEnabled(true));
    QVERIFY(loginStart.isEnabled());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    QVERIFY(entry.startsWith(QLatin1String("[Desktop Entry]\nType=Application\nName=CorkWren\n")));
    // A program the search path does not find is named by its path; after an uninstall the desktop skips
    // the entry instead of failing to start it at every login.
    QVERIFY(entry.contains(QLatin1String("\nTryExec=/opt/Cork Wren/corkwren\nExec=\"/opt/Cork Wren/corkwren\"\n")));
    // The menu entry's translations.
    QVERIFY(entry.contains(QLatin1String("\nComment[de]=Haftnotizen auf dem Schreibtisch")));
    // In a desktop file this sign starts a comment line, and the written entry carries none.
    QVERIFY(!entry.contains(QLatin1Char('#')));
    // The hints that keep a tray program from starting before the panel.
    for (const char *hint : {"X-GNOME-Autostart-Delay=", "X-KDE-autostart-after=panel", "X-LXQt-Need-Tray=true"})
        QVERIFY2(entry.contains(QLatin1String(hint)), hint);
    file.close();

    // Switching on what is already on succeeds too and leaves one file, which the next call
    // removes.
    QVERIFY(loginStart.setEnabled(true));
    QVERIFY(loginStart.setEnabled(false));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!loginStart.isEnabled());
    // Nothing to remove is no failure.
    QVERIFY(loginStart.setEnabled(false));
}

void TestLoginStart::stateIsReadFromTheFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("enabled");
    const QByteArray ours = LoginStart::autostartEntry(QStringLiteral("/usr/bin/corkwren")).toUtf8();
    QTest::newRow("ours") << ours << true;
    // The added line counts only if the entry ends with a line break and its last group is the
    // main one, so a change to the end of the entry can break this row.
    QTest::newRow("switched off by the desktop") << ours + "Hidden=true\n" << false;
    // replace() works in place, hence the copy. If the entry no longer held this exact text,
    // nothing would be replaced and the row would fail as still enabled.
    QTest::newRow("switched off by GNOME")
        << QByteArray(ours).replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false") << false;
    // None of the switching keys is there: an entry that does not say otherwise is on.
    QTest::newRow("hand-made") << QByteArray("[Desktop Entry]\nType=Application\nExec=corkwren\n") << true;
}

void TestLoginStart::stateIsReadFromTheFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, enabled);
    QVERIFY(QDir().mkpath(config->filePath(QStringLiteral("autostart"))));
    QFile file(LoginStart::autostartFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Made without a program, since the state depends on the file alone and not on what it starts.
    QCOMPARE(LoginStart().isEnabled(), enabled);
}

void TestLoginStart::execArgument_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("argument");
    QTest::newRow("plain") << "/usr/bin/corkwren"
                           << "/usr/bin/corkwren";
    QTest::newRow("space") << "/home/ada/my apps/corkwren"
                           << "\"/home/ada/my apps/corkwren\"";
    // Two layers of escaping add up. Inside quotes the quote sign becomes \" and the dollar \$,
    // then the file format doubles each backslash, giving \\" and \\$ in the file.
    QTest::newRow("quote and dollar") << "/tmp/a\"b$c/corkwren"
                                      << "\"/tmp/a\\\\\"b\\\\$c/corkwren\"";
    // The same two layers turn one backslash into two and then into four.
    QTest::newRow("backslash") << "/tmp/a\\b/corkwren"
                               << "\"/tmp/a\\\\\\\\b/corkwren\"";
    // A percent sign starts a field code in Exec, so it is doubled; that alone calls for no
    // quotes.
    QTest::newRow("percent") << "/tmp/100%/corkwren"
                             << "/tmp/100%%/corkwren";
}

void TestLoginStart::execArgument()
{
    QFETCH(QString, program);
    QFETCH(QString, argument);
    QCOMPARE(LoginStart::execArgument(program), argument);
}

void TestLoginStart::commandNamesTheProgramAsThePathFindsIt_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("command");
    QTest::newRow("the one on the path") << "bin/corkwren"
                                         << "corkwren";
    // The file given is the target of the link in bin, so following the link shows both to be the
    // same program and the short name will do.
    QTest::newRow("a link to it on the path") << "real/corkwren"
                                              << "corkwren";
    // Same file name but another file: the short name would start the wrong copy, so the full path
    // stays.
    QTest::newRow("another copy") << "build/corkwren"
                                  << "build/corkwren";
    QTest::newRow("no program of that name on the path") << "build/corkwren-test"
                                                         << "build/corkwren-test";
}

void TestLoginStart::commandNamesTheProgramAsThePathFindsIt()
{
    QFETCH(QString, program);
    QFETCH(QString, command);
    const QDir root(config->path());
    for (const char *folder : {"bin", "real", "build"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    // bin/corkwren is not in this list because it is made as a link below.
    for (const char *file : {"real/corkwren", "build/corkwren", "build/corkwren-test"}) {
        QFile executable(root.filePath(QLatin1String(file)));
        QVERIFY(executable.open(QIODevice::WriteOnly));
        executable.write("#!/bin/sh\n");
        executable.close();
        // A search of the path passes over files that are not executable, so without this the link
        // in bin would not be found.
        QVERIFY(executable.setPermissions(executable.permissions() | QFile::ExeOwner));
    }
    QVERIFY(QFile::link(root.filePath(QStringLiteral("real/corkwren")), root.filePath(QStringLiteral("bin/corkwren"))));

    const QByteArray path = qgetenv("PATH");
    // The test's folder comes first, so a corkwren installed in /usr/bin cannot be found in its
    // place.
    qputenv("PATH", root.filePath(QStringLiteral("bin")).toUtf8() + ":/usr/bin");
    const QString named = LoginStart::command(root.filePath(program));
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // later tests would run with the changed path.
    qputenv("PATH", path);
    // An expected command with a slash is relative to the temporary folder, whose name is known
    // only now; one without is the bare name and is compared as it stands.
    QCOMPARE(named, command.contains(QLatin1Char('/')) ? root.filePath(command) : command);
}

void TestLoginStart::olderEntryIsRewritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("rewritten");
    const QByteArray older = "[Desktop Entry]\nType=Application\nName=CorkWren\nComment=Sticky notes on the "
                             "desktop\nExec=/usr/local/bin/corkwren\nIcon=org.ombrevale.CorkWren\nTerminal=false\n"
                             "X-GNOME-Autostart-enabled=true\nX-KDE-autostart-after=panel\n";
    QTest::newRow("an older version's") << older << true;
    // Rewriting this one would switch login start on again against the user's choice, so it has to
    // stay byte for byte.
    QTest::newRow("switched off") << older + "Hidden=true\n" << false;
    QTest::newRow("this version's") << LoginStart::autostartEntry(QStringLiteral("/usr/lib/corkwren/corkwren")).toUtf8()
                                    << false;
    // Empty content means that no file is written, and refresh() must not make one.
    QTest::newRow("none") << QByteArray() << false;
}

void TestLoginStart::olderEntryIsRewritten()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, rewritten);
    const QString path = LoginStart::autostartFile();
    if (!content.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // Declared inside the block so that it is closed, and its content written out, before
        // refresh() reads the file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    LoginStart loginStart(QStringLiteral("/usr/lib/corkwren/corkwren"));
    // Succeeds in every row, also where there is nothing to rewrite; only the file tells the cases
    // apart.
    QVERIFY(loginStart.refresh());
    QFile file(path);
    if (content.isEmpty()) {
        QVERIFY(!file.exists());
        return;
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Comparing all the bytes also shows that the old program path, /usr/local/bin/corkwren, gave
    // way to the present one.
    QCOMPARE(file.readAll(),
             rewritten ? LoginStart::autostartEntry(QStringLiteral("/usr/lib/corkwren/corkwren")).toUtf8() : content);
}

void TestLoginStart::entryPassesTheDesktopValidator()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QVERIFY(LoginStart(QStringLiteral("/opt/Cork Wren/corkwren")).setEnabled(true));
    QProcess validate;
    // Puts errors and normal output in one stream, so the single read below gets both.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {LoginStart::autostartFile()});
    // Also false when the program could not be started, so the exit code below belongs to a
    // finished run.
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray said = validate.readAll();
    // Any output fails the test, so a mere warning with exit code 0 is not let through.
    QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());
}

void TestLoginStart::failuresAreReported()
{
    // A file where the autostart folder should be.
    QFile blocker(config->filePath(QStringLiteral("autostart")));
    // Opening for writing creates the empty file, and with that name taken the folder cannot be
    // made.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginStart loginStart(QStringLiteral("/usr/bin/corkwren"));
    QVERIFY(!loginStart.setEnabled(true));
    // The message has to name the file concerned, written the way the platform writes paths.
    QVERIFY2(loginStart.errorString().contains(QDir::toNativeSeparators(LoginStart::autostartFile())),
             qPrintable(loginStart.errorString()));
    QVERIFY(!loginStart.isEnabled());

    QVERIFY(!LoginStart(QStringLiteral("/tmp/two\nlines")).setEnabled(true));
}

// Nothing here shows a window, so the tests run without a display.
QTEST_GUILESS_MAIN(TestLoginStart)
#include "TestLoginStart.moc"
