// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteManager.h"

#include "store/ConflictCopyPlace.h"
#include "store/NoteStore.h"
#include "sync/NoteFile.h"
#include "sync/SyncController.h"
#include "sync/SyncLedger.h"
#include "transfer/BackupKeeper.h"
#include "transfer/ImportSources.h"
#include "transfer/NoteImport.h"
#include "ui/BackupRestoreDialog.h"
#include "ui/DeletionNotice.h"
#include "ui/DesktopLayering.h"
#include "ui/ExportDialog.h"
#include "ui/GlobalShortcut.h"
#include "ui/ImportDialog.h"
#include "ui/LoginStart.h"
#ifdef CORKWREN_HAVE_PORTAL
#include "ui/BackgroundPortal.h"
#endif
#include "ui/NearestNoteColor.h"
#include "ui/NoteColor.h"
#include "ui/NoteListWindow.h"
#include "ui/NotePlaces.h"
#include "ui/NoteWindow.h"
#include "ui/PlainFileQuestion.h"
#include "ui/ScreenPlacement.h"
#include "ui/ShortcutDialog.h"
#include "ui/SyncDialog.h"
#include "ui/TrayStatus.h"
#include "ui/WindowPositions.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace corkwren {

namespace {

// How many deleted notes the menu offers. Older tombstones only leave the list: the sync bookkeeping
// keeps every one, since other devices may still need them.
constexpr int recentlyDeletedCount = 20;
constexpr int menuTextWidth = 320;

// This device's choice of "Hide all notes", kept across restarts.
const QString hiddenSetting = QStringLiteral("notes_hidden");
// The key of the global shortcut as portable text; empty when turned off, absent for the default.
const QString shortcutSetting = QStringLiteral("global_shortcut");

// What a conflict copy made here says it is from: the computer's name, as other devices know it too.
QString thisDeviceName()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QCoreApplication::translate("corkwren::NoteManager", "this computer") : host;
}

// A window's place belongs to this device alone and is worth no interruption: a save that fails goes
// to the log, and the window keeps its place on screen until its next move saves it again.
void placeSaved(bool saved, const NoteStore &store)
{
    if (!saved)
        qWarning("CorkWren: could not save a note's place: %s", store.lastError().toLocal8Bit().constData());
}

// A choice of this device's (hidden notes, the global shortcut) that cannot be stored holds for this run.
void settingSaved(bool saved, const NoteStore &store)
{
    if (!saved)
        qWarning("CorkWren: could not save a setting: %s", store.lastError().toLocal8Bit().constData());
}

// A menu entry shows text as it is: an "&" would otherwise underline the next letter.
QString menuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A deleted note in the menu: its first line of text, and when it was deleted.
QString deletedEntryText(const Note &note, const QFontMetrics &metrics)
{
    QString firstLine;
    for (const QString &line : note.body.split(QLatin1Char('\n'))) {
        firstLine = line.simplified();
        if (!firstLine.isEmpty())
            break;
    }
    const QDateTime when = note.updatedAt.toLocalTime();
    const QLocale locale;
    const QString time = when.date() == QDate::currentDate() ? locale.toString(when.time(), QLocale::ShortFormat)
                                                             : locale.toString(when, QLocale::ShortFormat);
    return menuText(QCoreApplication::translate("corkwren::NoteManager", "%1 — %2")
                        .arg(metrics.elidedText(firstLine, Qt::ElideRight, menuTextWidth), time));
}

// A stored rectangle as a window can have it; a null one when it cannot be a window's place at all. A
// damaged or foreign database may hold anything here: a place beyond what window systems address (X11's
// coordinates are 16-bit) or an empty size shows nothing, and a size beyond the largest screens costs
// hundreds of megabytes of window buffer or fails outright. Whether the place is on a screen of this
// desktop is another question, answered when the window is shown.
QRect usableGeometry(const QRect &stored)
{
    constexpr int maxCoordinate = 32767;
    constexpr int maxSide = 8192;
    if (stored.width() <= 0 || stored.height() <= 0 || std::abs(stored.x()) > maxCoordinate ||
        std::abs(stored.y()) > maxCoordinate)
        return {};
    return QRect(stored.topLeft(), QSize(std::min(stored.width(), maxSide), std::min(stored.height(), maxSide)));
}

// The screens' work areas, the primary screen's first.
QList<QRect> workAreas()
{
    QList<QRect> areas;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            areas.append(screen->availableGeometry());
    }
    return areas;
}

// Where a window goes so that the user can see and move it: a monitor that was removed, or a resolution
// or scale made smaller, can leave a stored place on no screen at all. Where the window system tells no
// positions, there is nothing to judge.
QRect reachable(const QRect &place)
{
    return windowPositionsKnown() ? reachablePlace(place, workAreas()) : place;
}

} // namespace

NoteManager::NoteManager(NoteStore *store, QObject *parent)
    : QObject(parent)
    , store(store)
    , controller(new SyncController(store, this))
    , globalShortcut(new GlobalShortcut(this))
{
    controller->setPlainFileQuestion(askPlainFileQuestion);
}

NoteManager::~NoteManager()
{
    // Typing of the last 400 ms would otherwise go with the windows.
    flushPendingEdits();
    deletionNotice.reset();
    listWindow.reset();
    for (const QPointer<NoteWindow> &window : std::as_const(windows)) {
        if (window)
            window->close();
    }
    windows.clear();
    // The dialogs are not ours, but they work on the controller and the shortcut that go with us.
    if (settingsDialog)
        settingsDialog->close();
    delete shortcutDialog;
    // They read the store, which goes soon after the manager.
    delete importDialog;
    delete exportDialog;
    delete restoreDialog;
}

