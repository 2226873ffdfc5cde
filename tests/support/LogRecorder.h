// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace corkwren {

// Records every message logged while it lives and passes it on, so QTest still sees it. Tests use it to
// show that no secret ever reaches a log line.
class LogRecorder
{
public:
    LogRecorder() { s_previous = qInstallMessageHandler(&LogRecorder::handle); }
    ~LogRecorder() { qInstallMessageHandler(s_previous); }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    static QStringList lines()
    {
        const std::lock_guard lock(s_mutex);
        return s_lines;
    }
    static void clear()
    {
        const std::lock_guard lock(s_mutex);
        s_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            const std::lock_guard lock(s_mutex);
            s_lines.append(message);
        }
        s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
};

} // namespace corkwren
