// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/NoteScrollBarStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace corkwren {

// Lays out and paints scroll bars as a lone handle, and leaves every other control to the Fusion
// style it wraps. Metrics feed the geometry, and painting asks the same geometry for the handle,
// so what is drawn matches the rectangle reported for it. No state is kept between calls:
// everything comes from the style option, which lets one object serve many widgets.
NoteScrollBarStyle::NoteScrollBarStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

NoteScrollBarStyle *NoteScrollBarStyle::instance()
{
    // The static initialiser runs once. The application object must exist by then, as it becomes
    // the parent that deletes the style.
    static NoteScrollBarStyle *style = [] {
        auto *made = new NoteScrollBarStyle;
        made->setParent(qApp);
        return made;
    }();
    return style;
}

int NoteScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_ScrollBarExtent)
        return thickness;
    if (metric == PM_ScrollBarSliderMin)
        return 24;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect NoteScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                         SubControl subControl, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    // No arrows: the groove is the whole bar, and the handle's share of it is the page's share of the text.
    const bool vertical = bar->orientation == Qt::Vertical;
    const QRect whole = bar->rect;
    const int span = vertical ? whole.height() : whole.width();
    // Widened before subtracting, since the distance between two int limits can exceed an int, as
    // can the product below.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    const qint64 total = range + bar->pageStep;
    // For a 200 pixel bar with values 0 to 300 and a page step of 100, the handle is 200 * 100 /
    // 400 = 50 long; at value 150 it starts at 75 of the 150 pixels left to travel.
    int length = total > 0 ? int(qint64(span) * bar->pageStep / total) : span;
    // The lower bound is capped at span because std::clamp needs its bounds in order: a bar
    // shorter than the minimum is all handle.
    length = std::clamp(length, std::min(span, pixelMetric(PM_ScrollBarSliderMin, option, widget)), span);
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, span - length, bar->upsideDown);
    const auto along = [&](int from, int size) {
        return vertical ? QRect(whole.left(), whole.top() + from, whole.width(), size)
                        : QRect(whole.left() + from, whole.top(), size, whole.height());
    };
    switch (subControl) {
    case SC_ScrollBarSlider:
        return along(start, length);
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + length, span - start - length);
    case SC_ScrollBarGroove:
        return whole;
    default:
        return {};
    }
}

void NoteScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                            QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Hovering elsewhere on the bar does not darken the handle; the slider itself must be the
    // active part.
    const bool active =
        (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
    QColor handle = bar->palette.color(QPalette::Highlight);
    if (active)
        handle = handle.darker(125);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(handle);
    // On a vertical bar 8 wide, the insets leave 5 pixels, so a radius of 2.5 rounds the ends
    // fully.
    painter->drawRoundedRect(
        QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)).adjusted(1.5, 1, -1.5, -1), 2.5, 2.5);
    painter->restore();
}

} // namespace corkwren
