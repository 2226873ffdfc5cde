// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/Crypto.h"

#include <QObject>
#include <QTest>

#include <sodium.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace corkwren;

namespace {

// Cheap enough for the sanitizer build; the default cost is measured in bench/ instead.
const KdfParams cheap{1, 8192 * 1024};

// Counts upward from first, one byte per step, and the cast to char keeps the low eight bits.
// sequence(24, 0x40) gives 0x40 to 0x57, and sequence(32, 0x80) gives 0x80 to 0x9f.
QByteArray sequence(int length, int first)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char(first + i));
    return bytes;
}

// The AEAD_XChaCha20_Poly1305 example of draft-irtf-cfrg-xchacha-03, appendix A.3.1.
struct XChaChaVector
{
    QByteArray key = sequence(32, 0x80);
    QByteArray nonce = sequence(24, 0x40);
    QByteArray aad = QByteArray::fromHex("50515253c0c1c2c3c4c5c6c7");
    QByteArray plaintext = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                           "future, sunscreen would be it.";
    QByteArray ciphertext = QByteArray::fromHex("bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
                                                "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
                                                "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
                                                "21f9664c97637da9768812f615c68b13b52e");
    QByteArray tag = QByteArray::fromHex("c0875924c1c7987947deafd8780acf49");

    // Joins the parts in the order unseal expects: nonce at bytes 0 to 23, ciphertext at 24 to
    // 137, tag at 138 to 153. The rows of xchachaPublishedVectorRejectsChanges count on these
    // offsets.
    QByteArray sealed() const { return nonce + ciphertext + tag; }
};