void NoteManager::start()
{
    hidden = store->setting(hiddenSetting) == QLatin1String("1");
    setupTray();
    refreshLoginStart();

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (auto *note = now ? qobject_cast<NoteWindow *>(now->window()) : nullptr)
            lastActive = note;
    });
    // Notes brought in front stay there while the user works in them (or in the list) and go back to
    // the desktop layer the moment another program takes over.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && inFront)
            sendNotesBack();
    });

    connect(controller, &SyncController::aboutToSync, this, &NoteManager::flushPendingEdits);
    connect(controller, &SyncController::syncFinished, this, &NoteManager::reloadNotes);
    connect(controller, &SyncController::syncFinished, this, &NoteManager::tellOfNewDeviceId);
    connect(controller, &SyncController::statusChanged, this, &NoteManager::updateStatus);
    connect(controller, &SyncController::manualSyncFailed, this, &NoteManager::showSyncFailure);
    updateStatus();
    tellOfNewDeviceId();
    // Reading the secrets and the first pass run while the windows open, not after them.
    controller->start();
    setUpGlobalShortcut();

    const QList<Note> notes = store->loadNotes();
    // Stored notes open where they were; one without a place on this device is left to the window system.
    for (const Note &note : notes)
        queueWindow(note);
    // Not a single note: the one made now shows, even when the notes were hidden at the last quit.
    if (notes.isEmpty()) {
        if (NoteWindow *window = createAndShowNote())
            window->show();
    }
    openQueuedWindows();
}

void NoteManager::createNote()
{
    // From a menu: the tray's or a note's, on the screen where the menu was used.
    createNoteOn(QGuiApplication::screenAt(QCursor::pos()));
}

void NoteManager::createNoteOn(const QScreen *screen)
{
    NoteWindow *window = createAndShowNote(screen);
    if (!window)
        return;
    // Asked for now: it comes in front of what the user was doing, until the user turns back to that.
    window->show();
    if (noteLayer(window) != NoteLayer::Top)
        setNoteLayer(window, NoteLayer::Front);
    inFront = true;
    window->raise();
    window->activateWindow();
    window->focusText(0);
}

void NoteManager::showAll()
{
    if (hidden) {
        hidden = false;
        settingSaved(store->saveSetting(hiddenSetting, QStringLiteral("0")), *store);
        if (hideAction)
            hideAction->setChecked(false);
    }
    // A window that the window system closed (Alt+F4) left a live note behind: it opens again.
    QSet<QString> closed;
    for (auto entry = windows.cbegin(); entry != windows.cend(); ++entry) {
        if (!*entry)
            closed.insert(entry.key());
    }
    for (const QString &id : std::as_const(closed))
        windows.remove(id);
    // Where they were when closed: only a place on no screen is changed, by openWindow.
    for (Note note : store->notesById(closed)) {
        if (note.deleted)
            continue;
        if (note.geometry.isNull()) {
            note.geometry = freePlace();
            placeSaved(store->saveGeometry(note.id, note.geometry), *store);
        }
        openWindow(note);
    }

    for (const QPointer<NoteWindow> &window : std::as_const(windows)) {
        if (!window)
            continue;
        if (window->isMinimized())
            window->showNormal();
        const QRect place = reachable(window->geometry());
        if (place != window->geometry())
            window->setShownPlace(place);
        window->show();
    }
    bringNotesToFront();
}

void NoteManager::bringNotesToFront()
{
    NoteWindow *focus = lastActive && lastActive->isVisible() ? lastActive.data() : nullptr;
    for (const QPointer<NoteWindow> &window : std::as_const(windows)) {
        if (!window || !window->isVisible() || noteLayer(window) == NoteLayer::Top)
            continue;
        setNoteLayer(window, NoteLayer::Front);
        window->raise();
        if (!focus)
            focus = window;
    }
    inFront = true;
    allInFront = true;
    // The note used last comes out on top with the keyboard, as the user left it.
    if (focus) {
        focus->raise();
        focus->activateWindow();
    }
}

void NoteManager::sendNotesBack()
{
    inFront = false;
    allInFront = false;
    for (const QPointer<NoteWindow> &window : std::as_const(windows)) {
        if (window && noteLayer(window) == NoteLayer::Front)
            setNoteLayer(window, NoteLayer::Desktop);
    }
}

void NoteManager::setNotesHidden(bool hide)
{
    if (!hide) {
        showAll();
        return;
    }
    // Before the windows go: typing of the last moments is stored, and a copy it makes opens hidden too.
    hidden = true;
    settingSaved(store->saveSetting(hiddenSetting, QStringLiteral("1")), *store);
    if (hideAction)
        hideAction->setChecked(true);
    flushPendingEdits();
    sendNotesBack();
    for (const QPointer<NoteWindow> &window : std::as_const(windows)) {
        if (window)
            window->hide();
    }
}

void NoteManager::showList()
{
    if (!listWindow) {
        listWindow = std::make_unique<NoteListWindow>(store);
        connect(listWindow.get(), &NoteListWindow::openRequested, this, &NoteManager::openNote);
        connect(listWindow.get(), &NoteListWindow::restoreRequested, this,
                [this](const QString &id, const SearchQuery &query) {
                    restoreNote(id);
                    openNote(id, query);
                });
        connect(listWindow.get(), &NoteListWindow::deleteRequested, this,
                [this](const QString &id) { deleteNote(id, false); });
        connect(listWindow.get(), &NoteListWindow::exportRequested, this, &NoteManager::showExport);
        connect(listWindow.get(), &NoteListWindow::undoRequested, this, [this] {
            if (deletionNotice && !deletionNotice->noteId().isEmpty())
                restoreNote(deletionNotice->noteId());
            listWindow->activateWindow();
        });
    }
    listWindow->showAndSearch();
}

void NoteManager::refreshList()
{
    if (listWindow && listWindow->isVisible())
        listWindow->refresh();
}

