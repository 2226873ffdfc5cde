// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace corkwren {

// Whether secrets that the keychain refused may go into the plain file. The user is asked once per
// connected target: the password and the key of one connect share the answer, a Yes holds for later
// refusals like a No does, and only the next target is asked about again.
class PlainFileConsent
{
public:
    // Asks the user; true means yes. A question box runs an event loop of its own, so further refusals,
    // a reset or the end of this object may all happen before it returns.
    using Question = std::function<bool()>;
    using PlainWrite = std::function<void(const QString &name, const QString &value)>;

    PlainFileConsent(Question ask, PlainWrite write);

    PlainFileConsent(const PlainFileConsent &) = delete;
    PlainFileConsent &operator=(const PlainFileConsent &) = delete;

    // The keychain refused this secret of the current target.
    void refused(const QString &name, const QString &value);
    // Another target is configured: its secrets are asked about afresh.
    void reset();
    // The target is gone: what was refused for it and waits for an answer is never written.
    void dropRefused();

private:
    enum class Answer
    {
        NotAsked,
        Asking,
        Yes,
        No
    };

    void ask();

    Question question;
    PlainWrite write;
    Answer answer = Answer::NotAsked;
    // Refused while the question is on screen; they get its answer.
    QList<QPair<QString, QString>> waiting;
    // Tells a question that returns whether this object outlived it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace corkwren
