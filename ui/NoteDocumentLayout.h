// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPlainTextDocumentLayout>

namespace corkwren {

// The plain-text editor's layout, with the wrapped lines of a list item hanging below the item's text
// (layOutNoteLine). The plain-text layout lays its blocks out in a way of its own that nothing can change:
// this one lays out every block it is asked about before the plain one would, and lays items out again
// after the plain one has laid out a block that changed.
class NoteDocumentLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    explicit NoteDocumentLayout(QTextDocument *document);

    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Whether the block's number of lines changed.
    bool layOut(const QTextBlock &block) const;

    mutable bool sizeChangePending = false;
};

} // namespace corkwren
