// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

class QTextDocument;

namespace corkwren {

// A note's body as a text document holds it, and back, character for character. A document keeps a line as
// a block and knows nothing of line endings, and a few characters cannot stand in a block at all (a carriage
// return of its own, the paragraph separator, the two that mark frames): it would turn each into a line
// break, and its plain text would turn a no-break space into a space. So a document shows those characters
// as nothing, each line remembers the ending it had and, where it holds such a character, what it held;
// the body read back from the document is the one put in, and an edit changes only what it changes.

// The lines of body as they are shown: without their endings, with the characters no block holds shown as
// nothing.
QStringList shownLines(const QString &body);

// The text a document shows for body: its shown lines, one block each.
QString shownText(const QString &body);
// For a document that holds shownText(body), as put in by its editor: what each line was in body.
void rememberLineOrigins(QTextDocument &document, const QString &body);
// Both: puts body into document, whose undo history starts anew.
void setDocumentBody(QTextDocument &document, const QString &body);

// The body document holds: what setDocumentBody put in, with the edits made since. A line the user starts
// ends as the lines of the body put in did, where all of them ended alike ("\r\n"), and with "\n" otherwise.
QString documentBody(const QTextDocument &document);

// Where position of body (a place in its characters) is in a document that holds it.
int documentPosition(const QString &body, qsizetype position);

} // namespace corkwren