NoteWindow *NoteManager::windowForNote(const QString &id)
{
    if (queuedWindows.contains(id))
        openQueuedWindow(id);
    if (const auto entry = windows.constFind(id); entry != windows.constEnd()) {
        if (*entry)
            return *entry;
        // Closed through the window system: it opens again.
        windows.erase(entry);
    }
    const QList<Note> notes = store->notesById({id});
    if (notes.isEmpty() || notes.first().deleted)
        return nullptr;
    Note note = notes.first();
    if (note.geometry.isNull()) {
        note.geometry = freePlace();
        placeSaved(store->saveGeometry(note.id, note.geometry), *store);
    }
    return openWindow(note);
}

void NoteManager::openNote(const QString &id, const SearchQuery &query)
{
    NoteWindow *window = windowForNote(id);
    if (!window) {
        // Deleted meanwhile, by a pass or elsewhere: the list shows it as it is now.
        refreshList();
        return;
    }
    if (window->isMinimized())
        window->showNormal();
    const QRect place = reachable(window->geometry());
    if (place != window->geometry())
        window->setShownPlace(place);
    window->show();
    if (noteLayer(window) != NoteLayer::Top)
        setNoteLayer(window, NoteLayer::Front);
    inFront = true;
    window->raise();
    window->activateWindow();
    // At the first word found; without a search, at the end, where the user goes on writing.
    const QString text = window->currentText();
    const QList<TextRange> found = query.ranges(text);
    window->focusText(found.isEmpty() ? text.size() : found.first().start);
}

void NoteManager::syncNow()
{
    if (controller->isReady())
        controller->syncNow();
    else
        showSyncSettings();
}

