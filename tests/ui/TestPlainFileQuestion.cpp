// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/PlainFileQuestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace corkwren;

namespace {

// Acts on the question box as soon as it is on screen, from inside its own event loop.
void whenBoxShows(std::function<void(QMessageBox *)> act)
{
    // The caller is about to block in a modal box, so this must be armed first; the timer then
    // fires in the box's own event loop. If no message box is the active modal widget yet, it
    // tries again 10 ms later.
    QTimer::singleShot(10, [act = std::move(act)] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            act(box);
        else
            whenBoxShows(act);
    });
}

} // namespace

class TestPlainFileQuestion : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the _data slot with answers() by name and runs answers() once per row.
    void answers_data();
    void answers();
};

void TestPlainFileQuestion::answers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << "Yes" << true;
    QTest::newRow("No") << "No" << false;
    // The safe answer is the one a hurried Enter gives.
    QTest::newRow("Enter") << "Enter" << false;
    QTest::newRow("Escape") << "Escape" << false;
}

void TestPlainFileQuestion::answers()
{
    QFETCH(QString, action);
    QFETCH(bool, yes);
    const QString question = QStringLiteral("Keep it in a plain file?");
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    // Starts false so that the last check also fails if the callback has not run.
    bool parentless = false;
    // The locals are captured by reference, which works because the question returns only once the
    // box is closed. Everything is read before the click or key press that closes it.
    whenBoxShows([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        parentless = box->parentWidget() == nullptr;
        if (action == QLatin1String("Yes"))
            box->button(QMessageBox::Yes)->click();
        else if (action == QLatin1String("No"))
            box->button(QMessageBox::No)->click();
        else
            QTest::keyClick(box, action == QLatin1String("Enter") ? Qt::Key_Return : Qt::Key_Escape);
    });

    QCOMPARE(askPlainFileQuestion(question), yes);
    QCOMPARE(title, QStringLiteral("CorkWren"));
    QCOMPARE(text, question);
    // An exact match, so an extra button fails as well.
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(parentless);
}

QTEST_MAIN(TestPlainFileQuestion)

#include "TestPlainFileQuestion.moc"
