// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/ApplyResult.h"
#include "store/Note.h"

#include <QHash>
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

class DeletionNotice;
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
    // Shows every live note where the user can reach it: windows closed through the window system open
    // again, and windows on no current screen move onto the nearest one.
    void showAll();
    void syncNow();
    void showSyncSettings();
    // Stores what every window still holds unsaved (typing of the last 400 ms).
    void flushPendingEdits();
    // Brings a deleted note back, as a local edit, and shows it.
    void restoreNote(const QString &id);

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
    void reloadNotes(const QSet<QString> &changedNotes);
    void showStoredNotes(const QSet<QString> &ids);
    // A conflict copy opening while its original is shown goes beside it; false when it keeps its place.
    bool placeBesideOriginal(Note &note);
    // Places for new notes on the screen (the primary one when null), where no note is yet.
    NotePlaces placesOn(const QScreen *screen) const;
    QRect freePlace(const QScreen *screen = nullptr) const;

    void setupTray();
    void updateStatus();
    void updateRecentlyDeleted();
    void showDeletionNotice(const QString &id, const QRect &place, bool activate);
    void updateLoginStart();
    void setLoginStart(bool enabled);
    // The tray menu, also on a note's header: where there is no tray it is the only way to its entries.
    void showMenu(const QPoint &globalPosition);
    void showSyncFailure(const QString &error);

    NoteStore *store;
    SyncController *controller;
    QPointer<SyncDialog> settingsDialog;
    QSystemTrayIcon *tray = nullptr;
    QMenu *menu = nullptr;
    QAction *statusAction = nullptr;
    QAction *loginAction = nullptr;
    QMenu *recentlyDeletedMenu = nullptr;
    std::unique_ptr<DeletionNotice> deletionNotice;
    QHash<QString, QPointer<NoteWindow>> windows;
    QHash<QString, Note> queuedWindows; // live notes whose windows are yet to open
    QList<QString> windowQueue;         // their order; ids no longer queued are skipped
    QSet<QString> copiesBesideOriginal; // queued conflict copies to be placed beside their original
    bool queueScheduled = false;
    QHash<QString, bool> failingSaves; // notes whose last edit the store refused; warned about once
};

} // namespace corkwren
