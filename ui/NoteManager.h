// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/ApplyResult.h"
#include "store/Note.h"
#include "store/SearchQuery.h"
#include "transfer/BackupRestore.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QPoint;
class QScreen;
class QSystemTrayIcon;

namespace corkwren {

class BackgroundPortal;
class BackupKeeper;
class BackupRestoreDialog;
class DeletionNotice;
class ExportDialog;
class ImportDialog;
class GlobalShortcut;
class ShortcutDialog;
class NoteListWindow;
class NotePlaces;
class NoteStore;
class NoteWindow;
class SyncController;
class SyncDialog;

// The application's controller: one window per live note, the tray icon and the sync controller. It
// turns window signals into store writes and brings the windows in line with the store after a sync.
class NoteManager : public QObject
{
    Q_OBJECT

public:
    explicit NoteManager(NoteStore *store, QObject *parent = nullptr);
    ~NoteManager() override;

    void start();

public slots:
    void createNote();
    // Shows every live note where the user can reach it, in front of the other programs' windows until
    // the user turns to one of those (or clicks the tray icon again): windows closed through the window
    // system open again, windows on no current screen move onto the nearest one, and hidden notes show.
    void showAll();
    // Puts the notes brought in front back on the desktop layer.
    void sendNotesBack();
    // "Hide all notes": every note window hidden, until shown again, also across a restart.
    void setNotesHidden(bool hidden);
    // "All notes": the list with its search field.
    void showList();
    void syncNow();
    void showSyncSettings();
    // "Global shortcut…": the key for a new note from any program.
    void showShortcutSettings();
    // Stores what every window still holds unsaved (typing of the last 400 ms).
    void flushPendingEdits();
    // Brings a deleted note back, as a local edit, and shows it.
    void restoreNote(const QString &id);
    // Shows the note in front, with the keyboard in its text at the first match of the query.
    void openNote(const QString &id, const SearchQuery &query = SearchQuery());
    // "Import notes…": the sources found on this computer to tick; with paths (from the command line),
    // those are imported at once and the dialog says what came over.
    void showImport(const QStringList &paths = {});
    // "Export notes…", of every note or of the ones picked in the notes list.
    void showExport(const QStringList &picked = {});
    // "Restore from a backup…".
    void showBackups();

public:
    bool notesInFront() const { return allInFront; }
    bool notesHidden() const { return hidden; }
    NoteListWindow *list() const { return listWindow.get(); }
    ImportDialog *importer() const;
    ExportDialog *exporter() const;
    BackupRestoreDialog *backupRestorer() const;
    // The daily backups, whose failures the tray's status tells; not owned, and none in tests that do
    // not ask for one.
    void setBackupKeeper(BackupKeeper *keeper);

private:
    // A new note at the first free place of the screen (the primary one when null).
    NoteWindow *createAndShowNote(const QScreen *screen = nullptr);
    void createNoteOn(const QScreen *screen);
    NoteWindow *openWindow(Note note);
    // Windows open a batch at a time, each batch from the event loop: the first ones show at once, and
    // the program answers while hundreds or thousands more open.
    void queueWindow(const Note &note);
    void openQueuedWindows();
    void openQueuedWindow(const QString &id);
    void saveTypedBody(NoteWindow *window, const QString &body);
    // After a choice made in a window (colour, conflict mark) that is written only if the note still is
    // the version the window shows.
    void followShownVersion(NoteWindow *window, ApplyResult result);
    void removeNote(const QString &id);
    // Deletes the version shown: the window's, or where there is no window, the stored one. The notice
    // with its Undo takes the keyboard only where asked (a deletion from the list keeps it there).
    void deleteNote(const QString &id, bool activateNotice);
    void bringNotesToFront();
    // The window of a live note, shown, opened now if it has none yet (still to open, or closed).
    NoteWindow *windowForNote(const QString &id);
    void refreshList();
    void reloadNotes(const QSet<QString> &changedNotes);
    void showStoredNotes(const QSet<QString> &ids);
    // A conflict copy opening while its original is shown goes beside it; false when it keeps its place.
    bool placeBesideOriginal(Note &note);
    // Places for new notes on the screen (the primary one when null), where no note is yet, nor one of the
    // places given (of notes that have no window yet).
    NotePlaces placesOn(const QScreen *screen, const QList<QRect> &alsoTaken = {}) const;
    QRect freePlace(const QScreen *screen = nullptr) const;

    void setupTray();
    void updateStatus();
    // The windows of the notes that the last pass could not write say why; the others say nothing.
    void updateSyncNotices();
    QString syncNotice(const QString &id) const;
    void updateRecentlyDeleted();
    // What a menu needs just before it opens: the status, the ticks, the deleted notes.
    void prepareMenu();
    void setUpGlobalShortcut();
    void chooseGlobalShortcut(const QKeySequence &key);
    void updateShortcutEntry();
    void showDeletionNotice(const QString &id, const QRect &place, bool activate);
    void updateLoginStart();
    void setLoginStart(bool enabled);
    // At start: an entry an older version wrote is renewed; in a sandbox the portal is asked again, so
    // that the command it starts stays this version's.
    void refreshLoginStart();
    // In a sandbox: what the desktop answered becomes the menu's tick.
    void requestLoginStartFromPortal(bool enabled, bool quiet);
    void showLoginStartFailure(const QString &error);
    // A note's menu: its own entries (colour, keep on top, delete), then the tray menu's, which are also
    // the only way to those where there is no tray.
    void showNoteMenu(NoteWindow *window, const QPoint &globalPosition);
    void showSyncFailure(const QString &error);
    void tellOfNewDeviceId();
    void importNotes(const QStringList &paths);
    void restoreBackupNotes(const QList<BackupChange> &changes);

    NoteStore *store;
    SyncController *controller;
    QPointer<SyncDialog> settingsDialog;
    QSystemTrayIcon *tray = nullptr;
    QMenu *menu = nullptr;
    QAction *statusAction = nullptr;
    QAction *backupStatusAction = nullptr;
    BackupKeeper *backups = nullptr;
    QPointer<ImportDialog> importDialog;
    QPointer<ExportDialog> exportDialog;
    QPointer<BackupRestoreDialog> restoreDialog;
    QAction *loginAction = nullptr;
    QAction *hideAction = nullptr;
    QAction *shortcutAction = nullptr;
    GlobalShortcut *globalShortcut = nullptr;
    QPointer<ShortcutDialog> shortcutDialog;
    QMenu *recentlyDeletedMenu = nullptr;
    BackgroundPortal *portal = nullptr;
    std::unique_ptr<DeletionNotice> deletionNotice;
    std::unique_ptr<NoteListWindow> listWindow;
    QPointer<QMenu> noteMenu;
    // The note the user was in last: the one that takes the keyboard when the notes come to the front.
    QPointer<NoteWindow> lastActive;
    // Some notes are in front of other programs (a new note, one opened from the list), or all of them
    // (the tray icon's click, "Show all notes", a second start).
    bool inFront = false;
    bool allInFront = false;
    bool hidden = false;
    QHash<QString, QPointer<NoteWindow>> windows;
    QHash<QString, Note> queuedWindows; // live notes whose windows are yet to open
    QList<QString> windowQueue;         // their order; ids no longer queued are skipped
    QSet<QString> copiesBesideOriginal; // queued conflict copies to be placed beside their original
    bool queueScheduled = false;
    QHash<QString, bool> failingSaves;   // notes whose last edit the store refused; warned about once
    QHash<QString, qint64> noticesShown; // the notes too long to sync, as their windows show them
};

} // namespace corkwren
