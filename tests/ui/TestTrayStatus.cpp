// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/TrayStatus.h"

#include "store/NoteStore.h"
#include "support/KeyringTestMain.h"
#include "sync/SyncController.h"
#include "sync/SyncLedger.h"
#include "sync/Target.h"
#include "sync/backends/FolderBackend.h"
#include "ui/NoteManager.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <memory>

using namespace corkwren;

namespace {

// Tests how a sync failure shows in the tray, first in pieces and then as a whole. The line
// breaking done by wrappedText and the mark painted by failureBadged are each checked alone,
// without a store. The last test then runs a NoteManager over a folder target in a temporary
// directory, breaks that target, repairs it, and reads the tray after each pass. It relies on
// initTestCase having installed the flat yellow window icon, which the unmarked tray icon is
// compared with and whose known colour lets the mark be found.
constexpr int passTimeoutMs = 30000;

// Builds pixmaps, so it can only be called once the application object exists.
QIcon plainIcon()
{
    QIcon icon;
    for (int side : {16, 22, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(QColor(255, 242, 158));
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Ranges rather than one exact shade. The fill of plainIcon (255, 242, 158) passes the test on red
// but fails those on green and blue, so an unmarked icon never matches.
bool isMarkRed(const QColor &color)
{
    return color.red() > 180 && color.green() < 80 && color.blue() < 80;
}

// Whether the icon at this size carries the mark: red in its lower right quarter, the rest untouched.
bool badged(const QIcon &icon, int side)
{
    const QImage image = icon.pixmap(QSize(side, side)).toImage();
    bool red = false;
    for (int y = side / 2; y < side; ++y) {
        for (int x = side / 2; x < side; ++x)
            red = red || isMarkRed(image.pixelColor(x, y));
    }
    // One red pixel is enough, and a single pixel near the upper left corner stands for the rest.
    // It is compared with the exact fill of plainIcon, so this helper works for icons made from
    // that one only.
    return red && image.pixelColor(1, 1) == QColor(255, 242, 158);
}

} // namespace

class TestTrayStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wrapsAtSpaces_data();
    void wrapsAtSpaces();
    void badgeAtEverySize();
    void trayShowsAFailedSync();
};

void TestTrayStatus::initTestCase()
{
    // Keeps the standard paths away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication::setWindowIcon(plainIcon());
}

void TestTrayStatus::wrapsAtSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << "Synced just now";
    QTest::newRow("a long failure") << "CorkWren\nSync failed: The server https://cloud.example.com:8443 did not "
                                       "answer within 30 seconds, so nothing was synced. Try again later, 2 conflicts";
    // The address has no space to break at, so its line may stay wider than the limit.
    QTest::newRow("a word wider than a line")
        << "Sync failed: https://cloud.example.com/remote.php/dav/files/annemarie.vandenberghe/Notes/CorkWren/ "
           "returned 507.";
    QTest::newRow("breaks of its own") << "first line\n\nthird line, after an empty one";
    // Both spaces must survive: a wrapper that split into words and joined them again would lose
    // one.
    QTest::newRow("two spaces") << "Could not read /home/ann/My  Notes/info.json: Permission denied, and more "
                                   "words to take it over the width of one line";
}

void TestTrayStatus::wrapsAtSpaces()
{
    QFETCH(QString, text);
    const QFontMetrics metrics(QToolTip::font());
    const int width = 320;
    const QString wrapped = wrappedText(text, metrics, width);

    // Only spaces become line breaks, and every break of the text stays.
    QCOMPARE(QString(wrapped).replace(QLatin1Char('\n'), QLatin1Char(' ')),
             QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QVERIFY(wrapped.count(QLatin1Char('\n')) >= text.count(QLatin1Char('\n')));
    // Only a space turned into a break leaves the text as long as it was, so the two line up.
    QCOMPARE(wrapped.size(), text.size());
    qsizetype start = 0;
    // The bound includes the size itself, so an empty text, or one ending in a break, still gets
    // its last, empty line checked.
    while (start <= wrapped.size()) {
        qsizetype end = wrapped.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = wrapped.size();
        const QString line = wrapped.mid(start, end - start);
        QVERIFY2(metrics.horizontalAdvance(line) <= width || !line.contains(QLatin1Char(' ')), qPrintable(line));
        // A break of its own making comes only where the next word would not have fitted.
        if (end < wrapped.size() && text[end] == QLatin1Char(' ')) {
            // The next word ends at a space or a break. If the break replaced the first of two
            // spaces, this word is empty, and the line plus one space must already be too wide.
            const QString next = wrapped.mid(end + 1).section(QRegularExpression(QStringLiteral("[ \n]")), 0, 0);
            QVERIFY2(metrics.horizontalAdvance(line + QLatin1Char(' ') + next) > width, qPrintable(line));
        }
        start = end + 1;
    }
    if (metrics.horizontalAdvance(text) <= width && !text.contains(QLatin1Char('\n')))
        QCOMPARE(wrapped, text);
}

void TestTrayStatus::badgeAtEverySize()
{
    const QIcon icon = plainIcon();
    const QIcon marked = failureBadged(icon);
    QCOMPARE(marked.availableSizes(), icon.availableSizes());
    for (int side : {16, 22, 64}) {
        QVERIFY2(badged(marked, side), qPrintable(QString::number(side)));
        QVERIFY(!badged(icon, side));
    }
}

// The tray icon carries the mark while the last pass failed, and loses it when one succeeds; its
// tooltip and the status entry's come in lines a tooltip can show.
void TestTrayStatus::trayShowsAFailedSync()
{
    QTemporaryDir dir;
    NoteStore store(dir.filePath(QStringLiteral("corkwren.sqlite")));
    QVERIFY(store.open());
    // The length matters below: the failure text has to be wide enough to wrap.
    const QString folder = dir.filePath(QStringLiteral("a target in a folder whose name is long enough to need "
                                                       "a second line in the tooltip"));
    QVERIFY(QDir().mkpath(folder));
    FolderBackend backend(folder);
    ConnectOptions options;
    options.encrypt = false;
    QCOMPARE(prepareTarget(backend, options).status, ConnectStatus::Connected);
    SyncState state;
    state.kind = QStringLiteral("folder");
    state.location = folder;
    QVERIFY(SyncLedger(store).saveSyncState(state));

    auto manager = std::make_unique<NoteManager>(&store);
    auto *controller = manager->findChild<SyncController *>();
    // Set up before start(), so that the first pass cannot finish unnoticed.
    QSignalSpy finished(controller, &SyncController::syncFinished);
    manager->start();
    auto *tray = manager->findChild<QSystemTrayIcon *>();
    QVERIFY(tray);
    QVERIFY(finished.wait(passTimeoutMs));
    QVERIFY(!controller->needsAttention());
    // Copies of a QIcon share their cache key, so equal keys mean the tray has the window icon
    // itself and not a repainted one.
    QCOMPARE(tray->icon().cacheKey(), QGuiApplication::windowIcon().cacheKey());

    // The target's folder is no longer what it was: the pass fails.
    QVERIFY(QFile::remove(folder + QLatin1Char('/') + targetInfoPath));
    finished.clear();
    controller->syncNow();
    QVERIFY(finished.wait(passTimeoutMs));
    QVERIFY(controller->needsAttention());
    QVERIFY(badged(tray->icon(), 22));
    const QString tip = tray->toolTip();
    QVERIFY2(tip.startsWith(QStringLiteral("CorkWren\nSync failed: ")), qPrintable(tip));
    // One break follows the program's name; at least one more has to come from wrapping.
    QVERIFY2(tip.count(QLatin1Char('\n')) >= 2, qPrintable(tip));
    QCOMPARE(QString(tip).replace(QLatin1Char('\n'), QLatin1Char(' ')),
             QStringLiteral("CorkWren ") + controller->statusText());
    QMenu *menu = tray->contextMenu();
    // The menu is never opened here, so the signal that precedes opening is sent by hand.
    emit menu->aboutToShow();
    bool statusEntryWrapped = false;
    // The status entry is recognised as a disabled action whose tooltip has a line break.
    for (const QAction *action : menu->actions())
        statusEntryWrapped =
            statusEntryWrapped || (!action->isEnabled() && action->toolTip().contains(QLatin1Char('\n')));
    QVERIFY(statusEntryWrapped);

    // Set up again, the next pass succeeds and the mark goes.
    QCOMPARE(prepareTarget(backend, options).status, ConnectStatus::Connected);
    finished.clear();
    controller->syncNow();
    QVERIFY(finished.wait(passTimeoutMs));
    QVERIFY(!controller->needsAttention());
    QCOMPARE(tray->icon().cacheKey(), QGuiApplication::windowIcon().cacheKey());
    QVERIFY(!tray->toolTip().contains(QLatin1String("failed")));
}

int main(int argc, char **argv)
{
    cutOffSessionBus();
    QApplication app(argc, argv);
    TestTrayStatus test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestTrayStatus.moc"
