// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QSet>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <functional>

namespace corkwren {

// Wall-clock nanoseconds, to compare with the moment the bench script launched the process.
inline long long wallClockNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Watches every window of the application and reports when the first and when the last of the expected
// number has been exposed; the offscreen platform exposes every shown window, so there that is "on
// screen". The lines it prints are read by bench/startup-ratios.sh.
class ExposureProbe : public QObject
{
public:
    ExposureProbe(int expected, std::function<void()> allExposed)
        : expected(expected)
        , allExposed(std::move(allExposed))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        if (!window->isExposed() || exposed.contains(window))
            return false;
        exposed.insert(window);
        if (exposed.size() == 1)
            std::printf("first-exposed-ns %lld\n", wallClockNs());
        if (exposed.size() == expected) {
            std::printf("all-exposed-ns %lld\npeak-rss-kb %ld\n", wallClockNs(), peakRssKb());
            std::fflush(stdout);
            if (allExposed)
                allExposed();
        }
        return false;
    }

private:
    int expected;
    std::function<void()> allExposed;
    QSet<QWindow *> exposed;
};

} // namespace corkwren
