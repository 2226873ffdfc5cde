// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/PlainMarkup.h"

#include <algorithm>

namespace corkwren {

namespace {

QString marker(int style)
{
    switch (style) {
    case PlainMarkup::Bold:
        return QStringLiteral("**");
    case PlainMarkup::Italic:
        return QStringLiteral("*");
    default:
        return QStringLiteral("~~");
    }
}

} // namespace

void PlainMarkup::append(const QString &text)
{
    for (const QChar c : text)
        appendCharacter(c);
}

void PlainMarkup::appendCharacter(QChar c)
{
    if (c == QLatin1Char('\n')) {
        closeAll();
        m_out += m_pendingSpace;
        m_pendingSpace.clear();
        // An item that held nothing still is one.
        m_out += m_pendingItem;
        m_pendingItem.clear();
        m_out += c;
        return;
    }
    if (c.isSpace()) {
        m_pendingSpace += c;
        return;
    }
    // Markers that end close before the spaces that come first; those that begin open after them. A
    // marker inside one that ends closes too, so that they stay nested.
    for (size_t i = 0; i < m_open.size(); ++i) {
        if (!(m_wanted & m_open[i])) {
            while (m_open.size() > i) {
                m_out += marker(m_open.back());
                m_open.pop_back();
            }
            break;
        }
    }
    m_out += m_pendingItem;
    m_pendingItem.clear();
    m_out += m_pendingSpace;
    m_pendingSpace.clear();
    for (const int style : {Bold, Italic, Struck}) {
        if ((m_wanted & style) && std::find(m_open.begin(), m_open.end(), style) == m_open.end()) {
            m_out += marker(style);
            m_open.push_back(style);
        }
    }
    m_out += c;
}

void PlainMarkup::closeAll()
{
    while (!m_open.empty()) {
        m_out += marker(m_open.back());
        m_open.pop_back();
    }
}

void PlainMarkup::beginListItem(int depth)
{
    closeAll();
    m_out += m_pendingSpace;
    m_pendingSpace.clear();
    m_out += m_pendingItem;
    if (!m_out.isEmpty() && !m_out.endsWith(QLatin1Char('\n')))
        m_out += QLatin1Char('\n');
    m_pendingItem = QString(2 * std::max(0, depth - 1), QLatin1Char(' ')) + QStringLiteral("- ");
}

QString PlainMarkup::finish()
{
    closeAll();
    m_out += m_pendingSpace;
    m_pendingSpace.clear();
    m_out += m_pendingItem;
    m_pendingItem.clear();
    return m_out;
}

} // namespace corkwren
