// The AES-128-CBC layer of the identity file against the NIST SP 800-38A
// example vectors, and the CRC-32 it derives keys with.
#include "aes128.h"

#include <QByteArray>
#include <QTest>

#include <zlib.h>

namespace {

// Checks AES-128-CBC against published vectors in both directions, and zlib's CRC-32 against its
// standard check value. The AES tests build their contexts from the same key and IV, copy a vector
// into a buffer of their own and let the cipher overwrite it. A context carries the chaining block
// from one call to the next, so encryption and decryption start from separate, newly initialised
// contexts.
const QByteArray kKey = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kPlain = QByteArray::fromHex(
    "6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710");
const QByteArray kCipher = QByteArray::fromHex(
    "7649abac8119b246cee98e9b12e9197d" "5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516" "3ff1caa1681fac09120eca307586e1a7");

const std::uint8_t *Bytes(const QByteArray &b) { return reinterpret_cast<const std::uint8_t *>(b.constData()); }
// Chosen for non-const arrays. data() detaches first, so the cipher writes into the test's copy
// and not into the data still shared with kPlain or kCipher.
std::uint8_t *Bytes(QByteArray &b) { return reinterpret_cast<std::uint8_t *>(b.data()); }

}  // namespace

class TestAesWrapper : public QObject
{
    Q_OBJECT
private slots:
    void encryptsTheNistCbcVectorInPlace()
    {
        aes128::Context ctx;
        aes128::InitWithIv(ctx, Bytes(kKey), Bytes(kIv));
        QByteArray buffer = kPlain;
        QVERIFY(aes128::CbcEncryptInPlace(ctx, Bytes(buffer), size_t(buffer.size())));
        QCOMPARE(buffer.toHex(), kCipher.toHex());
    }

    void decryptsTheNistCbcVectorInPlace()
    {
        aes128::Context ctx;
        aes128::InitWithIv(ctx, Bytes(kKey), Bytes(kIv));
        QByteArray buffer = kCipher;
        QVERIFY(aes128::CbcDecryptInPlace(ctx, Bytes(buffer), size_t(buffer.size())));
        QCOMPARE(buffer.toHex(), kPlain.toHex());
    }

    // Successive calls chain like one long buffer, both ways.
    void callsChainAcrossBuffers()
    {
        aes128::Context enc;
        aes128::InitWithIv(enc, Bytes(kKey), Bytes(kIv));
        // The pieces are 16 + 48 bytes going in and 32 + 32 coming back. All are whole blocks, and
        // a second call has to continue from the last ciphertext block of the first.
        QByteArray first = kPlain.left(16);
        QByteArray rest = kPlain.mid(16);
        QVERIFY(aes128::CbcEncryptInPlace(enc, Bytes(first), 16));
        QVERIFY(aes128::CbcEncryptInPlace(enc, Bytes(rest), 48));
        QCOMPARE((first + rest).toHex(), kCipher.toHex());

        aes128::Context dec;
        aes128::InitWithIv(dec, Bytes(kKey), Bytes(kIv));
        QByteArray a = kCipher.left(32);
        QByteArray b = kCipher.mid(32);
        QVERIFY(aes128::CbcDecryptInPlace(dec, Bytes(a), 32));
        QVERIFY(aes128::CbcDecryptInPlace(dec, Bytes(b), 32));
        QCOMPARE((a + b).toHex(), kPlain.toHex());
    }

    void partialBlocksAreRefused()
    {
        aes128::Context ctx;
        aes128::InitWithIv(ctx, Bytes(kKey), Bytes(kIv));
        QByteArray buffer = kPlain.left(17);
        QVERIFY(!aes128::CbcEncryptInPlace(ctx, Bytes(buffer), 17));
        // The length argument decides, not the array's size: 15 is refused although 17 bytes are
        // there. Zero is a multiple of 16 and succeeds.
        QVERIFY(!aes128::CbcDecryptInPlace(ctx, Bytes(buffer), 15));
        QVERIFY(aes128::CbcEncryptInPlace(ctx, Bytes(buffer), 0));
    }

    void crc32CheckValue()
    {
        const QByteArray check("123456789");
        // With a null buffer crc32 returns its starting value, which the outer call continues over
        // the nine digits.
        QCOMPARE(quint32(crc32(crc32(0L, Z_NULL, 0), Bytes(check), uInt(check.size()))), 0xCBF43926u);
    }
};

QTEST_GUILESS_MAIN(TestAesWrapper)
#include "TestAesWrapper.moc"