void NoteManager::showSyncSettings()
{
    if (!settingsDialog) {
        settingsDialog = new SyncDialog(controller);
        settingsDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    settingsDialog->show();
    settingsDialog->raise();
    settingsDialog->activateWindow();
}

NoteWindow *NoteManager::createAndShowNote(const QScreen *screen)
{
    Note note = store->createNote(notePalette().first().key);
    if (note.id.isEmpty()) {
        qWarning("CorkWren: could not create note: %s", store->lastError().toLocal8Bit().constData());
        return nullptr;
    }
    note.geometry = freePlace(screen);
    placeSaved(store->saveGeometry(note.id, note.geometry), *store);
    return openWindow(note);
}

NoteWindow *NoteManager::openWindow(Note note)
{
    QRect shown;
    if (!note.geometry.isNull()) {
        const QRect usable = usableGeometry(note.geometry);
        if (usable.isNull()) {
            // No place a window can have at all: the note gets a new one.
            note.geometry = freePlace();
            placeSaved(store->saveGeometry(note.id, note.geometry), *store);
        } else if (const QRect place = reachable(usable); place != note.geometry) {
            // A place this run's screens do not reach (fewer monitors, a lower resolution, a larger
            // scale): the note shows where it fits, and the stored place stays for the next run.
            shown = place;
        }
    }
    auto *window = new NoteWindow(note);
    if (noticesShown.contains(note.id))
        window->setSyncNotice(syncNotice(note.id));
    if (!shown.isNull())
        window->setShownPlace(shown);
    // Whose version a conflict copy holds: this device makes copies of its own edits only.
    if (!note.conflictOf.isEmpty())
        window->setConflictOrigin(store->createdHere(note.id) ? thisDeviceName()
                                                              : SyncLedger(*store).conflictCopyOrigin(note.id));
    connect(window, &NoteWindow::bodyChanged, this,
            [this, window](const QString &, const QString &body) { saveTypedBody(window, body); });
    // Like typing and deleting, a colour or a dismissed mark is for the version the window shows.
    connect(window, &NoteWindow::colorChanged, this, [this, window](const QString &id, const QString &color) {
        followShownVersion(window, store->setColorIfUnchanged(id, window->storedBody(), color));
    });
    // Window places are per device and never synchronised.
    connect(window, &NoteWindow::geometryChanged, this, [this](const QString &id, const QRect &geometry) {
        // Where the window system tells no positions (Wayland says (0, 0) for every window), storing one
        // would lose the note's real place on every platform: only the size is the window's own there.
        if (windowPositionsKnown())
            placeSaved(store->saveGeometry(id, geometry), *store);
        else
            placeSaved(store->saveSize(id, geometry.size()), *store);
    });
    connect(window, &NoteWindow::newNoteRequested, this, [this, window] { createNoteOn(window->screen()); });
    connect(window, &NoteWindow::headerMenuRequested, this,
            [this, window](const QPoint &position) { showNoteMenu(window, position); });
    connect(window, &NoteWindow::deleteRequested, this, &NoteManager::removeNote);
    // The copy becomes a note of its own, and the version it lost against goes, with the usual notice to
    // bring it back; nothing goes where a pass has brought a version of the copy the user has not seen.
    connect(window, &NoteWindow::keepThisOneRequested, this, [this, window](const QString &id) {
        const std::optional<Note> copy = store->note(id);
        const ApplyResult result = store->clearConflictIfUnchanged(id, window->storedBody());
        followShownVersion(window, result);
        if (result == ApplyResult::Applied && copy && !copy->conflictOf.isEmpty())
            deleteNote(copy->conflictOf, window->isActiveWindow());
        updateStatus();
    });
    connect(window, &NoteWindow::conflictDismissed, this, [this, window](const QString &id) {
        followShownVersion(window, store->clearConflictIfUnchanged(id, window->storedBody()));
        updateStatus();
    });
    // Like its place, a property of this screen: stored for this device only, never synchronised.
    connect(window, &NoteWindow::keepOnTopChanged, this, [this, window](const QString &id, bool keepOnTop) {
        if (!store->setKeepOnTop(id, keepOnTop, windowPositionsKnown() ? window->geometry() : QRect()))
            qWarning("CorkWren: could not keep a note on top: %s", store->lastError().toLocal8Bit().constData());
    });
    connect(window, &NoteWindow::textSizeChanged, this, [this, window](const QString &id, int textSize) {
        if (!store->setTextSize(id, textSize, windowPositionsKnown() ? window->geometry() : QRect()))
            qWarning("CorkWren: could not keep a note's text size: %s", store->lastError().toLocal8Bit().constData());
    });
    connect(window, &NoteWindow::allNotesRequested, this, &NoteManager::showList);

    windows.insert(note.id, window);
    registerNoteWindow(window);
    if (!hidden)
        window->show();
    return window;
}

void NoteManager::queueWindow(const Note &note)
{
    if (!queuedWindows.contains(note.id))
        windowQueue.append(note.id);
    queuedWindows.insert(note.id, note);
}

void NoteManager::openQueuedWindows()
{
    // Small enough that a batch takes a few milliseconds, large enough that the batches come quickly.
    constexpr int windowsPerBatch = 20;
    queueScheduled = false;
    for (int opened = 0; opened < windowsPerBatch && !windowQueue.isEmpty();) {
        const QString id = windowQueue.takeFirst();
        if (!queuedWindows.contains(id))
            continue;
        openQueuedWindow(id);
        ++opened;
    }
    if (!windowQueue.isEmpty() && !queueScheduled) {
        queueScheduled = true;
        QTimer::singleShot(0, this, &NoteManager::openQueuedWindows);
    }
}

void NoteManager::openQueuedWindow(const QString &id)
{
    Note note = queuedWindows.take(id);
    if (!copiesBesideOriginal.remove(id)) {
        openWindow(note);
        return;
    }
    // The original first, wherever it stands in the queue: the copy goes beside it.
    if (queuedWindows.contains(note.conflictOf))
        openQueuedWindow(note.conflictOf);
    const bool besideOriginal = placeBesideOriginal(note);
    if (!besideOriginal && note.geometry.isNull()) {
        note.geometry = freePlace();
        placeSaved(store->saveGeometry(note.id, note.geometry), *store);
    }
    NoteWindow *window = openWindow(note);
    // Over the notes, so that the user sees the two versions at once.
    if (besideOriginal)
        window->raise();
}

void NoteManager::saveTypedBody(NoteWindow *window, const QString &body)
{
    const QString id = window->noteId();
    QString copyId;
    switch (store->saveTypedBody(id, window->storedBody(), body, &copyId)) {
    case SaveResult::Saved:
        window->markSaved(body);
        failingSaves.remove(id);
        controller->scheduleSync();
        refreshList();
        return;
    case SaveResult::KeptAsCopy:
        // A sync pass replaced or deleted the note since the text was typed on it: the text is a copy of
        // its own now, and the window shows the note as it is.
        failingSaves.remove(id);
        controller->scheduleSync();
        showStoredNotes({id, copyId});
        refreshList();
        return;
    case SaveResult::Failed:
        // The database refused the edit (full disk, a lock held too long): the text stays in the window
        // as unsaved and is tried again, so neither a retry nor a sync pass can drop it.
        if (!std::exchange(failingSaves[id], true))
            qWarning("CorkWren: could not save a note: %s", store->lastError().toLocal8Bit().constData());
        window->saveFailed();
        return;
    }
}

void NoteManager::followShownVersion(NoteWindow *window, ApplyResult result)
{
    const QString id = window->noteId();
    switch (result) {
    case ApplyResult::Applied:
        controller->scheduleSync();
        refreshList();
        return;
    case ApplyResult::Stale:
        // A sync pass brought a version the user has not seen: the choice is not written over it, and the
        // window shows that version. Text typed on the old one is kept as a copy first.
        window->flushPendingEdit();
        showStoredNotes({id});
        return;
    case ApplyResult::ApplyFailed:
        qWarning("CorkWren: could not change a note: %s", store->lastError().toLocal8Bit().constData());
        // The window goes back to what is stored, so that it shows no choice that was not kept.
        showStoredNotes({id});
        return;
    }
}

void NoteManager::removeNote(const QString &id)
{
    const QPointer<NoteWindow> window = windows.value(id);
    if (window)
        deleteNote(id, window->isActiveWindow());
}

void NoteManager::deleteNote(const QString &id, bool activateNotice)
{
    const QPointer<NoteWindow> window = windows.value(id);
    // What is deleted is the version the window shows. Text typed in the last moments goes with it.
    QString shown;
    QRect place;
    if (window) {
        shown = window->storedBody();
        place = window->geometry();
    } else {
        const std::optional<Note> stored = store->note(id);
        if (!stored || stored->deleted)
            return;
        shown = stored->body;
    }
    // From the list, the notice stands over the list, where the user is looking.
    if (listWindow && listWindow->isActiveWindow())
        place = listWindow->geometry();
    switch (store->deleteNoteIfUnchanged(id, shown)) {
    case ApplyResult::Applied:
        windows.remove(id);
        queuedWindows.remove(id);
        copiesBesideOriginal.remove(id);
        if (window)
            window->close();
        controller->scheduleSync();
        showDeletionNotice(id, place, activateNotice);
        refreshList();
        return;
    case ApplyResult::Stale:
        // A sync pass brought another version, which the user has not seen: nothing is deleted.
        if (window)
            followShownVersion(window, ApplyResult::Stale);
        refreshList();
        return;
    case ApplyResult::ApplyFailed:
        qWarning("CorkWren: could not delete a note: %s", store->lastError().toLocal8Bit().constData());
        return;
    }
}

void NoteManager::showDeletionNotice(const QString &id, const QRect &place, bool activate)
{
    if (!deletionNotice) {
        deletionNotice = std::make_unique<DeletionNotice>();
        connect(deletionNotice.get(), &DeletionNotice::undoRequested, this, &NoteManager::restoreNote);
    }
    deletionNotice->showFor(id, place, activate);
}

void NoteManager::restoreNote(const QString &id)
{
    // The note whose window shows the text: the note itself, or the copy of it that holds its text already.
    QString shown;
    switch (store->restoreNote(id, &shown)) {
    case ApplyResult::Applied:
        break;
    case ApplyResult::Stale:
        return;
    case ApplyResult::ApplyFailed:
        qWarning("CorkWren: could not restore a note: %s", store->lastError().toLocal8Bit().constData());
        return;
    }
    if (deletionNotice && deletionNotice->noteId() == id)
        deletionNotice->hide();
    // A window closed through the window system stays closed on a sync; a note asked back is shown.
    if (const auto entry = windows.constFind(shown); entry != windows.constEnd() && !*entry)
        windows.erase(entry);
    showStoredNotes({shown});
    if (NoteWindow *window = windowForNote(shown)) {
        window->show();
        if (noteLayer(window) != NoteLayer::Top)
            setNoteLayer(window, NoteLayer::Front);
        inFront = true;
        window->raise();
        window->activateWindow();
    }
    controller->scheduleSync();
    updateStatus();
    refreshList();
}

void NoteManager::flushPendingEdits()
{
    // A flushed edit can open and close windows (a conflict copy), so the map is not walked while it
    // changes.
    const QList<QPointer<NoteWindow>> open = windows.values();
    for (const QPointer<NoteWindow> &window : open) {
        if (window)
            window->flushPendingEdit();
    }
}

void NoteManager::reloadNotes(const QSet<QString> &changedNotes)
{
    // Pending typing is stored first, against the body it was typed on: where the pass replaced or
    // deleted that note, the text becomes a conflict copy before the window follows the pass.
    flushPendingEdits();
    showStoredNotes(changedNotes);
    updateStatus();
    refreshList();
}

void NoteManager::showStoredNotes(const QSet<QString> &ids)
{
    QSet<QString> live;
    // A pass may bring thousands of notes: their places go to the store together, not a commit each, and
    // are found together.
    QHash<QString, QRect> newPlaces;
    std::optional<NotePlaces> places;
    const QList<Note> notes = store->notesById(ids);
    for (Note note : notes) {
        if (note.deleted)
            continue;
        live.insert(note.id);
        const auto entry = windows.constFind(note.id);
        if (entry != windows.constEnd()) {
            // A window the user closed stays closed until "Show all notes". Text whose save failed stays in its
            // window until it is stored; that save then finds the new version and keeps the text as a copy.
            if (*entry && !(*entry)->hasUnsavedEdit())
                (*entry)->applyNote(note);
            continue;
        }
        if (queuedWindows.contains(note.id)) {
            // Its window opens with the version the store has now.
            queuedWindows.insert(note.id, note);
            continue;
        }
        // A conflict copy gets its place beside the original as its window opens: the original's window may
        // be waiting in the queue too, behind it.
        if (!note.conflictOf.isEmpty()) {
            copiesBesideOriginal.insert(note.id);
        } else if (note.geometry.isNull()) {
            if (!places)
                places.emplace(placesOn(nullptr));
            note.geometry = places->next();
            newPlaces.insert(note.id, note.geometry);
        }
        queueWindow(note);
    }
    placeSaved(store->saveGeometries(newPlaces), *store);

    // Deleted, or gone from the database altogether.
    for (const QString &id : ids) {
        if (!live.contains(id)) {
            queuedWindows.remove(id);
            copiesBesideOriginal.remove(id);
        }
        const auto entry = windows.constFind(id);
        if (live.contains(id) || entry == windows.constEnd() || (*entry && (*entry)->hasUnsavedEdit()))
            continue;
        if (const QPointer<NoteWindow> window = windows.take(id))
            window->close();
    }
    openQueuedWindows();
}

bool NoteManager::placeBesideOriginal(Note &note)
{
    if (note.conflictOf.isEmpty())
        return false;
    const QPointer<NoteWindow> original = windows.value(note.conflictOf);
    if (!original || !original->isVisible())
        return false;
    // Nor beside a window that closes in the same reload because the pass deleted its note.
    const std::optional<Note> stored = store->note(note.conflictOf);
    if (!stored || stored->deleted)
        return false;
    // Next to the original on its screen, not over it: the copy's stored place (the original's moved a
    // little) would hide most of the other version.
    const QSize size = note.geometry.isValid() ? note.geometry.size() : QSize(240, 220);
    const QScreen *screen = original->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    note.geometry = conflictCopyBeside(original->geometry(), size, area);
    if (windowPositionsKnown())
        placeSaved(store->saveGeometry(note.id, note.geometry), *store);
    return true;
}

NotePlaces NoteManager::placesOn(const QScreen *screen, const QList<QRect> &alsoTaken) const
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Every note that has a window counts, hidden or not, and those yet to open; a window the user closed
    // counts where it was, since "Show all notes" brings it back there.
    QList<QRect> taken = alsoTaken;
    QSet<QString> closed;
    for (auto entry = windows.cbegin(); entry != windows.cend(); ++entry) {
        if (*entry)
            taken.append((*entry)->geometry());
        else
            closed.insert(entry.key());
    }
    for (const Note &note : queuedWindows) {
        if (!note.geometry.isNull())
            taken.append(note.geometry);
    }
    for (const Note &note : store->notesById(closed)) {
        if (!note.deleted && !note.geometry.isNull())
            taken.append(note.geometry);
    }
    return NotePlaces(screen ? screen->availableGeometry() : QRect(), taken);
}

