// The LZ5 block decoder: the format's vectors and margins, every block of the
// corpus made by a reference compressor, and hostile inputs in buffers of
// exactly their size so that AddressSanitizer sees any stray access.

#include "lz5.h"

#include "testfiles.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

// The path is compiled in through VEXA_LZ5_CORPUS_DIR, which must expand to a string literal for
// QStringLiteral to accept it.
QString CorpusDir()
{
    return QStringLiteral(VEXA_LZ5_CORPUS_DIR);
}

// Decodes `input` from a heap copy of exactly its size into a heap buffer of
// exactly `capacity` bytes.
int Decode(const QByteArray &input, int capacity, QByteArray *output = nullptr)
{
    // The extra byte exists for empty input alone. Any other input gets no slack, so a read one
    // byte past its end already leaves the allocation.
    std::unique_ptr<char[]> in(new char[size_t(input.size()) + (input.isEmpty() ? 1 : 0)]);
    std::memcpy(in.get(), input.constData(), size_t(input.size()));
    // Zero and negative capacities still get a one-byte buffer, because new[] needs a usable size,
    // but the decoder is handed the capacity unchanged.
    std::unique_ptr<char[]> out(new char[size_t(capacity > 0 ? capacity : 1)]);
    const int r = LZ5_decompress_safe(in.get(), out.get(), int(input.size()), capacity);
    // Errors and zero-length results both give an empty output, so the return value is what tells
    // them apart.
    if (output)
        *output = r > 0 ? QByteArray(out.get(), r) : QByteArray();
    return r;
}

}  // namespace

// Each slot named with _data fills the table for the slot of the same name without that suffix,
// which then runs once per row.
class TestLz5 : public QObject
{
    Q_OBJECT

private slots:
    void decodesTheFormatVectors_data();
    void decodesTheFormatVectors();
    void expandsEveryCorpusBlockByteForByte_data();
    void expandsEveryCorpusBlockByteForByte();
    void refusesTruncatedCorpusBlocks();
    void staysInsideItsBuffersOnRandomInput();
};

