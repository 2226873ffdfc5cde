// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ImportDialog.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>

namespace corkwren {

namespace {

// Lists sources of notes with a tick each and hands the ticked paths to whoever listens to
// importRequested; the importing itself happens outside the dialog. The constructor fills the list
// from the sources found and passes the paths named by the user to addPath, which the two file
// dialogs use as well. Each item keeps its full path under pathRole, because its text is shortened
// for display. Changes to the list lead to updateButtons, and the caller reports the result back
// through showReport.
constexpr int pathRole = Qt::UserRole + 1;
// Problems listed one by one; beyond these the report only counts them.
constexpr int problemsShown = 8;

// Shortens a path under the home folder for display only. With /home/me as home, /home/me/notes
// becomes ~/notes, while /home/menu stays whole because the slash is part of the comparison.
QString shownPath(const QString &path)
{
    const QString home = QDir::homePath();
    QString shown = QDir::toNativeSeparators(path);
    if (path.startsWith(home + QLatin1Char('/')))
        shown = QStringLiteral("~") + QDir::toNativeSeparators(path.mid(home.size()));
    return shown;
}

} // namespace

ImportDialog::ImportDialog(const QList<FoundSource> &found, const QStringList &given, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("importDialog"));
    setWindowTitle(tr("Import notes"));
    resize(520, 380);

    m_intro = new QLabel(this);
    m_intro->setObjectName(QStringLiteral("introLabel"));
    m_intro->setWordWrap(true);
    m_intro->setText(!given.isEmpty() ? tr("Notes from the files and folders you named:")
                     : found.isEmpty()
                         ? tr("CorkWren found no notes of other programs on this computer. Choose the files or the "
                              "folder to import from: notes of Xpad, Gnote, Tomboy, KNotes or Sticky, a CorkWren "
                              "export, or text and Markdown files.")
                         : tr("CorkWren found notes of these programs on this computer. Each ticked note comes "
                              "over as a new note; the other program's files stay as they are."));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("sourceList"));
    m_list->setAccessibleName(tr("Sources of notes"));
    for (const FoundSource &source : found) {
        // tr replaces %n with the count and picks the plural form; arg then fills in the program's
        // name.
        QString text = tr("%1, notes: %n", nullptr, source.noteCount).arg(source.program);
        if (source.knownCount > 0)
            text += QLatin1Char(' ') + tr("(already in CorkWren: %n)", nullptr, source.knownCount);
        text += QLatin1Char('\n') + shownPath(source.path);
        if (source.problemCount > 0)
            text += QStringLiteral(" · ") + tr("files that cannot be read: %n", nullptr, source.problemCount);
        auto *item = new QListWidgetItem(text, m_list);
        item->setData(pathRole, source.path);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // Ticked only when there is something new: 5 notes with 3 known start ticked, 5 with 5
        // known or a source with no notes start unticked.
        item->setCheckState(source.noteCount > source.knownCount ? Qt::Checked : Qt::Unchecked);
    }

    auto *files = new QPushButton(tr("Add files…"), this);
    files->setObjectName(QStringLiteral("addFilesButton"));
    connect(files, &QPushButton::clicked, this, &ImportDialog::chooseFiles);
    auto *folder = new QPushButton(tr("Add a folder…"), this);
    folder->setObjectName(QStringLiteral("addFolderButton"));
    connect(folder, &QPushButton::clicked, this, &ImportDialog::chooseFolder);

    m_report = new QLabel(this);
    m_report->setObjectName(QStringLiteral("reportLabel"));
    m_report->setWordWrap(true);
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_report->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_import = buttons->addButton(tr("Import"), QDialogButtonBox::AcceptRole);
    m_import->setObjectName(QStringLiteral("importButton"));
    m_import->setDefault(true);
    // The ticks are read at the moment of the click. The dialog stays open, so that showReport has
    // somewhere to put the result.
    connect(m_import, &QPushButton::clicked, this, [this] { emit importRequested(checkedPaths()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only now: a tick changed or a path added updates the button.
    connect(m_list, &QListWidget::itemChanged, this, &ImportDialog::updateButtons);
    // addPath ends in updateButtons, which uses m_import, so this loop has to come after the
    // button is made.
    for (const QString &path : given)
        addPath(path);

    auto *add = new QHBoxLayout;
    add->addWidget(files);
    add->addWidget(folder);
    add->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_intro);
    layout->addWidget(m_list, 1);
    layout->addLayout(add);
    layout->addWidget(m_report);
    layout->addWidget(buttons);
    // Needed even after the loop above: the found sources were added before itemChanged was
    // connected, and with no named paths nothing has set the button yet.
    updateButtons();
}

// Returns the full paths in the order of the list, not the shortened texts the user sees.
QStringList ImportDialog::checkedPaths() const
{
    QStringList paths;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *item = m_list->item(row);
        if (item->checkState() == Qt::Checked)
            paths.append(item->data(pathRole).toString());
    }
    return paths;
}

