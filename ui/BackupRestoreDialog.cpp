// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/BackupRestoreDialog.h"

#include "store/NoteStore.h"
#include "store/SearchQuery.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>

namespace corkwren {

namespace {

// Lets the user pick notes out of a backup and hands the ticked ones to whoever listens to
// restoreRequested; the store is only read here. Control runs in one direction: refresh lists the
// backups, readBackup compares the chosen one with today's notes into m_changes, showChanges puts
// those that match the search into the list, and updateButtons sets the Restore button. Ticks live
// in m_ticked by note id, not in the rows, because the rows are rebuilt with every change of the
// search. Signals of a list are blocked while code fills it.
constexpr int idRole = Qt::UserRole + 1;

// Blank lines at the start are passed over and runs of whitespace shrink to one space: "\n  Buy
// milk\nEggs" gives "Buy milk". A text with nothing but whitespace gives an empty string.
QString firstLine(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            return line.simplified();
    }
    return {};
}

} // namespace

// The store is borrowed, not owned, and is read again with each backup chosen, so it must outlive
// the dialog.
BackupRestoreDialog::BackupRestoreDialog(const NoteStore *store, const QString &backupFolder, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_folder(backupFolder)
{
    setObjectName(QStringLiteral("restoreDialog"));
    setWindowTitle(tr("Restore from a backup"));
    resize(720, 440);

    auto *intro = new QLabel(tr("CorkWren keeps a copy of your notes from each of the last 7 days and from each of "
                                "the last 4 weeks. Choose a backup to see its notes that are not among today's. "
                                "The ticked ones come back as edits, on every synced device; a note that changed "
                                "since keeps today's text, and the backup's opens beside it."),
                             this);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);

    m_backupList = new QListWidget(this);
    m_backupList->setObjectName(QStringLiteral("backupList"));
    m_backupList->setAccessibleName(tr("Backups"));
    connect(m_backupList, &QListWidget::currentRowChanged, this, &BackupRestoreDialog::readBackup);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(tr("Search the backup's notes"));
    m_search->setAccessibleName(tr("Search the backup's notes"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &BackupRestoreDialog::showChanges);

    m_noteList = new QListWidget(this);
    m_noteList->setObjectName(QStringLiteral("noteList"));
    m_noteList->setAccessibleName(tr("Notes of the backup"));
    m_noteList->setWordWrap(true);
    // Each change of a tick passes through here, whether made by the user or by setTicked, which
    // keeps m_ticked in step with the visible rows.
    connect(m_noteList, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        const QString id = item->data(idRole).toString();
        if (item->checkState() == Qt::Checked)
            m_ticked.insert(id);
        else
            m_ticked.remove(id);
        updateButtons();
    });

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_restore = buttons->addButton(tr("Restore"), QDialogButtonBox::AcceptRole);
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_restore->setDefault(true);
    // The changes are gathered at the click. The dialog stays open afterwards, as the button box's
    // accepted signal is not connected, so the receiver can call showError or refresh on it.
    connect(m_restore, &QPushButton::clicked, this, [this] { emit restoreRequested(tickedChanges()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *notes = new QWidget(this);
    auto *notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->addWidget(m_search);
    notesLayout->addWidget(m_noteList, 1);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(m_backupList);
    splitter->addWidget(notes);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({220, 480});

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_summary);
    layout->addWidget(buttons);
    // Must come after all widgets exist: it reaches the search field, note list, summary and
    // Restore button through readBackup and showChanges.
    refresh();
    // Typing looks for a note; Tab leads on to the list, where Space ticks, and Enter restores.
    m_search->setFocus();
}

void BackupRestoreDialog::refresh()
{
    // The choice is remembered by day, and before m_backups is replaced, because rows can shift:
    // if the chosen day moves from row 2 to row 3, row 3 is selected again.
    const QDate chosen = m_backupList->currentRow() >= 0 && m_backupList->currentRow() < m_backups.size()
                             ? m_backups.at(m_backupList->currentRow()).day
                             : QDate();
    m_backups = listBackups(m_folder);
    // Otherwise clearing the list and setting the row would start readBackup while the list is
    // being rebuilt. The call at the end does it once, and also when the row number has not
    // changed.
    const QSignalBlocker blocker(m_backupList);
    m_backupList->clear();
    const QLocale locale;
    // Row 0 is the fallback when the earlier day is gone or none was chosen; -1 selects nothing in
    // an empty list.
    int row = m_backups.isEmpty() ? -1 : 0;
    for (int i = 0; i < m_backups.size(); ++i) {
        m_backupList->addItem(locale.toString(m_backups.at(i).day, QLocale::LongFormat));
        if (m_backups.at(i).day == chosen)
            row = i;
    }
    m_backupList->setCurrentRow(row);
    readBackup();
}

void BackupRestoreDialog::chooseBackup(int row)
{
    // The reading follows from currentRowChanged, so choosing the row that is already current
    // reads nothing anew; refresh does that.
    m_backupList->setCurrentRow(row);
}

void BackupRestoreDialog::setSearchText(const QString &text)
{
    m_search->setText(text);
}

void BackupRestoreDialog::setTicked(const QString &noteId, bool ticked)
{
    // Works through the items so that itemChanged records the tick. Only rows now in the list are
    // reached, so a note that the search hides keeps its state.
    for (int row = 0; row < m_noteList->count(); ++row) {
        QListWidgetItem *item = m_noteList->item(row);
        if (item->data(idRole).toString() == noteId)
            item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

QList<BackupChange> BackupRestoreDialog::tickedChanges() const
{
    // Walks m_changes rather than the rows, so a ticked note stays included while the search hides
    // it, and the result has the order of m_changes instead of the set's arbitrary one.
    QList<BackupChange> ticked;
    for (const BackupChange &change : m_changes) {
        if (m_ticked.contains(change.backup.id))
            ticked.append(change);
    }
    return ticked;
}

void BackupRestoreDialog::showError(const QString &error)
{
    // Shares the label with the summary: the message stays while the user searches and is replaced
    // when a backup is next read.
    m_summary->setText(error);
}

void BackupRestoreDialog::readBackup()
{
    // Cleared before anything can fail, so a backup that cannot be read offers nothing to restore.
    // Ticks go too, since the same note id can occur in several backups with different texts.
    m_changes.clear();
    m_ticked.clear();
    const int row = m_backupList->currentRow();
    if (m_backups.isEmpty()) {
        m_summary->setText(tr("There is no backup yet. CorkWren makes one every day while it runs."));
    } else if (row >= 0 && row < m_backups.size()) {
        QString error;
        // Tells a failed read from a store that is truly empty. Without it, a failure would make
        // the backup's notes look as if they were all gone today.
        bool read = false;
        const std::optional<QList<Note>> backup = readBackupNotes(m_backups.at(row).path, &error);
        const QList<Note> today = m_store->allNotes(&read);
        if (!backup) {
            m_summary->setText(tr("This backup cannot be read: %1").arg(error));
        } else if (!read) {
            m_summary->setText(tr("The notes could not be read: %1").arg(m_store->lastError()));
        } else {
            m_changes = backupChanges(*backup, today);
            m_summary->setText(m_changes.isEmpty() ? tr("Every note of this backup is among today's notes.")
                                                   : tr("Notes of this backup that are not among today's: %n.", nullptr,
                                                        int(m_changes.size())));
        }
    }
    // Runs after a failure as well, to empty the list and disable Restore.
    showChanges();
}

void BackupRestoreDialog::showChanges()
{
    // Needed for the ticks, not just for speed. Each item belongs to the list from its
    // construction, so setting its id below would emit itemChanged while it is still unticked, and
    // the handler would drop that id from m_ticked before the tick is restored.
    const QSignalBlocker blocker(m_noteList);
    m_noteList->clear();
    const SearchQuery query(m_search->text());
    const QLocale locale;
    for (const BackupChange &change : std::as_const(m_changes)) {
        // The search looks at the backup's text, not at today's, so a note found only by its
        // present wording is not listed.
        if (!query.matches(change.backup.body))
            continue;
        QString what;
        switch (change.kind) {
        case BackupChange::Kind::DeletedSince:
            what = tr("deleted since");
            break;
        case BackupChange::Kind::OtherText:
            what = tr("another text today: %1").arg(firstLine(change.todayText));
            break;
        case BackupChange::Kind::Missing:
            what = tr("not on this computer");
            break;
        }
        const QString edited = locale.toString(change.backup.updatedAt.toLocalTime(), QLocale::ShortFormat);
        // The three texts are filled in by one arg call, so a "%2" inside a note's own first line
        // is not mistaken for a place marker.
        auto *item =
            new QListWidgetItem(tr("%1\n%2, edited %3").arg(firstLine(change.backup.body), what, edited), m_noteList);
        item->setData(idRole, change.backup.id);
        // Limits the tooltip to the first 2000 characters, so a very long note does not make a
        // huge one.
        item->setToolTip(change.backup.body.left(2000));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // Brings back a tick made before the search last rebuilt the rows.
        item->setCheckState(m_ticked.contains(change.backup.id) ? Qt::Checked : Qt::Unchecked);
    }
    updateButtons();
}

void BackupRestoreDialog::updateButtons()
{
    // Asks for ticked changes, not visible ones: with one note ticked and then hidden by the
    // search, Restore stays enabled and would still bring it back.
    m_restore->setEnabled(!tickedChanges().isEmpty());
}

} // namespace corkwren