QRect NoteManager::freePlace(const QScreen *screen) const
{
    return placesOn(screen).next();
}

void NoteManager::setupTray()
{
    tray = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
    tray->setToolTip(QStringLiteral("CorkWren"));

    menu = new QMenu;
    menu->addAction(tr("New note"), this, &NoteManager::createNote);
    menu->addAction(tr("All notes"), this, &NoteManager::showList);
    menu->addAction(tr("Show all notes"), this, &NoteManager::showAll);
    hideAction = menu->addAction(tr("Hide all notes"));
    hideAction->setCheckable(true);
    hideAction->setChecked(hidden);
    connect(hideAction, &QAction::triggered, this, &NoteManager::setNotesHidden);
    recentlyDeletedMenu = menu->addMenu(tr("Recently deleted"));
    recentlyDeletedMenu->setObjectName(QStringLiteral("recentlyDeletedMenu"));
    loginAction = menu->addAction(tr("Start at login"));
    loginAction->setCheckable(true);
    connect(loginAction, &QAction::triggered, this, &NoteManager::setLoginStart);
    shortcutAction = menu->addAction(QString(), this, &NoteManager::showShortcutSettings);
    menu->addSeparator();
    // The notes in and out of the program, and its own copies of them (above the sync entries, which
    // scripts and hands find counting from the bottom).
    menu->addAction(tr("Import notes…"), this, [this] { showImport(); });
    menu->addAction(tr("Export notes…"), this, [this] { showExport(); });
    menu->addAction(tr("Restore from a backup…"), this, &NoteManager::showBackups);
    // Only while the daily backup fails: beside the entry that reads the backups.
    backupStatusAction = menu->addAction(QString());
    backupStatusAction->setEnabled(false);
    backupStatusAction->setVisible(false);
    menu->addSeparator();
    statusAction = menu->addAction(QString());
    statusAction->setEnabled(false);
    menu->setToolTipsVisible(true);
    menu->addAction(tr("Sync now"), this, &NoteManager::syncNow);
    menu->addAction(tr("Sync settings…"), this, &NoteManager::showSyncSettings);
    menu->addSeparator();
    menu->addAction(tr("Quit CorkWren"), qApp, &QCoreApplication::quit);

    connect(menu, &QMenu::aboutToShow, this, &NoteManager::prepareMenu);
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    tray->setContextMenu(menu);

    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            // A click brings the notes in front; the next one sends them back.
            if (allInFront)
                sendNotesBack();
            else
                showAll();
            return;
        case QSystemTrayIcon::DoubleClick:
            // The second click of a double click is no wish to send the notes away again.
            showAll();
            return;
        case QSystemTrayIcon::MiddleClick:
            setNotesHidden(!hidden);
            return;
        default:
            return;
        }
    });
    tray->show();
}

