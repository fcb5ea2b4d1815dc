/*
 * Checks how NPA requests are built byte by byte, how replies are accepted or refused, and how
 * data is taken out of replies and file packets. Request tests compare a finished frame with one
 * put together independently by Header() and SetCrc(). Reply tests build a request first, because
 * a reply must repeat its serial, then let Reply() make a sealed answer and pass it through
 * CheckResult before GetData. Refusals are observed through stdout or through the log file, which
 * initTestCase sends to a temporary tree.
 */
#include "NPACmd.h"
#include "UtilLog.h"
#include "installroot.h"

#include "capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <unistd.h>
#include <zlib.h>

namespace {

QByteArray Bytes(const unsigned char *p, unsigned long n)
{
    return QByteArray(reinterpret_cast<const char *>(p), static_cast<int>(n));
}

// Writes the highest byte first, the order in which the frame stores its CRC. Shifting keeps the
// result independent of the byte order of the machine.
QByteArray BE32(quint32 v)
{
    QByteArray b(4, 0);
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// Covers bytes from up to but not including to, so a range of 8 to 28 takes in 20 bytes.
quint32 ZlibCrc(const QByteArray &b, int from, int to)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(b.constData()) + from, uInt(to - from)));
}

// The capacity has to be set before GenerateCmd, which sizes the buffer by it. A failed QVERIFY
// leaves only this helper, not the test that called it.
void BuildRequest(NPA::CCmd &cmd, unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    cmd.capacity = 512;
    QVERIFY(cmd.GenerateCmd(a, b, c, d));
}

// The length goes in before the CRC because the length field, bytes 16 and 17, lies in the range
// the CRC covers. The other order would seal a stale length.
QByteArray Close(NPA::CCmd &cmd)
{
    cmd.SetCmdLength();
    cmd.SetCmdCRC();
    return Bytes(cmd.buf, cmd.length);
}

// The 28-byte header every request starts with, CRC left as zero.
QByteArray Header(const NPA::CCmd &cmd, quint16 lengthField, unsigned char type,
                  const QByteArray &command)
{
    QByteArray h("KPMV");
    h += QByteArray(4, 0);
    h += Bytes(cmd.sn, 4);
    h += QByteArray(4, 0);
    h += char(lengthField >> 8);
    h += char(lengthField);
    h += 'P';
    h += char(0xA1);
    h += char(type);
    h += command;
    // The size is given because the bytes contain a zero, which would otherwise end the string
    // after 0x56.
    h += QByteArray("\x56\x00\x01", 3);
    return h;
}

// The CRC sits in bytes 4 to 7 and covers byte 8 up to end, so neither the magic nor the CRC
// itself is included. A frame changed from byte 8 on must be sealed again to pass.
void SetCrc(QByteArray &frame, int end)
{
    frame.replace(4, 4, BE32(ZlibCrc(frame, 8, end)));
}

QString CaptureStdout(const std::function<void()> &call)
{
    return QString::fromLocal8Bit(testsupport::CapturedOutput(STDOUT_FILENO, call));
}

// A reply of n bytes to cmd: the data area holds a running pattern, the block
// headers come from blocks (offset 256*k: length field, kind).
struct Block
{
    // Counts from byte 18 of the block. In block 0 the data starts at 29, so a field of 12 means
    // 12 - 11 = 1 data byte. Later blocks have no return code and start their data at 28, so there
    // the data count is the field less 10.
    int lengthField;
    // 'q' says that more blocks follow, 'Q' marks the last one.
    char kind;
};

