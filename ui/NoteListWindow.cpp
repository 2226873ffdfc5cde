// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteListWindow.h"

#include "store/NoteStore.h"
#include "ui/NoteListDelegate.h"
#include "ui/NoteListModel.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

namespace corkwren {

// Turns typing, keys and clicks into searches over the store and into signals for the window's
// owner. A change in the field starts a timer, search() reads the matching notes into the model,
// and the model keeps the query that made its rows. Later reloads and the signals for opening and
// restoring use that kept query, not the field's text. A reload runs in a fixed order: fill the
// model, choose a row, then write the summary.
NoteListWindow::NoteListWindow(const NoteStore *store, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_store(store)
{
    setObjectName(QStringLiteral("noteList"));
    setWindowTitle(tr("All notes"));
    resize(460, 580);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(tr("Search notes"));
    m_field->setAccessibleName(tr("Search notes"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);

    m_model = new NoteListModel(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("noteListView"));
    m_view->setAccessibleName(tr("Notes"));
    m_view->setModel(m_model);
    // The view does not take ownership of a delegate it is given, so the parent passed here is
    // what frees it.
    m_view->setItemDelegate(new NoteListDelegate(m_view));
    // Every row is as high as the first: thousands of rows are laid out without asking each.
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->installEventFilter(this);
    connect(m_view, &QListView::activated, this, &NoteListWindow::activate);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));

    m_export = new QPushButton(tr("Export…"), this);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setToolTip(tr("Exports the notes picked in the list: pick several with Ctrl or Shift and a click"));
    m_export->setAutoDefault(false);
    connect(m_export, &QPushButton::clicked, this, [this] { emit exportRequested(pickedNoteIds()); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 6);
    layout->setSpacing(6);
    layout->addWidget(m_field);
    layout->addWidget(m_view, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_summary, 1);
    bottom->addWidget(m_export);
    layout->addLayout(bottom);
    setTabOrder(m_field, m_view);

    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(0);
    connect(&m_searchTimer, &QTimer::timeout, this, &NoteListWindow::search);
    // Starting a running timer restarts it. Text set from code emits textChanged too, not just
    // typing.
    connect(m_field, &QLineEdit::textChanged, &m_searchTimer, qOverload<>(&QTimer::start));

    // In the field, Ctrl+Z takes back typing; in the list it brings back the note deleted last.
    auto *undo = new QShortcut(QKeySequence::Undo, this);
    // A focused line edit claims Ctrl+Z before shortcuts are matched, which keeps this one from
    // firing there.
    connect(undo, &QShortcut::activated, this, &NoteListWindow::undoRequested);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void NoteListWindow::setClock(Clock clock)
{
    m_model->setClock(std::move(clock));
}

void NoteListWindow::showAndSearch()
{
    // A search left waiting would run after this one and move the list back to its first row.
    m_searchTimer.stop();
    search();
    show();
    raise();
    activateWindow();
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
}

QString NoteListWindow::searchText() const
{
    return m_field->text();
}

void NoteListWindow::setSearchText(const QString &text)
{
    m_field->setText(text);
    // Stopped after setText, which may just have started the timer. The direct search gives
    // callers the new rows at once.
    m_searchTimer.stop();
    search();
}

QString NoteListWindow::currentNoteId() const
{
    // Without a current row the index is invalid, its data is an empty QVariant, and the id comes
    // out empty.
    return m_view->currentIndex().data(NoteListModel::IdRole).toString();
}

QStringList NoteListWindow::pickedNoteIds() const
{
    // The selection model promises no row order, hence the sort. Ctrl+A can take in deleted notes
    // as well, which the loop leaves out.
    QModelIndexList picked = m_view->selectionModel()->selectedIndexes();
    std::sort(picked.begin(), picked.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList ids;
    for (const QModelIndex &index : std::as_const(picked)) {
        const QString id = index.data(NoteListModel::IdRole).toString();
        if (!id.isEmpty() && !index.data(NoteListModel::DeletedRole).toBool())
            ids.append(id);
    }
    return ids;
}

void NoteListWindow::search()
{
    // A new search starts at its first note: the most recently edited one that matches.
    const SearchQuery query(m_field->text());
    m_model->setItems(m_store->listNotes(query), query);
    selectRow(0);
    updateSummary();
}

void NoteListWindow::refresh()
{
    // Id and row are read before setItems replaces the rows they refer to.
    const QString current = currentNoteId();
    const int row = m_view->currentIndex().row();
    m_model->setItems(m_store->listNotes(m_model->query()), m_model->query());
    const int found = m_model->rowOf(current);
    // If the note is gone, its old row is used, held within the list: row 7 with 6 rows left gives
    // 5. With no current row (-1) or an empty list this gives 0, and selectRow clears the choice
    // if there is no row 0.
    selectRow(found >= 0 ? found : std::max(0, std::min(row, m_model->rowCount() - 1)));
    updateSummary();
}

void NoteListWindow::selectRow(int row)
{
    // The heading is no note: the row after it is.
    if (row >= 0 && row < m_model->rowCount() && !(m_model->flags(m_model->index(row)) & Qt::ItemIsSelectable))
        row = row + 1 < m_model->rowCount() ? row + 1 : row - 1;
    // Also reached when stepping off the heading leaves no row. With an invalid current index,
    // Enter and Delete do nothing.
    if (row < 0 || row >= m_model->rowCount()) {
        m_view->setCurrentIndex(QModelIndex());
        return;
    }
    const QModelIndex index = m_model->index(row);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
}

void NoteListWindow::updateSummary()
{
    // Live and deleted notes together, without the heading: 3 live and 2 deleted make 5.
    const int count = m_model->noteCount();
    if (m_model->query().isEmpty())
        m_summary->setText(count == 1 ? tr("1 note") : tr("%1 notes").arg(count));
    else if (count == 0)
        m_summary->setText(tr("No note matches “%1”").arg(m_field->text().trimmed()));
    else
        m_summary->setText(count == 1 ? tr("1 note matches") : tr("%1 notes match").arg(count));
}

void NoteListWindow::activate(const QModelIndex &index)
{
    const QString id = index.data(NoteListModel::IdRole).toString();
    if (id.isEmpty())
        return;
    if (index.data(NoteListModel::DeletedRole).toBool())
        emit restoreRequested(id, m_model->query());
    else
        emit openRequested(id, m_model->query());
}

void NoteListWindow::deleteCurrent()
{
    const QModelIndex index = m_view->currentIndex();
    const QString id = index.data(NoteListModel::IdRole).toString();
    if (id.isEmpty() || index.data(NoteListModel::DeletedRole).toBool())
        return;
    // Kept before the signal, because the owner's handler can call refresh() on this window while
    // the emit is still running, and the index may then be out of date.
    const int row = index.row();
    emit deleteRequested(id);
    // The next note takes the deleted one's row, so that Delete pressed again goes on down the list.
    m_model->setItems(m_store->listNotes(m_model->query()), m_model->query());
    // Stays among the live notes: deleting row 4 of 5 leaves 4, so row 3 is chosen. With no live
    // note left it asks for row 0, and selectRow steps past a heading there.
    selectRow(std::min(row, std::max(0, m_model->liveCount() - 1)));
    updateSummary();
}

bool NoteListWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_field) {
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The keyboard stays in the field: moving through the results and typing go together.
            if (m_searchTimer.isActive()) {
                // The waiting search runs first. Otherwise the key would move through the old
                // rows, and the late search would jump back to the first.
                m_searchTimer.stop();
                search();
            }
            // The event passes this filter again with the view as its target. Arrow and page keys
            // carry no printable text, so they reach the view.
            QCoreApplication::sendEvent(m_view, event);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_searchTimer.isActive()) {
                // Text typed just before Enter counts: the first match of the new text opens, not
                // a row of the old search.
                m_searchTimer.stop();
                search();
            }
            activate(m_view->currentIndex());
            return true;
        default:
            return false;
        }
    }
    if (watched == m_view) {
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            deleteCurrent();
            return true;
        }
        // Typing in the list goes on with the search.
        const QString text = key->text();
        // Shift is let through for capitals. Ctrl and Alt combinations stay with the list, so
        // Ctrl+A still selects there.
        if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            m_field->setFocus(Qt::OtherFocusReason);
            // Moves the cursor to the end and drops the selection. The letter would otherwise
            // replace a text that showAndSearch had selected.
            m_field->end(false);
            QCoreApplication::sendEvent(m_field, event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corkwren
