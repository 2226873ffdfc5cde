// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteMarkup.h"

#include <QVarLengthArray>

#include <algorithm>

namespace corkwren {

namespace {

using Mask = QVarLengthArray<bool, 512>;

void parseItem(QStringView line, MarkupLine &out)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    if (i + 1 >= line.size() || (line[i] != u'-' && line[i] != u'*') || line[i + 1] != u' ')
        return;
    out.markerStart = int(i);
    if (i + 5 < line.size() && line[i + 2] == u'[' && line[i + 4] == u']' && line[i + 5] == u' ' &&
        (line[i + 3] == u' ' || line[i + 3] == u'x' || line[i + 3] == u'X')) {
        out.item = MarkupLine::Item::Task;
        out.markerLength = 5;
        out.textStart = int(i + 6);
        out.checked = line[i + 3] != u' ';
        return;
    }
    out.item = MarkupLine::Item::Bullet;
    out.markerLength = 1;
    out.textStart = int(i + 2);
}

// Where an address stops: at white space, and at the characters that plain text puts around addresses.
bool isUrlCharacter(QChar c)
{
    return !c.isSpace() && c.unicode() >= 0x20 && c.unicode() != 0x7f && c != u'<' && c != u'>' && c != u'"' &&
           c != u'`';
}

// A closing bracket ends an address only where the address opened none of its own: "(see https://x.org/a)"
// against "https://en.wikipedia.org/wiki/Tree_(graph)".
bool unbalancedClose(QStringView url)
{
    const QChar last = url.back();
    const QChar open = last == u')' ? u'(' : last == u']' ? u'[' : last == u'}' ? u'{' : QChar();
    if (open.isNull())
        return false;
    return url.count(open) < url.count(last);
}

int urlLength(QStringView line, qsizetype start)
{
    const QStringView rest = line.mid(start);
    int scheme = 0;
    if (rest.startsWith(u"https://", Qt::CaseInsensitive))
        scheme = 8;
    else if (rest.startsWith(u"http://", Qt::CaseInsensitive))
        scheme = 7;
    else
        return 0;
    if (start > 0 && line[start - 1].isLetterOrNumber())
        return 0;
    qsizetype end = start + scheme;
    while (end < line.size() && isUrlCharacter(line[end]))
        ++end;
    // Punctuation after an address belongs to the sentence, and so do emphasis markers around it.
    for (;;) {
        const QStringView url = line.mid(start, end - start);
        if (url.size() <= scheme)
            return 0;
        const QChar last = url.back();
        if (QStringView(u".,;:!?'*~_").contains(last) || unbalancedClose(url))
            --end;
        else
            break;
    }
    const QChar host = line[start + scheme];
    if (!host.isLetterOrNumber() && host != u'[')
        return 0;
    return int(end - start);
}

bool isLocalCharacter(QChar c)
{
    return c.isLetterOrNumber() || QStringView(u"._%+-").contains(c);
}

bool isDomainCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'.';
}

// An e-mail address around the "@" at at: [*start, *end). False where there is none.
bool findAddress(QStringView line, qsizetype at, qsizetype *start, qsizetype *end)
{
    qsizetype left = at;
    while (left > 0 && isLocalCharacter(line[left - 1]))
        --left;
    while (left < at && line[left] == u'.')
        ++left;
    if (left == at || line[at - 1] == u'.')
        return false;
    qsizetype right = at + 1;
    while (right < line.size() && isDomainCharacter(line[right]))
        ++right;
    while (right > at + 1 && (line[right - 1] == u'.' || line[right - 1] == u'-'))
        --right;
    const QStringView domain = line.mid(at + 1, right - at - 1);
    const qsizetype lastDot = domain.lastIndexOf(u'.');
    if (lastDot <= 0 || domain.contains(u"..") || domain.startsWith(u'-'))
        return false;
    const QStringView top = domain.mid(lastDot + 1);
    if (top.size() < 2 || !std::all_of(top.begin(), top.end(), [](QChar c) { return c.isLetter(); }))
        return false;
    *start = left;
    *end = right;
    return true;
}

