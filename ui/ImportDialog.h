// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/ImportSources.h"
#include "transfer/ImportedNote.h"
#include "transfer/NoteImport.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace corkwren {

// "Import notes…": the sources of notes found on this computer, each with its notes and a tick, and
// buttons to add files or a folder of one's own. Import asks whoever shows the dialog to import the
// ticked ones; the dialog then says what came over and what did not.
class ImportDialog : public QDialog
{
    Q_OBJECT

public:
    // The sources found on this computer; or, where given is not empty, the files and folders the user
    // named (on the command line) in their place.
    explicit ImportDialog(const QList<FoundSource> &found, const QStringList &given = {}, QWidget *parent = nullptr);

    // The paths ticked now.
    QStringList checkedPaths() const;
    // A file or folder of the user's own, ticked.
    void addPath(const QString &path);
    // What an import did, in words, below the list.
    void showReport(const ImportSummary &summary, const QList<ImportProblem> &problems);

    static QString reportText(const ImportSummary &summary, const QList<ImportProblem> &problems);

signals:
    void importRequested(const QStringList &paths);

private:
    void chooseFiles();
    void chooseFolder();
    void updateButtons();

    QListWidget *m_list = nullptr;
    QLabel *m_intro = nullptr;
    QLabel *m_report = nullptr;
    QPushButton *m_import = nullptr;
};

} // namespace corkwren
