// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSyntaxHighlighter>

class QWidget;

namespace corkwren {

// Dresses the editor's text as its markup says (dressingFormats), in the colours of the editor's palette.
// The formats live in the layout of each block, never in the document: the text stays as it is.
class NoteHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    NoteHighlighter(QTextDocument *document, const QWidget *colours);

protected:
    void highlightBlock(const QString &text) override;

private:
    const QWidget *colours;
};

} // namespace corkwren
