// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "store/SearchQuery.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace corkwren {

namespace {

bool isMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Letters, digits and private-use characters make words, as in the full-text index; marks belong to the
// letter before them (a decomposed "é" is one letter there too).
bool isWordCharacter(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Other_PrivateUse:
        return true;
    default:
        return isMark(c);
    }
}

void appendCodePoint(QString &out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

// One character without case and accents: its canonical decomposition without the marks, case-folded.
// Letters that decompose into other letters (Hangul syllables) keep all of them.
void appendFolded(QString &out, char32_t c)
{
    if (c < 0x80) {
        out.append(QChar(char16_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c)));
        return;
    }
    if (isMark(c))
        return;
    if (QChar::decompositionTag(c) == QChar::Canonical) {
        const QString parts = QChar::decomposition(c);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            char32_t part = parts.at(i).unicode();
            if (QChar::isHighSurrogate(part) && i + 1 < parts.size()) {
                part = QChar::surrogateToUcs4(parts.at(i), parts.at(i + 1));
                ++i;
            }
            appendFolded(out, part);
        }
        return;
    }
    appendCodePoint(out, QChar::toCaseFolded(c));
}

// One word of a text: where it stands, and its folded form with, for each code unit of that form, the
// end in the text of the character it came from.
struct Word
{
    qsizetype start = 0;
    qsizetype end = 0;
    QString folded;
    std::vector<qsizetype> ends;
};

// Calls visit(const Word &) for every word of text, in order, until visit returns false.
template<typename Visit>
void forEachWord(QStringView text, Visit visit)
{
    Word word;
    bool inWord = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype at = i;
        char32_t c = text.at(i).unicode();
        ++i;
        if (QChar::isHighSurrogate(c) && i < text.size() && text.at(i).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(i++).unicode());
        if (!isWordCharacter(c)) {
            if (inWord && !visit(std::as_const(word)))
                return;
            inWord = false;
            continue;
        }
        if (!inWord) {
            word.start = at;
            word.folded.clear();
            word.ends.clear();
            inWord = true;
        }
        const qsizetype before = word.folded.size();
        appendFolded(word.folded, c);
        word.ends.resize(size_t(word.folded.size()), i);
        // A mark lengthens the character before it.
        if (word.folded.size() == before && !word.ends.empty())
            word.ends.back() = i;
        word.end = i;
    }
    if (inWord)
        visit(std::as_const(word));
}

} // namespace

QString foldedForSearch(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t c = text.at(i).unicode();
        ++i;
        if (QChar::isHighSurrogate(c) && i < text.size() && text.at(i).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(i++).unicode());
        appendFolded(folded, c);
    }
    return folded;
}

SearchQuery::SearchQuery(const QString &text)
{
    forEachWord(text, [this, &text](const Word &word) {
        if (!word.folded.isEmpty()) {
            m_words.append(text.mid(word.start, word.end - word.start));
            m_terms.append(word.folded);
        }
        return true;
    });
}

QString SearchQuery::matchExpression() const
{
    QStringList parts;
    parts.reserve(m_words.size());
    // The index folds the words itself, by its own rules: they go to it as typed.
    for (const QString &word : m_words)
        parts.append(QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                     QStringLiteral("\"*"));
    return parts.join(QLatin1Char(' '));
}

bool SearchQuery::matches(QStringView text) const
{
    if (m_terms.isEmpty())
        return true;
    std::vector<bool> found(size_t(m_terms.size()), false);
    qsizetype missing = m_terms.size();
    forEachWord(text, [&](const Word &word) {
        for (qsizetype t = 0; t < m_terms.size(); ++t) {
            if (!found[size_t(t)] && word.folded.startsWith(m_terms.at(t))) {
                found[size_t(t)] = true;
                --missing;
            }
        }
        return missing > 0;
    });
    return missing == 0;
}

QList<TextRange> SearchQuery::ranges(QStringView text) const
{
    QList<TextRange> result;
    if (m_terms.isEmpty())
        return result;
    forEachWord(text, [&](const Word &word) {
        qsizetype longest = 0;
        for (const QString &term : m_terms) {
            if (term.size() > longest && word.folded.startsWith(term))
                longest = term.size();
        }
        if (longest > 0)
            result.append({word.start, word.ends[size_t(longest - 1)] - word.start});
        return true;
    });
    return result;
}

} // namespace corkwren
