// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProxyStyle>

namespace corkwren {

// The editor's scroll bar: thin, without arrows or groove, its handle in the note's header colour (the
// palette's Highlight), darker under the pointer and while dragged. A style of its own rather than a style
// sheet: one shared object, and the window's widgets stay out of the style sheet machinery.
class NoteScrollBarStyle : public QProxyStyle
{
    Q_OBJECT

public:
    static constexpr int thickness = 8;

    // The one instance, made on first use and owned by the application.
    static NoteScrollBarStyle *instance();

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

private:
    NoteScrollBarStyle();
};

} // namespace corkwren
