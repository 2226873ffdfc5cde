// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// Renders the application icon in its eight sizes: a square yellow sticky note with a darker header
// band and a folded lower-right corner. Drawn per size rather than scaled, so the 16 px icon keeps a
// crisp outline.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor paper(0xff, 0xf2, 0x9e);
const QColor header(0xd5, 0xc3, 0x60);
const QColor outline(0x9a, 0x8a, 0x30);
const QColor fold(0xe6, 0xd4, 0x6e);
const QColor ink(0x8c, 0x7f, 0x3a);

QImage render(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal s = size;
    const qreal margin = size <= 24 ? 1.0 : s * 0.06;
    const qreal pen = size <= 24 ? 1.0 : qMax(1.0, s / 48.0);
    QRectF note(margin, margin, s - 2 * margin, s - 2 * margin);
    note.adjust(pen / 2, pen / 2, -pen / 2, -pen / 2);
    const qreal corner = note.width() * 0.26;

    if (size >= 32) {
        // A soft shadow so the note lifts off light and dark panels alike.
        p.setPen(Qt::NoPen);
        for (int i = 3; i >= 1; --i) {
            p.setBrush(QColor(0, 0, 0, 18));
            p.drawRect(note.translated(0, s * 0.012 * i));
        }
    }

    QPainterPath body;
    body.moveTo(note.topLeft());
    body.lineTo(note.topRight());
    body.lineTo(note.right(), note.bottom() - corner);
    body.lineTo(note.right() - corner, note.bottom());
    body.lineTo(note.bottomLeft());
    body.closeSubpath();

    p.setPen(Qt::NoPen);
    p.setBrush(paper);
    p.drawPath(body);

    const qreal band = qMax(3.0, note.height() * 0.24);
    p.save();
    p.setClipPath(body);
    p.setBrush(header);
    p.drawRect(QRectF(note.left(), note.top(), note.width(), band));
    p.restore();

    QPainterPath flap;
    flap.moveTo(note.right(), note.bottom() - corner);
    flap.lineTo(note.right() - corner, note.bottom() - corner);
    flap.lineTo(note.right() - corner, note.bottom());
    flap.closeSubpath();
    p.setBrush(fold);
    p.drawPath(flap);

    if (size >= 22) {
        // Lines of writing, fewer and thicker on small icons.
        const int lines = size >= 48 ? 3 : 2;
        const qreal lineWidth = qMax(1.0, s / 24.0);
        p.setPen(QPen(ink, lineWidth, Qt::SolidLine, Qt::RoundCap));
        const qreal left = note.left() + note.width() * 0.18;
        const qreal top = note.top() + band + note.height() * 0.17;
        const qreal step = (note.bottom() - corner - top) / lines;
        for (int i = 0; i < lines; ++i) {
            const qreal y = top + i * step;
            const qreal right = note.right() - note.width() * (i == lines - 1 ? 0.45 : 0.18);
            p.drawLine(QPointF(left, y), QPointF(right, y));
        }
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(outline, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(body);
    p.drawPath(flap);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral("%1/corkwren-%2.png").arg(folder).arg(size);
        if (!render(size).save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