// Calls libsodium directly instead of going through deriveKey, because the published vectors need
// raw password bytes, a 155-byte output and 19 passes, while deriveKey takes text, yields 32 bytes
// and must refuse more than 16 passes. mem is in bytes. A failure returns an empty array, which
// matches no expected hash.
QByteArray rawPwhash(const QByteArray &password, const QByteArray &salt, int length, quint64 ops, size_t mem)
{
    QByteArray out(length, Qt::Uninitialized);
    if (crypto_pwhash(reinterpret_cast<uchar *>(out.data()), quint64(length), password.constData(),
                      quint64(password.size()), reinterpret_cast<const uchar *>(salt.constData()), ops, mem,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and takes the rows for a test
// from the slot of the same name ending in _data.
class TestCrypto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readyOnceFromManyThreads();
    void defaultParameters();
    void xchachaPublishedVectorOpens();
    void xchachaPublishedVectorRejectsChanges_data();
    void xchachaPublishedVectorRejectsChanges();
    void argon2idPublishedVectors();
    void deriveKeyKnownAnswers_data();
    void deriveKeyKnownAnswers();
    void deriveKeyBounds_data();
    void deriveKeyBounds();
    void sealUsesAFreshNonce();
    void sealAndUnsealLengths();
    void anyFlippedByteFails();
    void keyAadBindsTheId();
    void wrapAndUnwrap();
    void unwrapRefusesChangedFields_data();
    void unwrapRefusesChangedFields();
};

void TestCrypto::initTestCase()
{
    // rawPwhash does not call cryptoReady itself, so the library has to be ready before the first
    // test. If this check fails, Qt Test runs none of the test functions.
    QVERIFY(cryptoReady());
}

void TestCrypto::readyOnceFromManyThreads()
{
    // The threads only add to this counter. The comparison waits until they are done, since a
    // failed QCOMPARE merely returns from the function it stands in.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&ready] { ready += cryptoReady() ? 1 : 0; });
    // Joining makes the count final, and destroying a std::thread that is still joinable would end
    // the process.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(ready.load(), 8);
}

void TestCrypto::defaultParameters()
{
    const KdfParams params = defaultKdfParams();
    QCOMPARE(params.ops, quint64(crypto_pwhash_OPSLIMIT_MODERATE));
    QCOMPARE(params.mem, quint64(crypto_pwhash_MEMLIMIT_MODERATE));
    // The literals pin the cost itself: 3 passes and 256 MiB (256 * 1024 * 1024 = 268435456).
    // Should libsodium change what its constants mean, the two comparisons above could still hold,
    // but these would not.
    QCOMPARE(params.ops, quint64(3));
    QCOMPARE(params.mem, quint64(268435456));
}

void TestCrypto::xchachaPublishedVectorOpens()
{
    const XChaChaVector vector;
    QCOMPARE(vector.plaintext.size(), 114);
    // The sealed form is the nonce followed by libsodium's combined ciphertext and tag.
    const std::optional<QByteArray> opened = unseal(vector.key, vector.sealed(), vector.aad);
    QVERIFY(opened);
    QCOMPARE(*opened, vector.plaintext);
    // 24 bytes of nonce and 16 of tag make the 40 bytes of overhead, so 114 bytes of text become
    // 154.
    QCOMPARE(vector.sealed().size(), vector.plaintext.size() + 40);
}

void TestCrypto::xchachaPublishedVectorRejectsChanges_data()
{
    QTest::addColumn<int>("position"); // byte of nonce + ciphertext + tag to flip, or -1 for the aad
    QTest::newRow("nonce first byte") << 0;
    QTest::newRow("nonce last byte") << 23;
    QTest::newRow("ciphertext first byte") << 24;
    // The ciphertext is as long as the 114-byte plaintext, so its last byte is 24 + 113 = 137 and
    // the tag starts at 138.
    QTest::newRow("ciphertext last byte") << 24 + 113;
    QTest::newRow("tag first byte") << 24 + 114;
    QTest::newRow("tag last byte") << 24 + 114 + 15;
    QTest::newRow("associated data") << -1;
}

void TestCrypto::xchachaPublishedVectorRejectsChanges()
{
    QFETCH(int, position);
    const XChaChaVector vector;
    QByteArray sealed = vector.sealed();
    QByteArray aad = vector.aad;
    // Only one input changes per row. For -1 the sealed bytes stay intact and one bit of the
    // 12-byte associated data flips, so a refusal shows that the tag covers that data too.
    if (position < 0)
        aad[5] = char(aad[5] ^ 0x01);
    else
        sealed[position] = char(sealed[position] ^ 0x01);
    QVERIFY(!unseal(vector.key, sealed, aad));
}

void TestCrypto::argon2idPublishedVectors()
{
    // libsodium's own known answers for crypto_pwhash with Argon2id (test/default/pwhash_argon2id):
    // the first of its "tv" vectors, and the 32-byte hash of its encoded-string vector with t=19.
    const QByteArray password = QByteArray::fromHex(
        "a347ae92bce9f80f6f595a4480fc9c2fe7e7d7148d371e9487d75f5c23008ffae065577a928febd9b1973a5a95073acdbeb6"
        "a030cfc0d79caa2dc5cd011cef02c08da232d76d52dfbca38ca8dcbd665b17d1665f7cf5fe59772ec909733b24de97d6f58d"
        "220b20c60d7c07ec1fd93c52c31020300c6c1facd77937a597c7a6");
    // fromHex skips characters that are not hex digits, so a slip in the long literal would go
    // unnoticed without this length check.
    QCOMPARE(password.size(), 127);
    const QByteArray salt = QByteArray::fromHex("5541fbc995d5c197ba290346d2c559de");
    // The memory limit need not be a whole number of KiB: libsodium divides it by 1024 and drops
    // the remainder, so 7256678 bytes count as 7086 KiB.
    QCOMPARE(rawPwhash(password, salt, 155, 5, 7256678).toHex(),
             QByteArray("18acec5d6507739f203d1f5d9f1d862f7c2cdac4f19d2bdff64487e60d969e3ced615337b9eec6ac4461c6ca07f09"
                        "39741e57c24d0005c7ea171a0ee1e7348249d135b38f222e4dad7b9a033ed83f5ca27277393e316582033c74affe25"
                        "66a2bea47f91f0fd9fe49ece7e1f79f3ad6e9b23e0277c8ecc4b313225748dd2a80f5679534a0700e246a79a49b3f7"
                        "4eb89ec6205fe1eeb941c73b1fcf1"));

    const QByteArray printable = "^T5H$JYt39n%K*j:W]!1s?vg!:jGi]Ax?..l7[p0v:1jHTpla9;]bUN;?bWyCbtqg ";
    QCOMPARE(rawPwhash(printable, ">A 16-bytes salt", 32, 19, 4096 * 1024),
             QByteArray::fromBase64("ltB/ue1kPtBMBGfsysMpPigE6hiNEKZ9vs8vLNVDQGA="));
}

void TestCrypto::deriveKeyKnownAnswers_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("expected");
    // Argon2id v1.3, t=5, m=1024 KiB, p=1, 32 bytes, salt "ABCDEFGHIJKLMNOP", as the reference
    // implementation's command line computes them. The third row is the second in decomposed form:
    // it must be normalised to the composed "ö" before it is encoded.
    const QByteArray ascii = QByteArray::fromHex("3c5d010180ba0cf5b6b858cba23b318e42d33088983c404598599c3b029ecac6");
    const QByteArray umlaut = QByteArray::fromHex("b113fc7863dbc87b7d1366c3b468d3864a2473ce46e90ed3641fff87ada561f7");
    QTest::newRow("ascii") << QStringLiteral("123") << ascii;
    // Composed, the letter is c3 b6 in UTF-8; decomposed, it is 6f cc 88. Without normalisation
    // the two rows would give different keys, and the same password typed on two systems might not
    // open the same data.
    QTest::newRow("composed") << QString(QChar(0x00f6)) << umlaut;
    QTest::newRow("decomposed") << (QStringLiteral("o") + QChar(0x0308)) << umlaut;
}

void TestCrypto::deriveKeyKnownAnswers()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, expected);
    // KdfParams takes memory in bytes, so 1024 * 1024 is the 1024 KiB of the known answers.
    const std::optional<QByteArray> key = deriveKey(password, "ABCDEFGHIJKLMNOP", KdfParams{5, 1024 * 1024});
    QVERIFY(key);
    QCOMPARE(key->toHex(), expected.toHex());
}