QByteArray Reply(const NPA::CCmd &cmd, int n, const QList<Block> &blocks, unsigned char returnCode = 0)
{
    QByteArray r(n, 0);
    // A period of 251 does not line up with the 256-byte blocks, so equal offsets in neighbouring
    // blocks differ: byte 29 holds 29 and byte 285 holds 34. Data copied from the wrong block
    // therefore shows up in the comparison.
    for (int i = 0; i < n; ++i)
        r[i] = char(i % 251);
    for (int k = 0; k < blocks.size(); ++k) {
        const int at = 256 * k;
        // Only block 0 has the magic and the serial. Later blocks keep the pattern in those places
        // and get just a length and a kind.
        if (k == 0) {
            r.replace(0, 4, "KPMV");
            r.replace(8, 4, Bytes(cmd.sn, 4));
        }
        // Header bytes beyond the end are left out, so short replies can be built. With 273 bytes,
        // block 1 at 256 has only the first half of its length field and nothing is written there.
        if (at + 18 < n) {
            r[at + 16] = char(blocks[k].lengthField >> 8);
            r[at + 17] = char(blocks[k].lengthField);
            r[at + 18] = blocks[k].kind;
        } else if (at + 17 < n) {
            r[at + 16] = char(blocks[k].lengthField >> 8);
            r[at + 17] = char(blocks[k].lengthField);
        }
    }
    if (n > 28)
        r[28] = char(returnCode);
    // Sealing comes last because it covers the fields written above. It stops before byte 255, so
    // a 300-byte reply has bytes 8 to 254 protected and the rest open.
    if (n > 8)
        SetCrc(r, qMin(n, 255));
    return r;
}

}  // namespace

