// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/TrayStatus.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QSystemTrayIcon>

namespace corkwren {

namespace {

// The pixmap comes by value, so painting detaches it from the caller's copy. All lengths are in
// device-independent units: 32 pixels at ratio 2 give a side of 16, a diameter of 8 and a mark
// from 8 to 16.
QPixmap withBadge(QPixmap pixmap)
{
    // About half the icon across, so that it can still be told at 16 pixels.
    const qreal side = qMin(pixmap.width(), pixmap.height()) / pixmap.devicePixelRatio();
    const qreal diameter = qMax(7.0, side * 0.5);
    const QRectF mark(side - diameter, side - diameter, diameter, diameter);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, qMax(1.0, diameter / 10)));
    painter.setBrush(QColor(0xd0, 0x21, 0x1c));
    // Half the outline falls outside the ellipse's edge; the inset keeps a 1-unit pen from being
    // cut off at the pixmap's border.
    painter.drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
    // An exclamation mark: a bar and a dot.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const qreal stroke = qMax(1.5, diameter / 7);
    const QPointF centre = mark.center();
    painter.drawRect(QRectF(centre.x() - stroke / 2, mark.top() + diameter * 0.2, stroke, diameter * 0.38));
    painter.drawEllipse(QPointF(centre.x(), mark.top() + diameter * 0.76), stroke * 0.6, stroke * 0.6);
    return pixmap;
}

} // namespace

QIcon failureBadged(const QIcon &icon)
{
    QList<QSize> sizes = icon.availableSizes();
    // A scalable icon may list no sizes; without these two the result would be empty.
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(32, 32)};
    QIcon badged;
    for (const QSize &size : std::as_const(sizes)) {
        QPixmap pixmap = icon.pixmap(size);
        // A null pixmap can't be painted on, so an application without an icon still gets the bare
        // mark.
        if (pixmap.isNull()) {
            pixmap = QPixmap(size);
            pixmap.fill(Qt::transparent);
        }
        badged.addPixmap(withBadge(pixmap));
    }
    return badged;
}

void markSyncFailure(QSystemTrayIcon *tray, bool failed)
{
    const QIcon plain = QGuiApplication::windowIcon();
    static qint64 badgedFrom = 0;
    static QIcon badged;
    // The badged icon is kept between calls because a rebuilt one has a new cache key, which would
    // defeat the comparison below. A null plain icon has key 0, like the initial badgedFrom, hence
    // the isNull test.
    if (failed && (badged.isNull() || badgedFrom != plain.cacheKey())) {
        badged = failureBadged(plain);
        badgedFrom = plain.cacheKey();
    }
    const QIcon &wanted = failed ? badged : plain;
    if (tray->icon().cacheKey() != wanted.cacheKey())
        tray->setIcon(wanted);
}

QString wrappedText(const QString &text, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        const QStringList words = paragraph.split(QLatin1Char(' '));
        // split() keeps empty parts, so there is always a first word, and an empty paragraph stays
        // an empty line.
        QString line = words.first();
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QString longer = line + QLatin1Char(' ') + words[i];
            // The space where the line breaks goes; any other stays as it was.
            if (metrics.horizontalAdvance(longer) > width && !line.trimmed().isEmpty()) {
                lines << line;
                line = words[i];
            } else {
                line = longer;
            }
        }
        // The loop stores a line only when it breaks, so the last one is still pending here.
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace corkwren