void TestCrypto::deriveKeyBounds_data()
{
    QTest::addColumn<int>("saltLength");
    QTest::addColumn<quint64>("ops");
    QTest::addColumn<quint64>("mem");
    QTest::addColumn<bool>("accepted");
    // Each refused row moves one value out of range and leaves the others at the smallest accepted
    // ones (salt 16, ops 1, mem 8192), so the refusal can only come from that value.
    QTest::newRow("salt 15") << 15 << quint64(1) << quint64(8192) << false;
    QTest::newRow("salt 17") << 17 << quint64(1) << quint64(8192) << false;
    QTest::newRow("salt empty") << 0 << quint64(1) << quint64(8192) << false;
    QTest::newRow("ops 0") << 16 << quint64(0) << quint64(8192) << false;
    QTest::newRow("ops 17") << 16 << quint64(17) << quint64(8192) << false;
    // Read as a signed number this is -1, which would slip under an upper limit of 16. The 2^63
    // row does the same for memory, and its low 32 bits are zero as well.
    QTest::newRow("ops 2^64-1") << 16 << ~quint64(0) << quint64(8192) << false;
    QTest::newRow("mem 8191") << 16 << quint64(1) << quint64(8191) << false;
    QTest::newRow("mem 1073741825") << 16 << quint64(1) << quint64(1073741825) << false;
    QTest::newRow("mem 2^63") << 16 << quint64(1) << (quint64(1) << 63) << false;
    QTest::newRow("ops 1, mem 8192") << 16 << quint64(1) << quint64(8192) << true;
    QTest::newRow("ops 16") << 16 << quint64(16) << quint64(8192) << true;
    // The one case that has to pay for a whole GiB: the upper bound itself is allowed.
    QTest::newRow("mem 1073741824") << 16 << quint64(1) << quint64(1073741824) << true;
}

void TestCrypto::deriveKeyBounds()
{
    QFETCH(int, saltLength);
    QFETCH(quint64, ops);
    QFETCH(quint64, mem);
    QFETCH(bool, accepted);
    const std::optional<QByteArray> key =
        deriveKey(QStringLiteral("pw"), QByteArray(saltLength, 's'), KdfParams{ops, mem});
    // Comparing with the flag checks both directions: a refused row must give no key at all, not a
    // short or empty one.
    QCOMPARE(key.has_value(), accepted);
    if (key)
        QCOMPARE(key->size(), 32);
}

