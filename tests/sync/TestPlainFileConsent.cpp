// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/PlainFileConsent.h"

#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

using namespace corkwren;

namespace {

// The consent flow with a user who answers from a script, and a plain file that is a list of writes. While
// the question is on screen, duringQuestion runs, as whatever the question box's event loop delivers would.
struct Flow
{
    bool yes = false;
    int questions = 0;
    QStringList written;
    std::function<void()> duringQuestion;
    std::unique_ptr<PlainFileConsent> consent = std::make_unique<PlainFileConsent>(
        [this] {
            // The event may end the consent, and this function with it: nothing of the function is used after it.
            Flow *const flow = this;
            ++flow->questions;
            if (const std::function<void()> event = std::exchange(flow->duringQuestion, nullptr))
                event();
            return flow->yes;
        },
        [this](const QString &name, const QString &value) { written << name + QLatin1Char('=') + value; });
};

} // namespace

class TestPlainFileConsent : public QObject
{
    Q_OBJECT

private slots:
    void oneQuestionPerTarget_data();
    void oneQuestionPerTarget();
    void whatHappensDuringTheQuestion_data();
    void whatHappensDuringTheQuestion();
};

void TestPlainFileConsent::oneQuestionPerTarget_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// The password and the key of a connect are asked about once, together; the answer holds for whatever the
// keychain refuses later, until another target resets it.
void TestPlainFileConsent::oneQuestionPerTarget()
{
    QFETCH(bool, yes);
    Flow flow;
    flow.yes = yes;
    flow.duringQuestion = [&] { flow.consent->refused(QStringLiteral("key"), QStringLiteral("k1")); };
    flow.consent->refused(QStringLiteral("password"), QStringLiteral("p1"));
    flow.consent->refused(QStringLiteral("password"), QStringLiteral("p2"));
    QCOMPARE(flow.questions, 1);
    const QStringList afterFirst = yes ? QStringList{"password=p1", "key=k1", "password=p2"} : QStringList();
    QCOMPARE(flow.written, afterFirst);

    flow.consent->dropRefused();
    flow.consent->refused(QStringLiteral("key"), QStringLiteral("k2"));
    QCOMPARE(flow.questions, 1);

    flow.consent->reset();
    flow.yes = !yes;
    flow.consent->refused(QStringLiteral("key"), QStringLiteral("k3"));
    QCOMPARE(flow.questions, 2);
    QStringList expected = afterFirst;
    if (yes)
        expected << "key=k2";
    else
        expected << "key=k3";
    QCOMPARE(flow.written, expected);
}

void TestPlainFileConsent::whatHappensDuringTheQuestion_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("nothing") << "nothing" << QStringList{"password=p1"};
    QTest::newRow("the target is stopped") << "drop" << QStringList();
    QTest::newRow("another target is connected") << "reset" << QStringList{"key=k9"};
    QTest::newRow("the program ends") << "destroy" << QStringList();
}

// The question box runs an event loop: the target can be stopped or replaced, or the program can end,
// before the answer comes. Secrets of a target that is gone are never written; a new target's refusals
// share the question on screen.
void TestPlainFileConsent::whatHappensDuringTheQuestion()
{
    QFETCH(QString, event);
    QFETCH(QStringList, written);
    Flow flow;
    flow.yes = true;
    flow.duringQuestion = [&] {
        if (event == QLatin1String("drop")) {
            flow.consent->dropRefused();
        } else if (event == QLatin1String("reset")) {
            flow.consent->reset();
            flow.consent->refused(QStringLiteral("key"), QStringLiteral("k9"));
        } else if (event == QLatin1String("destroy")) {
            flow.consent.reset();
        }
    };
    flow.consent->refused(QStringLiteral("password"), QStringLiteral("p1"));
    QCOMPARE(flow.questions, 1);
    QCOMPARE(flow.written, written);
}

QTEST_GUILESS_MAIN(TestPlainFileConsent)

#include "TestPlainFileConsent.moc"