class TestNPACmd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // Gives the lines of the log file whose name sorts last, or an empty list when there is none
    // yet. Callers compare the count before and after one call, so lines left by earlier tests do
    // not disturb them.
    QStringList LogLines() const
    {
        const QDir dir(m_root.filePath("tool"));
        const QStringList files = dir.entryList({"log_npa_*"}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            return {};
        QFile file(dir.filePath(files.last()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Hands a reply to a new CParse, which the caller then owns, also when the check fails. A
    // capacity of 0 means as large as the reply. With a smaller one the copy stops at the buffer's
    // end while CheckResult is still told the full size, which is the case of a count beyond the
    // buffer.
    bool Check(const NPA::CCmd &cmd, const QByteArray &reply, NPA::CParse *&out, unsigned long capacity = 0)
    {
        out = new NPA::CParse(cmd, capacity ? capacity : static_cast<unsigned long>(reply.size()));
        std::memcpy(out->recvBuf, reply.constData(), qMin<size_t>(reply.size(), out->capacity));
        return out->CheckResult(static_cast<unsigned long>(reply.size()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The root moves before logging is switched on, so that the log is written below the
        // temporary folder, where LogLines() looks for it.
        InstallRoot::SetRootForTests(m_root.path());
        SetLogProgram(LogFolder::Tool, "log_npa");
        SetLogEnable(true);
    }

    void cleanupTestCase() { SetLogEnable(false); }

    void crcIsZlibsStoredBigEndian()
    {
        unsigned char out[4] = {1, 2, 3, 4};
        // 0xCBF43926 is the published check value of CRC-32 for these nine digits. The empty input
        // after it must overwrite the four bytes with zeros and not leave the earlier result
        // standing.
        NPA::GetCRC(reinterpret_cast<const unsigned char *>("123456789"), 9, out);
        QCOMPARE(Bytes(out, 4), QByteArray("\xCB\xF4\x39\x26"));
        NPA::GetCRC(nullptr, 0, out);
        QCOMPARE(Bytes(out, 4), QByteArray(4, 0));
    }

    void buildsARequestWithoutData()
    {
        NPA::CCmd cmd;
        // The serial is the clock in whole seconds. The time is read on both sides of the call,
        // because a second may tick over in between.
        const std::time_t before = std::time(nullptr);
        BuildRequest(cmd, 5, 0, 3, 1);
        const std::time_t after = std::time(nullptr);
        const quint32 sn = qFromBigEndian<quint32>(cmd.sn);
        QVERIFY(sn >= quint32(before) && sn <= quint32(after));

        const QByteArray frame = Close(cmd);
        // The length field leaves out the first 18 bytes of the frame: 28 - 18 = 10, or 0x000A.
        QByteArray expected = Header(cmd, 0x000A, 1, QByteArray("\x05\x00\x03\x01", 4));
        SetCrc(expected, 28);
        QCOMPARE(frame.size(), 28);
        QCOMPARE(frame.toHex(' '), expected.toHex(' '));
        QCOMPARE(cmd.cursor, 28UL);
    }

    void buildsAFileRequest()
    {
        NPA::CCmd cmd;
        BuildRequest(cmd, 7, 0, 13, 1);
        cmd.SetCmdProtocolType(2);
        const std::string path = "/logs/print.log.lz5";
        // Both calls write at the cursor, so the length byte has to come before the path. It lands
        // at byte 28 and the 19 characters fill 29 to 47, which makes 48 bytes and a length field
        // of 48 - 18 = 30.
        cmd.SetCmdPathLength(path);
        cmd.SetCmdPath(path);
        const QByteArray frame = Close(cmd);

        QByteArray expected = Header(cmd, 30, 2, QByteArray("\x07\x00\x0D\x01", 4));
        expected += char(19);
        expected += QByteArray::fromStdString(path);
        SetCrc(expected, 48);
        QCOMPARE(frame.size(), 48);
        QCOMPARE(frame.toHex(' '), expected.toHex(' '));
    }

    void buildsARequestWithData()
    {
        NPA::CCmd cmd;
        BuildRequest(cmd, 5, 0, 11, 2);
        const unsigned char on = 1;
        cmd.SetCmdData(&on, 1);
        const QByteArray frame = Close(cmd);

        QByteArray expected = Header(cmd, 11, 1, QByteArray("\x05\x00\x0B\x02", 4));
        expected += char(1);
        SetCrc(expected, 29);
        QCOMPARE(frame.toHex(' '), expected.toHex(' '));
    }

    void requestsOfOneSecondShareTheSerial()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::time_t start = std::time(nullptr);
            NPA::CCmd first;
            NPA::CCmd second;
            BuildRequest(first, 5, 0, 3, 1);
            BuildRequest(second, 7, 0, 15, 1);
            // Equal times at the start and after both requests prove that the two serials come
            // from one second. Otherwise they may rightly differ, and the pair is built again.
            if (std::time(nullptr) != start)
                continue;  // crossed a second boundary; try again
            QCOMPARE(Bytes(first.sn, 4), Bytes(second.sn, 4));
            QCOMPARE(Bytes(first.buf + 8, 4), Bytes(second.buf + 8, 4));
            return;
        }
        QFAIL("clock kept crossing seconds");
    }

    void refusesACapacityBelowTheHeader()
    {
        NPA::CCmd cmd;
        // One byte short of the 28-byte header: GenerateCmd refuses and leaves buf null. The
        // setter called afterwards must answer with its message and not write through that
        // pointer.
        cmd.capacity = 27;
        QVERIFY(!cmd.GenerateCmd(5, 0, 3, 1));
        QVERIFY(cmd.buf == nullptr);
        QCOMPARE(CaptureStdout([&] { cmd.SetCmdProtocolType(2); }),
                 QStringLiteral("Buffer size is too small to modify the 21st byte!\n"));
    }

    void fieldsThatDoNotFitAreLeftOut()
    {
        NPA::CCmd cmd;
        // Two bytes remain behind the header. The path length takes byte 28, and then neither the
        // three characters of the path nor the four data bytes fit into the one byte left, so the
        // cursor stays at 29. A refused path prints a message, refused data does not.
        cmd.capacity = 30;
        QVERIFY(cmd.GenerateCmd(7, 0, 13, 1));
        QCOMPARE(CaptureStdout([&] { cmd.SetCmdPathLength("/ab"); }), QString());
        QCOMPARE(CaptureStdout([&] { cmd.SetCmdPath("/ab"); }),
                 QStringLiteral("Buffer size is too small to store the file path!\n"));
        QCOMPARE(cmd.cursor, 29UL);
        const unsigned char data[4] = {9, 9, 9, 9};
        QCOMPARE(CaptureStdout([&] { cmd.SetCmdData(data, 4); }), QString());
        QCOMPARE(cmd.cursor, 29UL);

        // GenerateCmd starts the same object over, this time with no room behind the header, so
        // even the length byte is refused.
        cmd.capacity = 28;
        QVERIFY(cmd.GenerateCmd(7, 0, 13, 1));
        QCOMPARE(CaptureStdout([&] { cmd.SetCmdPathLength("/ab"); }),
                 QStringLiteral("Buffer size is too small to modify the 29th byte!\n"));
        const QByteArray frame = Close(cmd);
        QCOMPARE(frame.size(), 28);  // still closed and sendable
        QCOMPARE(frame.mid(16, 2), QByteArray("\x00\x0A", 2));
    }

    // Raising capacity after the buffer exists must not let writes pass it.
    void writesStayInTheBufferWhenCapacityGrowsLater()
    {
        NPA::CCmd cmd;
        cmd.capacity = 28;
        QVERIFY(cmd.GenerateCmd(5, 0, 4, 2));
        // Only the field grows; the buffer still has the 28 bytes GenerateCmd made. Both writes
        // below must be measured against the real buffer, which leaves the cursor at 28. After the
        // next GenerateCmd the same data fits and the cursor reaches 28 + 100 = 128.
        cmd.capacity = 512;
        const QByteArray data(100, 'x');
        cmd.SetCmdData(reinterpret_cast<const unsigned char *>(data.constData()), 100);
        QCOMPARE(CaptureStdout([&] { cmd.SetCmdPath(std::string(50, 'p')); }),
                 QStringLiteral("Buffer size is too small to store the file path!\n"));
        QCOMPARE(cmd.cursor, 28UL);
        QVERIFY(cmd.GenerateCmd(5, 0, 4, 2));  // the bigger buffer replaces the old one
        cmd.SetCmdData(reinterpret_cast<const unsigned char *>(data.constData()), 100);
        QCOMPARE(cmd.cursor, 128UL);
    }

    void checksTheReply_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("damageAt");  // -1: none
        QTest::addColumn<bool>("reseal");   // a correct CRC over the damage
        QTest::addColumn<int>("returnCode");
        QTest::addColumn<int>("capacity");  // 0: the reply size
        QTest::addColumn<QString>("text");  // empty: the reply passes

        // The smallest reply that passes: 28 header bytes and the return code at byte 28.
        QTest::newRow("29 bytes pass") << 29 << -1 << false << 0 << 0 << "";
        QTest::newRow("28 bytes") << 28 << -1 << false << 0 << 0 << "Invalid memory or memory size.";
        QTest::newRow("count beyond the buffer") << 40 << -1 << false << 0 << 39 << "Invalid memory or memory size.";
        // Byte 1 lies outside the CRC range, so no new seal is needed for the magic check to be
        // the one that fails.
        QTest::newRow("magic") << 40 << 1 << false << 0 << 0 << "Invalid header of the frame.";
        QTest::newRow("CRC") << 40 << 5 << false << 0 << 0 << "CRC is incorrect.";
        // This row and the next mark the end of the CRC range: a change at byte 254 is noticed,
        // one at byte 255 is not.
        QTest::newRow("byte 254 is covered") << 300 << 254 << false << 0 << 0 << "CRC is incorrect.";
        QTest::newRow("byte 255 is not covered") << 300 << 255 << false << 0 << 0 << "";
        QTest::newRow("late bytes are not covered") << 300 << 299 << false << 0 << 0 << "";
        // Byte 9 is inside the CRC range. Without a new seal this row would end with the CRC
        // message and never reach the serial check.
        QTest::newRow("serial") << 40 << 9 << true << 0 << 0 << "SN is incorrect.";
        QTest::newRow("return code") << 40 << -1 << false << 3 << 0 << "return value is NOT 0!";
    }

    void checksTheReply()
    {
        QFETCH(int, size);
        QFETCH(int, damageAt);
        QFETCH(bool, reseal);
        QFETCH(int, returnCode);
        QFETCH(int, capacity);
        QFETCH(QString, text);

        NPA::CCmd cmd;
        BuildRequest(cmd, 5, 0, 3, 1);
        QByteArray reply = Reply(cmd, size, {{12, 'Q'}}, static_cast<unsigned char>(returnCode));
        // Flipping one bit makes sure the byte really changes, whatever it held.
        if (damageAt >= 0)
            reply[damageAt] = char(reply[damageAt] ^ 0x40);
        if (reseal)
            SetCrc(reply, qMin(size, 255));

        const int before = LogLines().size();
        NPA::CParse *parse = nullptr;
        const bool ok = Check(cmd, reply, parse, static_cast<unsigned long>(capacity));
        QScopedPointer<NPA::CParse> owner(parse);
        // The count is recorded even for a refused reply.
        QCOMPARE(parse->received, static_cast<unsigned long>(size));
        QCOMPARE(ok, text.isEmpty());
        const QStringList lines = LogLines();
        if (text.isEmpty()) {
            QCOMPARE(lines.size(), before);
        } else {
            // A refusal writes exactly one line, and a reply that passes writes none.
            QCOMPARE(lines.size(), before + 1);
            QVERIFY2(lines.last().endsWith(" CheckResult) " + text), qPrintable(lines.last()));
        }
    }

    // Pieces are the parts of the reply that must come out, joined in order. A reply shorter than
    // 256 bytes is read as a single block and fails silently; a failure while joining blocks is
    // logged by GetDataForMutil.
    void takesTheData_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<Block>>("blocks");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<int>>("pieces");  // offset, count, offset, count...
        QTest::addColumn<bool>("logged");

        using L = QList<Block>;
        using P = QList<int>;
        QTest::newRow("no data") << 29 << L{{11, 'Q'}} << false << P{} << false;
        QTest::newRow("one byte") << 30 << L{{12, 'Q'}} << true << P{29, 1} << false;
        QTest::newRow("length below 11") << 40 << L{{5, 'Q'}} << false << P{} << false;
        // 23 - 11 = 12 data bytes from 29 would end at 41, one past the 40 received.
        QTest::newRow("length beyond the reply") << 40 << L{{23, 'Q'}} << false << P{} << false;
        QTest::newRow("q below 256 bytes is single") << 255 << L{{50, 'q'}} << true << P{29, 39} << false;
        QTest::newRow("256 bytes: block 0 alone") << 256 << L{{111, 'q'}} << true << P{29, 100} << false;
        // Block 0 gives 111 - 11 = 100 bytes from 29. Block 1 starts at 256, so its data begins at
        // 284 and has 26 - 10 = 16 bytes, ending exactly at 300.
        QTest::newRow("block 1 from 284") << 300 << L{{111, 'q'}, {26, 'Q'}} << true
                                          << P{29, 100, 284, 16} << false;
        QTest::newRow("block 1 marked Q ends the join") << 700 << L{{20, 'q'}, {15, 'Q'}, {20, 'q'}}
                                                        << true << P{29, 9, 284, 5} << false;
        QTest::newRow("three blocks") << 768 << L{{20, 'q'}, {15, 'q'}, {12, 'q'}} << true
                                      << P{29, 9, 284, 5, 540, 2} << false;
        // Block 0 claims 389 bytes from 29, more than the 300 received, and adds nothing. The join
        // still goes on and takes the 14 - 10 = 4 bytes of block 1.
        QTest::newRow("block 0 too long gives nothing") << 300 << L{{400, 'q'}, {14, 'Q'}} << true
                                                        << P{284, 4} << false;
        QTest::newRow("nothing joined") << 300 << L{{11, 'q'}, {10, 'Q'}} << false << P{} << false;
        QTest::newRow("block 1 header cut at 257") << 257 << L{{20, 'q'}} << false << P{} << true;
        QTest::newRow("block 1 header cut at 273") << 273 << L{{20, 'q'}, {10, 'Q'}} << false << P{} << true;
        QTest::newRow("block 1 data start cut at 283") << 283 << L{{20, 'q'}, {10, 'Q'}} << false << P{}
                                                       << true;
        // Compare the row above: at 283 bytes the data start of block 1 is missing, at 284 it is
        // just reached. A field of 10 means no data, which is allowed here.
        QTest::newRow("empty block 1 at 284") << 284 << L{{20, 'q'}, {10, 'Q'}} << true << P{29, 9}
                                              << false;
        QTest::newRow("block 1 longer than the reply") << 300 << L{{20, 'q'}, {27, 'Q'}} << false << P{}
                                                       << true;
        QTest::newRow("block 1 length below 10") << 300 << L{{20, 'q'}, {9, 'Q'}} << false << P{} << true;
        // Each block's data ends within the 512 bytes, 429 for block 0 and 484 for block 1, but
        // together they make 400 + 200 = 600 bytes, more than the whole reply.
        QTest::newRow("joined size reaches the reply") << 512 << L{{411, 'q'}, {210, 'Q'}} << false << P{}
                                                       << true;
        QTest::newRow("block 2 header cut") << 520 << L{{20, 'q'}, {15, 'q'}} << false << P{} << true;
    }

    void takesTheData()
    {
        QFETCH(int, size);
        QFETCH(QList<Block>, blocks);
        QFETCH(bool, ok);
        QFETCH(QList<int>, pieces);
        QFETCH(bool, logged);

        NPA::CCmd cmd;
        BuildRequest(cmd, 5, 0, 3, 1);
        const QByteArray reply = Reply(cmd, size, blocks);
        NPA::CParse *parse = nullptr;
        QVERIFY(Check(cmd, reply, parse));
        QScopedPointer<NPA::CParse> owner(parse);

        const int before = LogLines().size();
        unsigned char *data = nullptr;
        // No row expects 99 bytes in all, so a length left unset would be noticed.
        unsigned long length = 99;
        QCOMPARE(parse->GetData(data, length), ok);
        const QStringList lines = LogLines();
        QCOMPARE(lines.size(), before + (logged ? 1 : 0));
        if (logged)
            QVERIFY(lines.last().endsWith(" GetDataForMutil) recv data size is greater then buff size."));
        if (!ok)
            return;
        QByteArray expected;
        // Walks the offset and count pairs. The expected bytes are cut from the reply built here,
        // not from the parser's own buffer.
        for (int i = 0; i + 1 < pieces.size(); i += 2)
            expected += reply.mid(pieces[i], pieces[i + 1]);
        QCOMPARE(Bytes(data, length).toHex(' '), expected.toHex(' '));
    }

    void dataWithoutACheckedReplyIsRefused()
    {
        NPA::CCmd cmd;
        BuildRequest(cmd, 5, 0, 3, 1);
        NPA::CParse parse(cmd, 10);
        unsigned char *data = nullptr;
        unsigned long length = 0;
        // The count of 300 is far beyond the 10-byte buffer. Since a refused count is still
        // recorded, both data calls must refuse too, or they would read past the buffer.
        QVERIFY(!parse.CheckResult(300));  // more than its buffer holds
        QVERIFY(!parse.GetData(data, length));
        QVERIFY(!parse.GetDataForMutil(data, length));
    }

    // File packets have their payload from byte 33 and its size in bytes 29 and 30, low byte
    // first, unlike the length field of a reply. A claim of 300 in a 50-byte packet is cut to the
    // 50 - 33 = 17 bytes present. Byte 18 marks the last packet, so 18 bytes are too few to hold
    // the mark.
    void readsFileDataPackets_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("claimed");
        QTest::addColumn<char>("kind");
        QTest::addColumn<int>("payload");
        QTest::addColumn<bool>("last");

        QTest::newRow("whole payload") << 40 << 7 << 'q' << 7 << false;
        QTest::newRow("last packet") << 100 << 60 << 'Q' << 60 << true;
        QTest::newRow("payload cut at the bytes received") << 50 << 300 << 'q' << 17 << false;
        QTest::newRow("33 bytes carry no payload") << 33 << 5 << 'Q' << 0 << true;
        QTest::newRow("19 bytes marked Q end the stream") << 19 << 0 << 'Q' << 0 << true;
        QTest::newRow("18 bytes cannot be the last") << 18 << 0 << 'Q' << 0 << false;
    }

    void readsFileDataPackets()
    {
        QFETCH(int, size);
        QFETCH(int, claimed);
        QFETCH(char, kind);
        QFETCH(int, payload);

        QByteArray packet(size + 1, 'z');  // one byte past the packet that must not be used
        for (int i = 0; i < size; ++i)
            packet[i] = char(i);
        if (size > 18)
            packet[18] = kind;
        if (size > 30) {
            packet[29] = char(claimed & 0xFF);
            packet[30] = char(claimed >> 8);
        }
        const auto *bytes = reinterpret_cast<const unsigned char *>(packet.constData());
        const unsigned char *data = nullptr;
        unsigned long length = 99;
        // The return value is true only when there is payload. In the other rows the length must
        // still be set to 0, which the starting value of 99 makes visible.
        QCOMPARE(NPA::GetFilePacketPayload(bytes, static_cast<unsigned long>(size), data, length), payload > 0);
        QCOMPARE(length, static_cast<unsigned long>(payload));
        if (payload > 0)
            QCOMPARE(Bytes(data, length), packet.mid(33, payload));
        QTEST(NPA::IsLastFilePacket(bytes, static_cast<unsigned long>(size)), "last");
    }
};



QTEST_GUILESS_MAIN(TestNPACmd)
#include "TestNPACmd.moc"
