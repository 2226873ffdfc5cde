// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"
#include "store/SearchQuery.h"

#include <QKeySequence>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace corkwren {

class NoteListModel;
class NoteStore;

// "All notes": every note in one list, the newest edit first, with a search field that has the keyboard
// from the start and filters as the user types. The deleted notes that still hold text follow under
// "Recently deleted". It only reads the store; opening, deleting and bringing back notes are asked of
// whoever shows it.
//
// Keys: typing searches; Up, Down, Page Up and Page Down move in the list from the field too; Enter
// opens the note (or brings a deleted one back); Delete in the list deletes the note; Ctrl+Z brings the
// last deleted note back; Escape closes the window. Ctrl and Shift with a click or an arrow key pick
// several notes, and Ctrl+A picks every one, for "Export…".
class NoteListWindow : public QWidget
{
    Q_OBJECT

public:
    explicit NoteListWindow(const NoteStore *store, QWidget *parent = nullptr);

    void setClock(Clock clock);
    // Shows the window in front with the keyboard in the search field, its text selected, and the list
    // read anew.
    void showAndSearch();
    // Reads the list anew for the same search, keeping the chosen note where it is still listed.
    void refresh();

    QString searchText() const;
    void setSearchText(const QString &text);
    // The note of the current row, or an empty id.
    QString currentNoteId() const;
    // The live notes picked in the list, in the list's order.
    QStringList pickedNoteIds() const;
    NoteListModel *model() const { return m_model; }

signals:
    // Open the note, with the cursor at the first match of the search (an empty search puts it nowhere
    // in particular).
    void openRequested(const QString &id, const SearchQuery &query);
    void restoreRequested(const QString &id, const SearchQuery &query);
    void deleteRequested(const QString &id);
    // Export the picked notes (all of them when none is picked).
    void exportRequested(const QStringList &ids);
    void undoRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search();
    void activate(const QModelIndex &index);
    void deleteCurrent();
    void selectRow(int row);
    void updateSummary();

    const NoteStore *m_store;
    QLineEdit *m_field = nullptr;
    QListView *m_view = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_export = nullptr;
    NoteListModel *m_model = nullptr;
    // Keys typed in one go are searched for once, when the event loop is back.
    QTimer m_searchTimer;
};

} // namespace corkwren