void TestLz5::decodesTheFormatVectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("output");

    // Token 1b means 3 literals and match code 3, which stands for 6 bytes. After "abc", offset
    // 0300 (little-endian 3) copies 6 bytes over its own output, giving "abcabcabc". Token 28 then
    // adds the 5 literals "defgh", 14 bytes in total.
    const QByteArray abcMatch = QByteArray::fromHex("1b6162630300286465666768");
    // Token 37 means 6 literals and match code 7, the value that asks for an extension byte. That
    // byte is 00, so the match is 7 + 0 + 3 = 10 bytes at offset 6. The output is 6 + 10 + 5 = 21
    // bytes.
    const QByteArray longMatch = QByteArray::fromHex("37616263646566060000283132333435");

    // With capacity 0 the one accepted input is a single zero byte, which decodes to nothing.
    QTest::newRow("capacity 0, single 00") << QByteArray::fromHex("00") << 0 << 0 << QByteArray();
    QTest::newRow("capacity 0, single 01") << QByteArray::fromHex("01") << 0 << -1 << QByteArray();
    QTest::newRow("capacity 0, two bytes") << QByteArray::fromHex("0000") << 0 << -1 << QByteArray();
    QTest::newRow("single 00, capacity 1") << QByteArray::fromHex("00") << 1 << 0 << QByteArray();
    QTest::newRow("single 00, capacity 64") << QByteArray::fromHex("00") << 64 << 0 << QByteArray();
    QTest::newRow("empty input") << QByteArray() << 64 << -1 << QByteArray();
    QTest::newRow("literals only, capacity 3") << QByteArray::fromHex("18616263") << 3 << 3 << QByteArray("abc");
    QTest::newRow("literals only, capacity 64") << QByteArray::fromHex("18616263") << 64 << 3 << QByteArray("abc");
    // A negative result is minus the input position minus 1. Here the run of 3 literals is refused
    // at position 1, right after the token, hence -2.
    QTest::newRow("literals only, capacity 2") << QByteArray::fromHex("18616263") << 2 << -2 << QByteArray();
    QTest::newRow("literals only, capacity -1") << QByteArray::fromHex("18616263") << -1 << -2 << QByteArray();
    QTest::newRow("literal extension, capacity -8") << QByteArray::fromHex("38ffff01020304050607") << -8 << -4 << QByteArray();
    QTest::newRow("overlapping match") << abcMatch << 96 << 14 << QByteArray("abcabcabcdefgh");
    // The offset 5 reaches before the 3 bytes written so far. Six input bytes are consumed by
    // then, so the result is -7.
    QTest::newRow("offset beyond output") << QByteArray::fromHex("1b6162630500286465666768") << 96 << -7 << QByteArray();
    QTest::newRow("offset 0 refused") << QByteArray::fromHex("09610000286465666768") << 96 << -5 << QByteArray();
    QTest::newRow("16-bit offset") << QByteArray::fromHex("09610100286465666768") << 10 << 10 << QByteArray("aaaaadefgh");
    // Tokens 49, 89 and 69 in this and the next two rows select a 24-bit offset, a 10-bit offset
    // and a reuse of the previous offset. Each still means 1 literal and a 4-byte match.
    QTest::newRow("24-bit offset") << QByteArray::fromHex("4961010000286465666768") << 96 << 10 << QByteArray("aaaaadefgh");
    QTest::newRow("10-bit offset") << QByteArray::fromHex("896101286465666768") << 96 << 10 << QByteArray("aaaaadefgh");
    QTest::newRow("repeated offset") << QByteArray::fromHex("096101006962286465666768") << 96 << 15 << QByteArray("aaaaabbbbbdefgh");
    QTest::newRow("match extension, capacity 21") << longMatch << 21 << 21 << QByteArray("abcdefabcdefabcd12345");
    QTest::newRow("match extension, capacity 22") << longMatch << 22 << 21 << QByteArray("abcdefabcdefabcd12345");
    // The match ends at output byte 16, beyond 20 - 5 = 15. With capacity 21 the limit is 16 and
    // the same match fits. Ten input bytes are consumed, hence -11.
    QTest::newRow("match past C-5, capacity 20") << longMatch << 20 << -11 << QByteArray();
    QTest::newRow("match past C-5, capacity 14") << longMatch << 14 << -11 << QByteArray();
    // The 6 literals end beyond 13 - 8 = 5, so they are refused before the match is looked at.
    // Capacity 14 moves that limit to 6, and the failure shifts to the match.
    QTest::newRow("literals past C-8, capacity 13") << longMatch << 13 << -2 << QByteArray();
    QTest::newRow("literal extension stops at n-7") << QByteArray::fromHex("38ffff01020304050607") << 4096 << -4 << QByteArray();
    QTest::newRow("ends right after a match") << QByteArray::fromHex("09610100") << 96 << -2 << QByteArray();
    QTest::newRow("token wants an extension byte past the end") << QByteArray::fromHex("38") << 96 << -2 << QByteArray();
    QTest::newRow("match extension past n-5") << QByteArray::fromHex("0f610100ffffffff") << 96 << -5 << QByteArray();
}

void TestLz5::decodesTheFormatVectors()
{
    QFETCH(QByteArray, input);
    QFETCH(int, capacity);
    QFETCH(int, result);
    QFETCH(QByteArray, output);

    QByteArray decoded;
    QCOMPARE(Decode(input, capacity, &decoded), result);
    if (result >= 0)
        QCOMPARE(decoded, output);
}

void TestLz5::expandsEveryCorpusBlockByteForByte_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("sourceSize");

    // The sizes pin the source files, so a replaced or damaged corpus file fails on its size
    // before any decoding result is judged.
    const struct { const char *name; qint64 size; } sources[] = {
        {"print.log", 1802738}, {"fault.log", 580399}, {"repeat.log", 200020}, {"random.bin", 65536}};
    for (const auto &s : sources) {
        for (const char *level : {"L0", "L4", "L9", "L15"}) {
            const QString block = QString("%1.%2.lz5").arg(s.name, level);
            QTest::newRow(qPrintable(block)) << block << QString(s.name) << s.size;
        }
    }
}

