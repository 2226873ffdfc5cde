// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <QTranslator>

// The German translation is compiled into the program and found for a German locale, whatever the
// machine's own locale is.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with germanIsBuiltIn by the _data suffix and runs that test once per
    // row.
    void germanIsBuiltIn_data();
    void germanIsBuiltIn();
    void otherLocalesFallBackToEnglish();
};

void TestTranslations::germanIsBuiltIn_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    // Context and source together form the lookup key, so both must match the program's text
    // exactly; rewording the original message makes its row fail.
    QTest::newRow("tray") << QByteArray("corkwren::NoteManager") << QByteArray("Quit CorkWren");
    QTest::newRow("start-up") << QByteArray("main")
                              << QByteArray("CorkWren is already running. Look for its icon in the system tray.");
    QTest::newRow("engine") << QByteArray("SyncEngine") << QByteArray("Could not encrypt a note.");
    QTest::newRow("WebDAV") << QByteArray("corkwren::WebDavBackend")
                            << QByteArray("The server %1 stopped answering. Try again later.");
    QTest::newRow("dialog") << QByteArray("corkwren::SyncDialog") << QByteArray("Connect");
}

void TestTranslations::germanIsBuiltIn()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QTranslator translator;
    // The locale is passed explicitly, so the search tries names such as :/i18n/corkwren_de_DE.qm
    // and then corkwren_de.qm.
    QVERIFY(translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("corkwren"), QStringLiteral("_"),
                            QStringLiteral(":/i18n")));
    // Asking the translator directly, without installing it, yields an empty string for a missing
    // entry, where tr() would hide the gap by returning the English source.
    const QString german = translator.translate(context.constData(), source.constData());
    QVERIFY2(!german.isEmpty(), source.constData());
    QVERIFY(german != QString::fromUtf8(source));
}

void TestTranslations::otherLocalesFallBackToEnglish()
{
    QTranslator translator;
    // The search also tries the bare name, so adding a corkwren.qm without a language suffix would
    // make this fail.
    QVERIFY(!translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("corkwren"),
                             QStringLiteral("_"), QStringLiteral(":/i18n")));
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "TestTranslations.moc"