void TestCrypto::sealUsesAFreshNonce()
{
    const QByteArray key = generateKey();
    QCOMPARE(key.size(), 32);
    QVERIFY(key != generateKey());
    const QByteArray first = seal(key, "same text", "aad");
    const QByteArray second = seal(key, "same text", "aad");
    // Nine bytes of text plus the 40 of nonce and tag.
    QCOMPARE(first.size(), 9 + 40);
    QVERIFY(first != second);
    // The nonce is the first 24 bytes. Two texts sealed with the same key and nonce would reveal
    // how they differ, so the nonces themselves have to differ, not just the results.
    QVERIFY(first.left(24) != second.left(24));
    // The fallback keeps a refused unseal from dereferencing an empty optional and shows up as a
    // plain mismatch.
    QCOMPARE(unseal(key, first, "aad").value_or("failed"), QByteArray("same text"));
    QCOMPARE(unseal(key, second, "aad").value_or("failed"), QByteArray("same text"));
}

void TestCrypto::sealAndUnsealLengths()
{
    const QByteArray key = generateKey();
    // seal reports a bad key length by an empty array, while unseal returns an empty optional. The
    // empty array is unambiguous because even an empty text seals to 40 bytes.
    QVERIFY(seal(key.left(31), "text", {}).isEmpty());
    QVERIFY(seal(key + 'x', "text", {}).isEmpty());
    QVERIFY(seal({}, "text", {}).isEmpty());
    // The data is sealed with the full key, so the 31-byte key is the only thing wrong here.
    QVERIFY(!unseal(key.left(31), seal(key, "text", {}), {}));

    const QByteArray empty = seal(key, {}, "aad");
    QCOMPARE(empty.size(), 40);
    const std::optional<QByteArray> opened = unseal(key, empty, "aad");
    // An empty text that opened and a failure to open are different results, so callers must test
    // the optional and not whether the bytes are empty.
    QVERIFY(opened);
    QVERIFY(opened->isEmpty());
    // 39 bytes are one too few for nonce and tag, which would leave a text length of -1.
    QVERIFY(!unseal(key, empty.left(39), "aad"));
    QVERIFY(!unseal(key, {}, "aad"));
    QVERIFY(!unseal(key, empty, "other"));
}

void TestCrypto::anyFlippedByteFails()
{
    const QByteArray key = generateKey();
    const QByteArray aad = keyAad(QStringLiteral("some-id"));
    const QByteArray sealed = seal(key, "a note of some length", aad);
    // The unchanged data has to open first; otherwise the refusals below would prove nothing.
    QVERIFY(unseal(key, sealed, aad));
    // The 21-byte text seals to 61 bytes, so the loop passes through nonce, ciphertext and tag.
    // Each round starts from a fresh copy and changes exactly one bit.
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        QByteArray changed = sealed;
        changed[i] = char(changed[i] ^ 0x80);
        if (unseal(key, changed, aad))
            QFAIL(qPrintable(QStringLiteral("a flipped byte at %1 still opened").arg(i)));
    }
    for (qsizetype i = 0; i < aad.size(); ++i) {
        QByteArray changed = aad;
        changed[i] = char(changed[i] ^ 0x01);
        if (unseal(key, sealed, changed))
            QFAIL(qPrintable(QStringLiteral("a flipped associated-data byte at %1 still opened").arg(i)));
    }
    QVERIFY(!unseal(key, sealed, aad + 'x'));
    // An extra byte at the end shifts which 16 bytes are taken as the tag, so trailing data is
    // refused, not ignored.
    QVERIFY(!unseal(key, sealed + 'x', aad));
}

void TestCrypto::keyAadBindsTheId()
{
    const QByteArray label(keyLabel);
    // With a label of fixed length the id starts at byte 16, whatever it contains.
    QCOMPARE(label.size(), 16);
    QVERIFY(label.endsWith('|'));
    QCOMPARE(QByteArray(noteLabel).size(), 16);
    const QString id = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    QCOMPARE(keyAad(id), label + id.toUtf8());
    // The id goes in as UTF-8: this one character takes two bytes, where Latin-1 would give one.
    QCOMPARE(keyAad(QStringLiteral("é")), label + QByteArray("\xc3\xa9"));
}