void findLinks(QStringView line, MarkupLine &out, Mask &taken)
{
    qsizetype covered = 0; // links found so far end here
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if ((c == u'h' || c == u'H') && i >= covered) {
            if (const int length = urlLength(line, i); length > 0) {
                MarkupSpan link{MarkupSpan::Kind::Link, int(i), length, 0, line.mid(i, length).toString()};
                out.spans.append(link);
                std::fill(taken.begin() + i, taken.begin() + i + length, true);
                covered = i + length;
                i = covered - 1;
            }
        } else if (c == u'@' && i >= covered) {
            qsizetype start = 0;
            qsizetype end = 0;
            // An address that starts inside an earlier link is that link's.
            if (findAddress(line, i, &start, &end) && start >= covered) {
                const QString address = line.mid(start, end - start).toString();
                out.spans.append(
                    {MarkupSpan::Kind::Link, int(start), int(end - start), 0, QStringLiteral("mailto:") + address});
                std::fill(taken.begin() + start, taken.begin() + end, true);
                covered = end;
                i = end - 1;
            }
        }
    }
}

// Pairs up one kind of marker, left to right: an opening marker is followed by something other than white
// space, the first closing one after it follows something other than white space, and neither is taken
// already (by a link, an item's marker or another pair). Since whether a marker can close does not depend
// on the opening one, an opening marker that finds no partner leaves none for any marker after it: one
// pass over the line, whatever it holds.
void pairMarkers(QStringView line, QStringView marker, MarkupSpan::Kind kind, MarkupLine &out, Mask &taken)
{
    const qsizetype length = marker.size();
    const auto markerAt = [&](qsizetype i) {
        if (i < 0 || i + length > line.size() || line.mid(i, length) != marker)
            return false;
        for (qsizetype k = i; k < i + length; ++k) {
            if (taken[k])
                return false;
        }
        return true;
    };
    qsizetype i = 0;
    while (i + 2 * length < line.size()) {
        const QChar next = line[i + length];
        // A single "*" before another one is no opening: "**" pairs first, and what stays of a run opens
        // at its last "*".
        if (!markerAt(i) || next.isSpace() || (length == 1 && next == marker[0])) {
            ++i;
            continue;
        }
        qsizetype closing = i + length + 1;
        while (closing + length <= line.size() && !(markerAt(closing) && !line[closing - 1].isSpace()))
            ++closing;
        if (closing + length > line.size())
            return;
        out.spans.append({kind, int(i), int(closing + length - i), int(length), QString()});
        std::fill(taken.begin() + i, taken.begin() + i + length, true);
        std::fill(taken.begin() + closing, taken.begin() + closing + length, true);
        i = closing + length;
    }
}

} // namespace

MarkupLine parseMarkupLine(QStringView line)
{
    MarkupLine out;
    parseItem(line, out);
    if (line.size() < 3 && !out.isItem())
        return out;
    Mask taken(line.size());
    std::fill(taken.begin(), taken.end(), false);
    if (out.isItem())
        std::fill(taken.begin(), taken.begin() + out.textStart, true);
    findLinks(line, out, taken);
    pairMarkers(line, u"**", MarkupSpan::Kind::Bold, out, taken);
    pairMarkers(line, u"~~", MarkupSpan::Kind::Struck, out, taken);
    pairMarkers(line, u"*", MarkupSpan::Kind::Italic, out, taken);
    std::stable_sort(out.spans.begin(), out.spans.end(), [](const MarkupSpan &a, const MarkupSpan &b) {
        return a.start != b.start ? a.start < b.start : a.length > b.length;
    });
    return out;
}

QList<MarkupSpan> spansAt(const MarkupLine &line, int position)
{
    QList<MarkupSpan> found;
    for (const MarkupSpan &span : line.spans) {
        if (span.start <= position && position < span.end())
            found.append(span);
    }
    return found;
}

} // namespace corkwren
