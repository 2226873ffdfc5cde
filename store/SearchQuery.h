// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace corkwren {

// A stretch of a text, in UTF-16 code units as QString counts them.
struct TextRange
{
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// What the user typed into the notes list's search field. Every word of it must begin a word of a note,
// in any order, whatever the case and the accents: "cafe" finds "Café", "caf" finds it too, since the last
// word is usually still being typed. Words are runs of letters, digits and their marks, split the way the
// database's full-text index splits them, so that what it finds and what is highlighted agree.
class SearchQuery
{
public:
    SearchQuery() = default;
    explicit SearchQuery(const QString &text);

    bool isEmpty() const { return m_terms.isEmpty(); }
    // The words as typed and as compared (lower case, accents taken off).
    const QStringList &words() const { return m_words; }
    const QStringList &terms() const { return m_terms; }

    // The query for the full-text index: every word, quoted, as a prefix. Quoting keeps a word such as
    // "NOT" or "OR" from being read as an operator.
    QString matchExpression() const;
    // Whether every word begins some word of text.
    bool matches(QStringView text) const;
    // Where words of text begin with a word of the query: the matched beginnings, in order.
    QList<TextRange> ranges(QStringView text) const;

private:
    QStringList m_words;
    QStringList m_terms;
};

// text without case and accents, as the comparisons of SearchQuery see it.
QString foldedForSearch(QStringView text);

} // namespace corkwren
