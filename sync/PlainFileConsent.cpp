// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/PlainFileConsent.h"

#include <utility>

namespace corkwren {

// Holds refused secrets until the user's one answer, then writes or discards them. The first
// refusal asks, those arriving meanwhile queue up, and later ones follow the stored answer at once
// until a reset.
PlainFileConsent::PlainFileConsent(Question ask, PlainWrite write)
    : question(std::move(ask))
    , write(std::move(write))
{}

void PlainFileConsent::refused(const QString &name, const QString &value)
{
    switch (answer) {
    case Answer::Yes:
        write(name, value);
        return;
    case Answer::No:
        return;
    case Answer::Asking:
        waiting.append({name, value});
        return;
    case Answer::NotAsked:
        waiting.append({name, value});
        ask();
        return;
    }
}

void PlainFileConsent::ask()
{
    answer = Answer::Asking;
    // Taken before asking: once the question has returned, no member may be touched until this
    // shows that the object still exists.
    const std::weak_ptr<bool> stillHere = alive;
    const bool yes = question && question();
    if (stillHere.expired())
        return;
    answer = yes ? Answer::Yes : Answer::No;
    // Moved out first, so that a reset or dropRefused during a write cannot clear the list being
    // walked.
    const QList<QPair<QString, QString>> answered = std::exchange(waiting, {});
    if (!yes)
        return;
    for (const auto &[name, value] : answered)
        write(name, value);
}

void PlainFileConsent::reset()
{
    waiting.clear();
    // A question already on screen is about the plain file as such; the new target's refusals join it.
    if (answer != Answer::Asking)
        answer = Answer::NotAsked;
}

void PlainFileConsent::dropRefused()
{
    waiting.clear();
}

} // namespace corkwren