void NoteManager::prepareMenu()
{
    updateStatus();
    updateLoginStart();
    updateRecentlyDeleted();
    updateShortcutEntry();
    if (hideAction)
        hideAction->setChecked(hidden);
}

void NoteManager::setUpGlobalShortcut()
{
    connect(globalShortcut, &GlobalShortcut::activated, this,
            [this] { createNoteOn(QGuiApplication::screenAt(QCursor::pos())); });
    connect(globalShortcut, &GlobalShortcut::statusChanged, this, [this](GlobalShortcut::Status status) {
        updateShortcutEntry();
        // Said once, when it happens: the program runs on, and the settings offer another key.
        if (status == GlobalShortcut::Status::Taken) {
            const QString key = globalShortcut->key().toString(QKeySequence::NativeText);
            qWarning("CorkWren: the global shortcut %s is held by another program", qPrintable(key));
            if (tray && !shortcutDialog) {
                tray->showMessage(QStringLiteral("CorkWren"),
                                  tr("%1, the key for a new note, is in use by another program. Choose another one "
                                     "under “Global shortcut…” in the menu.")
                                      .arg(key),
                                  QSystemTrayIcon::Warning, 10000);
            }
        }
    });
    const QString stored = store->setting(shortcutSetting);
    globalShortcut->setKey(stored.isNull() ? GlobalShortcut::defaultKey()
                                           : QKeySequence::fromString(stored, QKeySequence::PortableText));
    updateShortcutEntry();
}

void NoteManager::updateShortcutEntry()
{
    if (!shortcutAction)
        return;
    // Where the desktop offers no global shortcuts, the entry says so and opens nothing.
    const bool available = globalShortcut->isAvailable();
    shortcutAction->setText(menuText(available ? tr("Global shortcut: %1…").arg(globalShortcut->statusText())
                                               : tr("Global shortcut: %1").arg(globalShortcut->statusText())));
    shortcutAction->setEnabled(available);
}

void NoteManager::showShortcutSettings()
{
    if (!shortcutDialog) {
        shortcutDialog = new ShortcutDialog(globalShortcut);
        shortcutDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(shortcutDialog, &ShortcutDialog::keyChosen, this, &NoteManager::chooseGlobalShortcut);
    }
    shortcutDialog->show();
    shortcutDialog->raise();
    shortcutDialog->activateWindow();
}

void NoteManager::chooseGlobalShortcut(const QKeySequence &key)
{
    settingSaved(store->saveSetting(shortcutSetting, key.toString(QKeySequence::PortableText)), *store);
    globalShortcut->setKey(key);
    updateShortcutEntry();
}

void NoteManager::updateStatus()
{
    const QString text = controller->statusText();
    if (statusAction) {
        // A failure's text can run long (a server's address, a path): the menu stays narrow, and the
        // whole text is in the entry's tooltip.
        const QFontMetrics metrics(menu ? menu->font() : QFont());
        statusAction->setText(menuText(metrics.elidedText(text, Qt::ElideRight, menuTextWidth)));
        statusAction->setToolTip(wrappedText(text, QFontMetrics(QToolTip::font()), menuTextWidth));
    }
    const QString backupError = backups && !backups->lastError().isEmpty()
                                    ? tr("The daily backup failed: %1").arg(backups->lastError())
                                    : QString();
    if (backupStatusAction) {
        const QFontMetrics metrics(menu ? menu->font() : QFont());
        backupStatusAction->setText(menuText(metrics.elidedText(backupError, Qt::ElideRight, menuTextWidth)));
        backupStatusAction->setToolTip(wrappedText(backupError, QFontMetrics(QToolTip::font()), menuTextWidth));
        backupStatusAction->setVisible(!backupError.isEmpty());
    }
    if (tray) {
        const QString status = backupError.isEmpty() ? text : text + QLatin1Char('\n') + backupError;
        tray->setToolTip(
            wrappedText(QStringLiteral("CorkWren\n") + status, QFontMetrics(QToolTip::font()), menuTextWidth));
        markSyncFailure(tray, controller->needsAttention() || !backupError.isEmpty());
    }
    updateSyncNotices();
}

