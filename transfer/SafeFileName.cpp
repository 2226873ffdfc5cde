// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/SafeFileName.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace corkwren {

namespace {

bool isReservedOnWindows(const QString &name)
{
    // The device names count with any extension ("con.md", "NUL.tar.gz"), and trailing spaces before it.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(stem))
        return true;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar last = stem.at(3);
        // COM0 to COM9 and the superscript digits Windows also takes as device numbers.
        return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || last == QChar(0xb9) || last == QChar(0xb2) ||
               last == QChar(0xb3);
    }
    return false;
}

// Characters that turn the direction of the text round: in a file name they make "txt.exe" read as
// "exe.txt". A byte order mark is of no use in a name either.
bool isDirectionControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e || u == 0x200f || u == 0x061c ||
           u == 0xfeff;
}

// The first line that holds anything but markers.
QString firstLine(const QString &text)
{
    static const QRegularExpression markers(
        QStringLiteral("^\\s*(?:[-*+]\\s+\\[[ xX]\\]\\s+|[-*+]\\s+|#+\\s+|>\\s*)*"));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString stripped = line;
        stripped.remove(markers);
        stripped.remove(QLatin1String("**"));
        stripped.remove(QLatin1String("~~"));
        if (!stripped.trimmed().isEmpty())
            return stripped;
    }
    return {};
}

} // namespace

QString safeFileName(const QString &text)
{
    QString name = firstLine(text).normalized(QString::NormalizationForm_C);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : std::as_const(name)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"<>:\"/\\|?*").contains(c))
            clean += QLatin1Char(' ');
        else if (isDirectionControl(c) || c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            continue;
        else
            clean += c;
    }
    clean = clean.simplified();
    // A leading dot hides the file; trailing dots and spaces are dropped by Windows, which then finds
    // another file than the one written.
    while (clean.startsWith(QLatin1Char('.')) || clean.startsWith(QLatin1Char(' ')))
        clean.remove(0, 1);

    // Whole characters only: a cut inside one would leave half of it, or an accent without its letter.
    if (clean.toUtf8().size() > fileNameBytes) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, clean);
        qsizetype fits = 0;
        for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
            if (QStringView(clean).first(at).toUtf8().size() > fileNameBytes)
                break;
            fits = at;
        }
        clean.truncate(fits);
    }
    while (clean.endsWith(QLatin1Char('.')) || clean.endsWith(QLatin1Char(' ')))
        clean.chop(1);
    if (clean.isEmpty())
        return QStringLiteral("Note");
    if (isReservedOnWindows(clean))
        clean += QLatin1Char('_');
    return clean;
}

QString fileNameKey(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace corkwren