// Keeps one row for each path string: a path that is there already is ticked again instead of
// added twice. The comparison is on the string as given, without looking at the disk.
void ImportDialog::addPath(const QString &path)
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (item->data(pathRole).toString() == path) {
            // No call to updateButtons is needed here: if this changes the tick, itemChanged makes
            // it, and if not, the button is right already.
            item->setCheckState(Qt::Checked);
            return;
        }
    }
    auto *item = new QListWidgetItem(shownPath(path), m_list);
    item->setData(pathRole, path);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    // Qt draws a tick box only for an item that has a check state, so the checkable flag alone
    // would not show one.
    item->setCheckState(Qt::Checked);
    m_list->scrollToItem(item);
    updateButtons();
}

void ImportDialog::chooseFiles()
{
    // Cancelling gives an empty list, and the loop below then adds nothing.
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, tr("Import notes from files"), QDir::homePath(),
                                      tr("Notes (*.note *.ics *.json *.txt *.md *.markdown info-*);;All files (*)"));
    for (const QString &path : paths)
        addPath(path);
}

void ImportDialog::chooseFolder()
{
    const QString path = QFileDialog::getExistingDirectory(this, tr("Import notes from a folder"), QDir::homePath());
    if (!path.isEmpty())
        addPath(path);
}

void ImportDialog::updateButtons()
{
    // Since the button is off while nothing is ticked, a click on it does not ask for an import of
    // no paths.
    m_import->setEnabled(!checkedPaths().isEmpty());
}

// Static and free of widgets, so the text can be had without a dialog. The first line is there
// even when nothing was imported; the others appear only when they have something to say.
QString ImportDialog::reportText(const ImportSummary &summary, const QList<ImportProblem> &problems)
{
    QStringList lines;
    lines << tr("Notes imported: %n.", nullptr, int(summary.created.size()));
    if (summary.skipped > 0)
        lines << tr("Notes skipped because their text is in a note already: %n.", nullptr, summary.skipped);
    // Comes in addition to the count above, which still tells how many notes were created before
    // the import stopped.
    if (!summary.error.isEmpty())
        lines << tr("The import stopped: the notes database refused a note (%1).").arg(summary.error);
    if (!problems.isEmpty()) {
        lines << tr("Files of which nothing was imported: %n.", nullptr, int(problems.size()));
        // With 10 problems this lists 8 and the line after the loop says that 2 more remain; with
        // exactly 8, all are listed and that line is left out. The type is spelled out because
        // std::min needs both arguments to have the same one.
        for (int i = 0; i < std::min<qsizetype>(problemsShown, problems.size()); ++i)
            lines << QStringLiteral("• %1: %2").arg(shownPath(problems.at(i).path), problems.at(i).message);
        if (problems.size() > problemsShown)
            lines << tr("… and %n more.", nullptr, int(problems.size() - problemsShown));
    }
    return lines.join(QLatin1Char('\n'));
}

void ImportDialog::showReport(const ImportSummary &summary, const QList<ImportProblem> &problems)
{
    // Replaces the report of an earlier import, so the label speaks of the last one only.
    m_report->setText(reportText(summary, problems));
    m_report->show();
}

} // namespace corkwren
