// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ExportDialog.h"

#include "store/NoteStore.h"
#include "transfer/NoteExport.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStandardPaths>

namespace corkwren {

namespace {

// Shows the export form and, on a click of Export, writes the notes that are not marked deleted to
// the path in the form, as Markdown files or as one JSON file. The constructor builds the widgets
// and ends in setPicked, which fills in the counts and chooses between all and picked notes. The
// radio buttons and the path field are themselves the record of the user's choices; exportNotes
// reads them when it runs. Each outcome goes to the report label, and the dialog stays open for
// another try.
QString documents()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation gives an empty string when the system names no such folder; the home folder
    // then keeps the default path absolute.
    return folder.isEmpty() ? QDir::homePath() : folder;
}

QString defaultFolder()
{
    return QDir(documents()).filePath(QStringLiteral("CorkWren notes"));
}

QString defaultFile()
{
    return QDir(documents()).filePath(QStringLiteral("corkwren-notes.json"));
}

} // namespace

ExportDialog::ExportDialog(const NoteStore *store, const QStringList &picked, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(tr("Export notes"));

    m_all = new QRadioButton(this);
    m_all->setObjectName(QStringLiteral("allNotesButton"));
    m_pickedOnly = new QRadioButton(this);
    m_pickedOnly->setObjectName(QStringLiteral("pickedNotesButton"));
    // All four radio buttons have the same parent, so without a group for each pair Qt would let
    // only one of the four be checked.
    auto *which = new QButtonGroup(this);
    which->addButton(m_all);
    which->addButton(m_pickedOnly);

    m_markdown = new QRadioButton(tr("A folder of Markdown files, one for each note"), this);
    m_markdown->setObjectName(QStringLiteral("markdownButton"));
    m_json = new QRadioButton(tr("One JSON file with every note"), this);
    m_json->setObjectName(QStringLiteral("jsonButton"));
    auto *format = new QButtonGroup(this);
    format->addButton(m_markdown);
    format->addButton(m_json);
    m_markdown->setChecked(true);
    // One connection covers both directions, as the exclusive group toggles this button whenever
    // the format changes. It is made after setChecked because formatChanged reads m_path, which
    // does not exist yet.
    connect(m_markdown, &QRadioButton::toggled, this, &ExportDialog::formatChanged);

    m_path = new QLineEdit(defaultFolder(), this);
    m_path->setObjectName(QStringLiteral("pathEdit"));
    m_path->setAccessibleName(tr("Export to"));
    auto *choose = new QPushButton(tr("Choose…"), this);
    choose->setObjectName(QStringLiteral("chooseButton"));
    connect(choose, &QPushButton::clicked, this, &ExportDialog::choosePath);

    m_report = new QLabel(this);
    m_report->setObjectName(QStringLiteral("reportLabel"));
    m_report->setWordWrap(true);
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_report->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_export = buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setDefault(true);
    // The button box's accepted signal is left unconnected, so exporting does not close the dialog
    // and the report can be read.
    connect(m_export, &QPushButton::clicked, this, &ExportDialog::exportNotes);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *path = new QHBoxLayout;
    path->addWidget(m_path, 1);
    path->addWidget(choose);
    auto *form = new QFormLayout;
    auto *notes = new QVBoxLayout;
    notes->addWidget(m_all);
    notes->addWidget(m_pickedOnly);
    form->addRow(tr("Notes:"), notes);
    auto *formats = new QVBoxLayout;
    formats->addWidget(m_markdown);
    formats->addWidget(m_json);
    form->addRow(tr("As:"), formats);
    form->addRow(tr("To:"), path);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_report);
    layout->addStretch(1);
    layout->addWidget(buttons);
    resize(520, sizeHint().height());
    setPicked(picked);
}

void ExportDialog::setPicked(const QStringList &picked)
{
    m_picked = picked;
    // Comes before the choice below, so that the picked button is already enabled when it gets
    // checked.
    updateCounts();
    if (m_picked.isEmpty())
        m_all->setChecked(true);
    else
        m_pickedOnly->setChecked(true);
}

void ExportDialog::updateCounts()
{
    int live = 0;
    for (const Note &note : m_store->allNotes())
        live += note.deleted ? 0 : 1;
    m_all->setText(tr("All notes (%n)", nullptr, live));
    m_pickedOnly->setText(tr("The notes picked in the list (%n)", nullptr, int(m_picked.size())));
    m_pickedOnly->setEnabled(!m_picked.isEmpty());
}

void ExportDialog::formatChanged()
{
    // A path the user has not changed follows the format.
    const QString path = m_path->text();
    // "Unchanged" means equal to the other format's default: with JSON just chosen, the default
    // folder becomes the default file, while a path such as /srv/notes stays.
    if (m_json->isChecked() && path == defaultFolder())
        m_path->setText(defaultFile());
    else if (m_markdown->isChecked() && path == defaultFile())
        m_path->setText(defaultFolder());
}

void ExportDialog::choosePath()
{
    const QString path =
        m_json->isChecked()
            ? QFileDialog::getSaveFileName(this, tr("Export notes to a file"), m_path->text(), tr("JSON (*.json)"))
            : QFileDialog::getExistingDirectory(this, tr("Export notes to a folder"), m_path->text());
    // A cancelled file dialog returns an empty string, and the path already in the field is kept.
    if (!path.isEmpty())
        m_path->setText(path);
}

bool ExportDialog::exportNotes()
{
    // Directly connected slots have finished when this returns, so what they store is in the list
    // read below.
    emit aboutToExport();
    const QString path = QDir::cleanPath(m_path->text().trimmed());
    if (m_path->text().trimmed().isEmpty()) {
        m_report->setText(tr("Choose where to export to."));
        m_report->show();
        return false;
    }
    // Tells a failed read from an empty store: both can give an empty list, but only the failure
    // ends here.
    bool ok = false;
    const QList<Note> stored = m_store->allNotes(&ok);
    if (!ok) {
        m_report->setText(tr("The notes could not be read: %1").arg(m_store->lastError()));
        m_report->show();
        return false;
    }
    // A set drops repeated ids and makes each lookup cheap. The exported notes keep the store's
    // order, not that of the picks, and an id the store no longer has matches nothing.
    const QSet<QString> picked(m_picked.cbegin(), m_picked.cend());
    QList<Note> notes;
    for (const Note &note : stored) {
        if (!note.deleted && (!m_pickedOnly->isChecked() || picked.contains(note.id)))
            notes.append(note);
    }
    // Only the JSON export is given a time, taken from m_clock so that setClock can replace it.
    const ExportResult result =
        m_json->isChecked() ? exportJsonFile(notes, path, m_clock()) : exportMarkdownFolder(notes, path);
    // The number written is shown in both cases, since an export that stops midway may have
    // written some notes already.
    if (result.ok())
        m_report->setText(tr("Notes exported to %1: %n.", nullptr, result.written).arg(QDir::toNativeSeparators(path)));
    else
        m_report->setText(tr("The export stopped (notes written: %n): %1", nullptr, result.written).arg(result.error));
    m_report->show();
    return result.ok();
}

} // namespace corkwren