void NoteManager::updateSyncNotices()
{
    const QHash<QString, qint64> tooLong = controller->tooLongNotes();
    if (tooLong == noticesShown)
        return;
    QSet<QString> ids(tooLong.keyBegin(), tooLong.keyEnd());
    ids.unite(QSet<QString>(noticesShown.keyBegin(), noticesShown.keyEnd()));
    noticesShown = tooLong;
    for (const QString &id : std::as_const(ids)) {
        if (const QPointer<NoteWindow> window = windows.value(id))
            window->setSyncNotice(syncNotice(id));
    }
}

QString NoteManager::syncNotice(const QString &id) const
{
    const auto size = noticesShown.constFind(id);
    if (size == noticesShown.constEnd())
        return {};
    // The size the note's file would take, as the status line gives it: the user shortens the text until
    // it fits.
    const QLocale locale;
    return tr("This note is too long to sync (%1 of at most %2). Shorten it, and it syncs again.")
        .arg(locale.formattedDataSize(*size), locale.formattedDataSize(noteContentLimit));
}

void NoteManager::updateRecentlyDeleted()
{
    recentlyDeletedMenu->clear();
    const QList<Note> notes = store->recentlyDeleted(recentlyDeletedCount);
    const QFontMetrics metrics(recentlyDeletedMenu->font());
    for (const Note &note : notes) {
        const QString id = note.id;
        recentlyDeletedMenu->addAction(deletedEntryText(note, metrics), this, [this, id] { restoreNote(id); });
    }
    recentlyDeletedMenu->menuAction()->setEnabled(!notes.isEmpty());
}

void NoteManager::updateLoginStart()
{
    if (loginAction)
        loginAction->setChecked(LoginStart().isEnabled());
}

void NoteManager::setLoginStart(bool enabled)
{
#ifdef CORKWREN_HAVE_PORTAL
    if (BackgroundPortal::sandboxed()) {
        // The tick follows the desktop's answer, not the click.
        loginAction->setChecked(!enabled);
        requestLoginStartFromPortal(enabled, false);
        return;
    }
#endif
    LoginStart loginStart;
    if (!loginStart.setEnabled(enabled))
        showLoginStartFailure(loginStart.errorString());
    updateLoginStart();
}

void NoteManager::refreshLoginStart()
{
#ifdef CORKWREN_HAVE_PORTAL
    if (BackgroundPortal::sandboxed()) {
        if (LoginStart().isEnabled())
            requestLoginStartFromPortal(true, true);
        return;
    }
#endif
    LoginStart loginStart;
    if (!loginStart.refresh())
        qWarning("CorkWren: could not renew the autostart entry: %s", qPrintable(loginStart.errorString()));
}

void NoteManager::requestLoginStartFromPortal(bool enabled, bool quiet)
{
#ifdef CORKWREN_HAVE_PORTAL
    if (!portal)
        portal = new BackgroundPortal(this);
    // One answer per request: a new request replaces the connections of the last.
    disconnect(portal, nullptr, this, nullptr);
    connect(portal, &BackgroundPortal::answered, this, [this, enabled, quiet](bool autostart) {
        // Inside the sandbox the autostart folder is the sandbox's own and read by no session: the entry
        // there only records what the desktop granted, for the menu's tick.
        LoginStart record;
        if (!record.setEnabled(autostart))
            qWarning("CorkWren: could not record the start at login: %s", qPrintable(record.errorString()));
        updateLoginStart();
        if (enabled && !autostart && !quiet)
            showLoginStartFailure(tr("The desktop did not allow it."));
    });
    connect(portal, &BackgroundPortal::failed, this, [this, quiet](const QString &error) {
        if (quiet)
            qWarning("CorkWren: the desktop did not renew the start at login: %s", qPrintable(error));
        else
            showLoginStartFailure(error);
    });
    // The portal starts the command inside this program's sandbox.
    portal->requestAutostart(enabled, {QStringLiteral("corkwren")},
                             tr("CorkWren keeps your notes on the desktop from the moment you log in."));
#else
    Q_UNUSED(enabled);
    Q_UNUSED(quiet);
#endif
}

void NoteManager::showLoginStartFailure(const QString &error)
{
    // Not modal: the tray and the notes stay usable while the user reads it.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("CorkWren"),
                                tr("CorkWren could not change whether it starts at login:\n%1").arg(error));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void NoteManager::showNoteMenu(NoteWindow *window, const QPoint &globalPosition)
{
    // One at a time: a platform may send both the menu key and a menu event made of it.
    if (!menu || (noteMenu && noteMenu->isVisible()))
        return;
    delete noteMenu;
    noteMenu = new QMenu;
    noteMenu->setObjectName(QStringLiteral("noteMenu"));
    noteMenu->setAttribute(Qt::WA_DeleteOnClose);
    noteMenu->setToolTipsVisible(true);
    // The entries belong to the window and to the tray menu; this menu only shows them. A link at the text
    // cursor comes first and is chosen already, so that Enter opens it.
    QAction *openLink = window->openLinkAction();
    if (openLink) {
        noteMenu->addAction(openLink);
        noteMenu->addSeparator();
    }
    noteMenu->addMenu(window->colorMenu());
    noteMenu->addAction(window->keepOnTopAction());
    noteMenu->addAction(window->deleteAction());
    noteMenu->addSeparator();
    noteMenu->addActions(menu->actions());
    connect(noteMenu, &QMenu::aboutToShow, this, &NoteManager::prepareMenu);
    noteMenu->popup(globalPosition);
    if (openLink)
        noteMenu->setActiveAction(openLink);
}

