// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// The floor of the note windows' start-up: a minimal Qt widgets program that opens n frameless top-level
// windows of a note's size and kind, each painting one flat colour, all at once and without
// taking the focus.
// Usage: bench_plain_windows <n> [quit]   ("quit": end once every window is exposed)

#include "StartupProbe.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <memory>
#include <vector>

using namespace corkwren;

namespace {

class FlatWindow : public QWidget
{
public:
    explicit FlatWindow(const QColor &color)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
        , color(color)
    {
        // As note windows do: a window that takes the focus as it appears costs the window manager a
        // focus change per window, which is no part of what is being measured.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void paintEvent(QPaintEvent *event) override { QPainter(this).fillRect(event->rect(), color); }

private:
    QColor color;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    const bool quit = argc > 2 && qstrcmp(argv[2], "quit") == 0;
    ExposureProbe probe(count, [quit] {
        if (quit)
            QCoreApplication::quit();
    });

    const QColor colors[] = {QColor(0xfff29e), QColor(0xcdf2c2), QColor(0xc9e4fa), QColor(0xfad1e3), QColor(0xe1d4f7)};
    std::vector<std::unique_ptr<FlatWindow>> windows;
    windows.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The places the bench script gives the stored notes.
        auto window = std::make_unique<FlatWindow>(colors[i % 5]);
        window->setGeometry((i * 37) % 1040, (i * 53) % 580, 240, 220);
        window->show();
        windows.push_back(std::move(window));
    }
    return QApplication::exec();
}
