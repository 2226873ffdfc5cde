// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "store/Clock.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corkwren {

class NoteStore;

// "Export notes…": every note, or the ones picked in the notes list, as a folder of Markdown files (one
// per note) or as one JSON file, written where the user says.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    ExportDialog(const NoteStore *store, const QStringList &picked, QWidget *parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Picks the notes again, as the list has them now.
    void setPicked(const QStringList &picked);
    // Writes the export as chosen now; false, and the dialog says why, when it failed.
    bool exportNotes();

signals:
    // Just before the notes are read: typing of the last moments belongs in the export.
    void aboutToExport();

private:
    void choosePath();
    void formatChanged();
    void updateCounts();

    const NoteStore *m_store;
    QStringList m_picked;
    QRadioButton *m_all = nullptr;
    QRadioButton *m_pickedOnly = nullptr;
    QRadioButton *m_markdown = nullptr;
    QRadioButton *m_json = nullptr;
    QLineEdit *m_path = nullptr;
    QLabel *m_report = nullptr;
    QPushButton *m_export = nullptr;
    Clock m_clock = systemClock();
};

} // namespace corkwren