void NoteManager::showSyncFailure(const QString &error)
{
    tray->showMessage(QStringLiteral("CorkWren"), error, QSystemTrayIcon::Warning, 10000);
}

// Said once, when the database has just taken a new device id because another copy of it used the old
// one: the user may wonder why the sync target lists one more device.
void NoteManager::tellOfNewDeviceId()
{
    if (!store->takeIdentityNotice())
        return;
    const QString text = tr("This notes database is also in use on another computer, or it was restored from a "
                            "backup. So that the two copies never overwrite each other's edits, CorkWren now syncs "
                            "it as a new device. Your notes are unchanged.");
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray->showMessage(QStringLiteral("CorkWren"), text, QSystemTrayIcon::Information, 15000);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("CorkWren"), text);
    box->setObjectName(QStringLiteral("newDeviceIdNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

ImportDialog *NoteManager::importer() const
{
    return importDialog;
}

ExportDialog *NoteManager::exporter() const
{
    return exportDialog;
}

BackupRestoreDialog *NoteManager::backupRestorer() const
{
    return restoreDialog;
}

void NoteManager::setBackupKeeper(BackupKeeper *keeper)
{
    backups = keeper;
    if (backups)
        connect(backups, &BackupKeeper::statusChanged, this, &NoteManager::updateStatus);
    updateStatus();
}

void NoteManager::showImport(const QStringList &paths)
{
    if (!importDialog) {
        // Where the user named what to import, nothing else is looked for.
        const QList<FoundSource> found = paths.isEmpty()
                                             ? findImportSources(SourceRoots::fromEnvironment(), liveTexts(*store))
                                             : QList<FoundSource>();
        importDialog = new ImportDialog(found, paths);
        importDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(importDialog, &ImportDialog::importRequested, this, &NoteManager::importNotes);
    } else {
        for (const QString &path : paths)
            importDialog->addPath(path);
    }
    importDialog->show();
    importDialog->raise();
    importDialog->activateWindow();
    if (!paths.isEmpty())
        importNotes(paths);
}

void NoteManager::importNotes(const QStringList &paths)
{
    ImportResult read;
    for (const QString &path : paths)
        read.append(readNotesFrom(path));
    // Where the source kept a place, the note goes there; elsewhere to the free places of the primary
    // screen, one after the other, clear of the places the source's own notes take.
    const auto kept = [](const ImportedNote &note) {
        return QRect(*note.position, note.size.isValid() ? note.size : NotePlaces::noteSize);
    };
    QList<QRect> sourcePlaces;
    for (const ImportedNote &note : std::as_const(read.notes)) {
        if (note.position)
            sourcePlaces.append(kept(note));
    }
    std::optional<NotePlaces> places;
    const auto place = [this, &places, &kept, &sourcePlaces](const ImportedNote &note) {
        if (note.position)
            return kept(note);
        if (!places)
            places.emplace(placesOn(nullptr, sourcePlaces));
        // A free place is note-sized: a larger size of the source would reach over its neighbours.
        return places->next();
    };
    const ImportSummary summary = addImportedNotes(*store, read.notes, nearestNoteColorKey, place);
    if (!summary.error.isEmpty())
        qWarning("CorkWren: an import stopped: %s", qUtf8Printable(summary.error));
    showStoredNotes(QSet<QString>(summary.created.cbegin(), summary.created.cend()));
    if (!summary.created.isEmpty())
        controller->scheduleSync();
    refreshList();
    if (importDialog)
        importDialog->showReport(summary, read.problems);
}

void NoteManager::showExport(const QStringList &picked)
{
    flushPendingEdits();
    if (!exportDialog) {
        exportDialog = new ExportDialog(store, picked);
        exportDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(exportDialog, &ExportDialog::aboutToExport, this, &NoteManager::flushPendingEdits);
    } else {
        exportDialog->setPicked(picked);
    }
    exportDialog->show();
    exportDialog->raise();
    exportDialog->activateWindow();
}

void NoteManager::showBackups()
{
    flushPendingEdits();
    if (!restoreDialog) {
        restoreDialog =
            new BackupRestoreDialog(store, backups ? backups->folder() : backupFolderFor(store->databasePath()));
        restoreDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(restoreDialog, &BackupRestoreDialog::restoreRequested, this, &NoteManager::restoreBackupNotes);
    } else {
        restoreDialog->refresh();
    }
    restoreDialog->show();
    restoreDialog->raise();
    restoreDialog->activateWindow();
}

void NoteManager::restoreBackupNotes(const QList<BackupChange> &changes)
{
    // What was typed last is today's text, against which the backup's is told apart.
    flushPendingEdits();
    const RestoreOutcome outcome = restoreFromBackup(*store, changes);
    // Like a note asked back from "Recently deleted": shown, in front, also where its window was closed.
    for (const QString &id : outcome.shown) {
        if (const auto entry = windows.constFind(id); entry != windows.constEnd() && !*entry)
            windows.erase(entry);
    }
    showStoredNotes(QSet<QString>(outcome.shown.cbegin(), outcome.shown.cend()));
    for (const QString &id : outcome.shown) {
        if (NoteWindow *window = windowForNote(id)) {
            window->show();
            if (noteLayer(window) != NoteLayer::Top)
                setNoteLayer(window, NoteLayer::Front);
            inFront = true;
            window->raise();
        }
    }
    if (!outcome.shown.isEmpty())
        controller->scheduleSync();
    updateStatus();
    refreshList();
    if (restoreDialog) {
        restoreDialog->refresh();
        if (!outcome.error.isEmpty())
            restoreDialog->showError(tr("Not every note could be restored: %1").arg(outcome.error));
    }
    if (!outcome.error.isEmpty())
        qWarning("CorkWren: could not restore a note from a backup: %s", qUtf8Printable(outcome.error));
}

} // namespace corkwren
