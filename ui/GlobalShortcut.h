// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <memory>

namespace corkwren {

// One key combination that reaches the program whatever program has the keyboard: on X11 through a key
// grab on the root window, under Wayland through the desktop's GlobalShortcuts portal where there is one.
// Where neither is there, it says so and does nothing.
class GlobalShortcut : public QObject
{
    Q_OBJECT

public:
    enum class Status
    {
        Off,        // no key chosen
        Active,     // the key reaches the program
        Pending,    // the desktop is still asked (the portal answers later)
        Taken,      // another program holds the key
        Refused,    // the desktop declined it, or the key cannot be had there (no such key on the keyboard)
        Unavailable // this desktop offers no global shortcuts
    };

    // The key a new note gets when the user has chosen none.
    static QKeySequence defaultKey() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N); }

    // The way of this platform; an object that does nothing where there is none.
    explicit GlobalShortcut(QObject *parent = nullptr);
    ~GlobalShortcut() override;

    // Asks for key in place of the one before (an empty key turns the shortcut off). The outcome is in
    // status, now or, with a portal, once it has answered (statusChanged).
    void setKey(const QKeySequence &key);
    QKeySequence key() const { return m_key; }
    Status status() const { return m_status; }
    bool isAvailable() const;
    // The status in words, for the menu entry and the settings.
    QString statusText() const;

    // The way of a platform, which the object forwards to; tests give one of their own.
    class Backend
    {
    public:
        virtual ~Backend() = default;
        virtual bool isAvailable() const = 0;
        // Takes key (releasing what it held) and reports through the callbacks given at construction.
        virtual void grab(const QKeySequence &key) = 0;
    };
    // For a backend: the outcome of a grab, and a press of the key.
    void reportStatus(Status status);
    void reportActivation();

    void setBackend(std::unique_ptr<Backend> backend);

signals:
    void activated();
    void statusChanged(Status status);

private:
    std::unique_ptr<Backend> m_backend;
    QKeySequence m_key;
    Status m_status = Status::Off;
};

} // namespace corkwren