void TestLz5::expandsEveryCorpusBlockByteForByte()
{
    QFETCH(QString, block);
    QFETCH(QString, source);
    QFETCH(qint64, sourceSize);

    const QByteArray input = testsupport::readAll(CorpusDir() + "/" + block);
    const QByteArray expected = testsupport::readAll(CorpusDir() + "/" + source);
    // This runs ahead of the decoding so that an absent corpus is reported as such and not as a
    // decoder error.
    QVERIFY2(!input.isEmpty(), qPrintable("corpus block missing in " + CorpusDir()));
    QCOMPARE(qint64(expected.size()), sourceSize);

    // The page's first buffer: eight times the block. The repeated line
    // expands far more and is refused there.
    QByteArray decoded;
    const int eightFold = Decode(input, int(8 * input.size()), &decoded);
    if (source == "repeat.log") {
        QVERIFY(eightFold < 0);
    } else {
        QCOMPARE(eightFold, int(expected.size()));
        QVERIFY(decoded == expected);
    }

    // Exactly the source's size is always enough, a byte less never.
    QCOMPARE(Decode(input, int(expected.size()), &decoded), int(expected.size()));
    QVERIFY(decoded == expected);
    // The output would need one more byte than it has, so the decoder must report an error instead
    // of a shortened result.
    QVERIFY(Decode(input, int(expected.size()) - 1) < 0);
}

void TestLz5::refusesTruncatedCorpusBlocks()
{
    const QList<QPair<QString, QString>> blocks = {{"print.log.L9.lz5", "print.log"},
                                                  {"fault.log.L0.lz5", "fault.log"},
                                                  {"repeat.log.L15.lz5", "repeat.log"},
                                                  {"random.bin.L4.lz5", "random.bin"}};
    for (const auto &[name, sourceName] : blocks) {
        const QByteArray input = testsupport::readAll(CorpusDir() + "/" + name);
        const QByteArray source = testsupport::readAll(CorpusDir() + "/" + sourceName);
        QVERIFY(!input.isEmpty() && !source.isEmpty());
        // The fixed cuts fall at the start, in the middle and inside the last few bytes, where the
        // end-of-block margins apply. The 40 random ones lie between 1 and size - 1, so the whole
        // block is never among them.
        QList<int> cuts = {1, 2, 5, 6, 7, 13, int(input.size()) / 2, int(input.size()) - 7,
                           int(input.size()) - 6, int(input.size()) - 1};
        for (int i = 0; i < 40; ++i)
            cuts << 1 + int(QRandomGenerator::global()->bounded(int(input.size()) - 1));
        for (int cut : cuts) {
            // A cut right after a run of literals is itself a valid shorter
            // block; anything else is refused.
            QByteArray decoded;
            // The capacity is the full source size, so lack of output room cannot be the reason
            // for a refusal.
            const int r = Decode(input.left(cut), int(source.size()), &decoded);
            // An error position may not lie beyond the cut: a cut of 13 bytes allows nothing below
            // -14. An accepted cut must yield a prefix of the source, and an empty result counts
            // as one. The message carries the cut because the random ones differ between runs.
            QVERIFY2(r < 0 ? r >= -(cut + 1) : source.startsWith(decoded),
                     qPrintable(QString("%1 cut at %2 gave %3").arg(name).arg(cut).arg(r)));
        }
    }
}

void TestLz5::staysInsideItsBuffersOnRandomInput()
{
    // The fixed seed repeats the same 20000 inputs in each run, so a failure can be reproduced.
    QRandomGenerator random(20261219);
    for (int i = 0; i < 20000; ++i) {
        QByteArray input(1 + int(random.bounded(200)), Qt::Uninitialized);
        for (char &c : input)
            c = char(random.bounded(256));
        // Small tokens make runs and matches that reach the margins.
        if (i % 2)
            input[0] = char(random.bounded(0x40));
        // Capacities run from 0 to 299, so the zero-capacity branch is reached too.
        const int capacity = int(random.bounded(300));
        const int r = Decode(input, capacity);
        QVERIFY(r <= capacity);
        // The furthest position an error can name is the end of the input, so 200 bytes allow
        // nothing below -201.
        QVERIFY(r >= -(int(input.size()) + 1));
    }
}

QTEST_APPLESS_MAIN(TestLz5)
#include "TestLz5.moc"