void TestCrypto::wrapAndUnwrap()
{
    const QByteArray key = generateKey();
    const QString id = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    const std::optional<WrappedKey> wrapped = wrapKey(key, id, QStringLiteral("correct horse"), cheap);
    QVERIFY(wrapped);
    QCOMPARE(wrapped->id, id);
    QCOMPARE(wrapped->kdf.ops, cheap.ops);
    QCOMPARE(wrapped->kdf.mem, cheap.mem);
    QCOMPARE(wrapped->salt.size(), 16);
    QCOMPARE(wrapped->nonce.size(), 24);
    // The 32-byte key plus a 16-byte tag. The nonce is kept in its own field here, not in front of
    // the data as seal does it.
    QCOMPARE(wrapped->data.size(), 48);

    QCOMPARE(unwrapKey(*wrapped, QStringLiteral("correct horse")).value_or("failed"), key);
    QVERIFY(!unwrapKey(*wrapped, QStringLiteral("correct horsE")));
    QVERIFY(!unwrapKey(*wrapped, {}));

    // Every wrap draws a new salt and nonce.
    const std::optional<WrappedKey> again = wrapKey(key, id, QStringLiteral("correct horse"), cheap);
    QVERIFY(again);
    QVERIFY(again->salt != wrapped->salt);
    QVERIFY(again->nonce != wrapped->nonce);

    // A key that is not a data key, or parameters out of range, wrap nothing.
    QVERIFY(!wrapKey(key.left(16), id, QStringLiteral("pw"), cheap));
    // The key is good this time, so the refusal comes from the zero passes alone.
    QVERIFY(!wrapKey(key, id, QStringLiteral("pw"), KdfParams{0, cheap.mem}));
}

void TestCrypto::unwrapRefusesChangedFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("id") << "id";
    QTest::newRow("salt") << "salt";
    QTest::newRow("nonce") << "nonce";
    QTest::newRow("data") << "data";
    QTest::newRow("ops") << "ops";
    QTest::newRow("mem") << "mem";
    QTest::newRow("mem 0") << "mem 0";
    QTest::newRow("short nonce") << "short nonce";
    QTest::newRow("nonce byte moved to data") << "moved";
}

void TestCrypto::unwrapRefusesChangedFields()
{
    QFETCH(QString, field);
    const QByteArray key = generateKey();
    std::optional<WrappedKey> wrapped = wrapKey(key, QStringLiteral("key-one"), QStringLiteral("pw"), cheap);
    QVERIFY(wrapped);
    // Shows that the untouched copy unwraps, so each refusal below is due to the one changed
    // field.
    QVERIFY(unwrapKey(*wrapped, QStringLiteral("pw")));

    // The changed ops (2) and mem (8389632) are still within the bounds deriveKey accepts, so
    // those rows are refused because the derived key differs. The "mem 0" row is refused for its
    // range.
    WrappedKey changed = *wrapped;
    if (field == QLatin1String("id"))
        changed.id = QStringLiteral("key-two");
    else if (field == QLatin1String("salt"))
        changed.salt[0] = char(changed.salt[0] ^ 1);
    else if (field == QLatin1String("nonce"))
        changed.nonce[23] = char(changed.nonce[23] ^ 1);
    else if (field == QLatin1String("data"))
        changed.data[47] = char(changed.data[47] ^ 1);
    else if (field == QLatin1String("ops"))
        changed.kdf.ops += 1;
    else if (field == QLatin1String("mem"))
        changed.kdf.mem += 1024;
    else if (field == QLatin1String("mem 0"))
        changed.kdf.mem = 0;
    else if (field == QLatin1String("short nonce"))
        changed.nonce.chop(1);
    else if (field == QLatin1String("moved")) {
        // The byte is copied before the nonce is cut. Nonce and data then have 23 and 49 bytes,
        // but joined they are the same 72 bytes as before and would open, so the length of each
        // field has to be checked on its own.
        changed.data.prepend(changed.nonce.right(1));
        changed.nonce.chop(1);
    }
    QVERIFY(!unwrapKey(changed, QStringLiteral("pw")));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCrypto)
#include "TestCrypto.moc"
