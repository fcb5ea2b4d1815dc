/*
 * Checks the bytes NetForm puts into its network requests and the settings it takes out of printer
 * replies, with no printer and no window involved. Two protocols are covered: a plain one, whose
 * messages travel in packets starting with 0xA5, and the family one, whose frames start with
 * "KPMV". Settings pass through stIPInfo in both directions: Info fills one for the writers, and
 * Fields reads one back after parsing. The tests share no changing state, so they can run in any
 * order.
 */
#include "netform.h"
#include "netwire.h"
#include "toolboxtest.h"

#include "NPACmd.h"

#include <QApplication>
#include <QTest>

#include <cstring>
#include <zlib.h>

using namespace netwire;
using toolboxtest::Bytes;

namespace {

// Rows missing from the list become empty strings, because QStringList::value returns a default
// for an index out of range. RowField gives write access to the field here and is read in Fields.
stIPInfo Info(int ifaceFlag, int source, const QStringList &a)
{
    stIPInfo info;
    info.ifaceFlag = ifaceFlag;
    info.source = source;
    for (int row = 0; row < NetForm::ROW_COUNT; ++row)
        NetForm::RowField(info, row) = a.value(row);
    return info;
}

// Returns the rows in the order Info takes them, so a parsed result can be compared directly with
// the list it was built from.
QStringList Fields(const stIPInfo &info)
{
    QStringList out;
    for (int row = 0; row < NetForm::ROW_COUNT; ++row)
        out << NetForm::RowField(info, row);
    return out;
}

bool Parse(const QByteArray &reply, stIPInfo &info)
{
    return NetForm::ParseRecvData(reinterpret_cast<const unsigned char *>(reply.constData()),
                                  int(reply.size()), info);
}

const QStringList kZeros(7, "0.0.0.0");

}  // namespace

class TestNetExchange : public QObject
{
    Q_OBJECT
private slots:
    // The 14 bytes hold a length of 0x000b = 11, which counts what follows the first three bytes.
    // The 01 before the end is the number of ids asked for, and 6374 is that id.
    void statusRequest()
    {
        unsigned char frame[1024] = {};
        const int n = NetForm::StatusRequest(frame);
        QCOMPARE(Bytes(frame, n), QByteArray::fromHex("a5000b50e0b20200000100016374"));
    }

    // The interface flag picks the id bank: flag 1 asks for 0x4000 to 0x4007, flag 0 for 0x4010 to
    // 0x4017. The frame has 12 + 8 * 2 = 28 bytes, so its length field is 25 = 0x19.
    void readRequestPerBank_data()
    {
        QTest::addColumn<int>("ifaceFlag");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("flag 1: 0x400x")
            << 1 << QByteArray::fromHex("a5001950e0b2020000010008" "40004001400240034004400540064007");
        QTest::newRow("flag 0: 0x401x")
            << 0 << QByteArray::fromHex("a5001950e0b2020000010008" "40104011401240134014401540164017");
    }

    void readRequestPerBank()
    {
        QFETCH(int, ifaceFlag);
        QFETCH(QByteArray, bytes);
        unsigned char frame[1024] = {};
        const int n = NetForm::ReadRequest(ifaceFlag, frame);
        QCOMPARE(Bytes(frame, n), bytes);
    }

    // The frame carries 0x0009 items, each made of a 2-byte id, a 2-byte length and a value. The
    // source takes 5 bytes, seven addresses take 8 each and the closing 0x400f or 0x401f item
    // takes 5. With the 9 header bytes that makes 75, and the length field holds 75 - 3 = 0x48.
    void plainWrite_data()
    {
        QTest::addColumn<int>("ifaceFlag");
        QTest::addColumn<int>("source");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("flag 1, static") << 1 << 1
            << QByteArray::fromHex("a5004850e0b2030009" "4000000101"
                                   "40010004c0a80114" "40020004ffffff00" "40030004c0a80101"
                                   "4004000408080808" "4005000408080404" "400600040a000005"
                                   "400700040a000006" "400f000100");
        QTest::newRow("flag 0, DHCP") << 0 << 0
            << QByteArray::fromHex("a5004850e0b2030009" "4010000100"
                                   "40110004c0a80114" "40120004ffffff00" "40130004c0a80101"
                                   "4014000408080808" "4015000408080404" "401600040a000005"
                                   "401700040a000006" "401f000100");
    }

    void plainWrite()
    {
        QFETCH(int, ifaceFlag);
        QFETCH(int, source);
        QFETCH(QByteArray, bytes);
        unsigned char frame[1024] = {};
        int n = 0;
        QVERIFY(NetForm::WriteSendData(Info(ifaceFlag, source, kAddresses), frame, &n));
        QCOMPARE(n, 75);
        QCOMPARE(Bytes(frame, n), bytes);
    }

    // Each row breaks the dotted quad in another way: an empty part, a part above 255, too few
    // parts, no text at all.
    void plainWriteRefusesAnAddressThatIsNoDottedQuad_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty part") << "192.168..1";
        QTest::newRow("256") << "192.168.1.256";
        QTest::newRow("three parts") << "10.0.1";
        QTest::newRow("empty") << "";
    }

    void plainWriteRefusesAnAddressThatIsNoDottedQuad()
    {
        QFETCH(QString, address);
        QStringList addresses = kAddresses;
        // Row 3 is the fourth address, so three valid ones come before it. One bad address is
        // enough to refuse the whole write.
        addresses[3] = address;
        unsigned char frame[1024] = {};
        int n = 0;
        QVERIFY(!NetForm::WriteSendData(Info(1, 1, addresses), frame, &n));
        // The nines reveal partial writes. "192.168..1" has two good parts ahead of the bad one,
        // yet the target must stay as it was.
        unsigned char part[4] = {9, 9, 9, 9};
        QVERIFY(!NetForm::FormatIPData(address, part, 0));
        QCOMPARE(Bytes(part, 4), QByteArray::fromHex("09090909"));
    }

    // The data is one lead byte, 5 bytes for the source item and 7 * 8 for the addresses, 62 in
    // total behind a 28-byte header. Lead byte 02 goes with interface flag 0, and source value 01
    // means static.
    void familyWriteExample()
    {
        unsigned char frame[1024] = {};
        int n = 0;
        QVERIFY(NetForm::WriteSendData_ZQ(Info(0, 1, kZeros), frame, &n));
        QByteArray data = QByteArray::fromHex("02" "4000000101" "40010004") + QByteArray(4, '\0');
        for (int k = 2; k <= 7; ++k)
            data += QByteArray::fromHex("40") + char(k) + QByteArray::fromHex("0004") + QByteArray(4, '\0');
        QCOMPARE(data.size(), 62);
        QCOMPARE(n, 28 + 62);
        const QByteArray f = Bytes(frame, n);
        QCOMPARE(f.mid(0, 4), QByteArray("KPMV"));
        // The length at byte 16 counts what follows it: 90 - 18 = 72 = 0x48. The four bytes from
        // 21 on are the command, here the write.
        QCOMPARE(f.mid(16, 9), QByteArray::fromHex("0048" "50a101" "05000402"));
        QCOMPARE(f.mid(25, 3), QByteArray::fromHex("560001"));
        QCOMPARE(f.mid(28), data);
        // The checksum starts at byte 8, so it covers neither the magic nor itself. It is stored
        // high byte first. Padding the hex text to 8 digits keeps a checksum with leading zeros at
        // four bytes.
        const uLong crc = crc32(0L, frame + 8, uInt(n - 8));
        QCOMPARE(f.mid(4, 4), QByteArray::fromHex(QByteArray::number(qulonglong(crc), 16).rightJustified(8, '0')));
    }

    // The opposite settings of the example above: interface flag 1 gives lead byte 01, and DHCP is
    // written as 03. The plain protocol writes 00 for DHCP.
    void familyWriteSourceFlagAndAddresses()
    {
        unsigned char frame[1024] = {};
        int n = 0;
        QVERIFY(NetForm::WriteSendData_ZQ(Info(1, 0, kAddresses), frame, &n));
        const QByteArray data = Bytes(frame, n).mid(28);
        QCOMPARE(data.left(14), QByteArray::fromHex("01" "4000000103" "40010004" "c0a80114"));
        QCOMPARE(data.mid(14, 8), QByteArray::fromHex("40020004ffffff00"));
        QCOMPARE(data.right(8), QByteArray::fromHex("400700040a000006"));
    }

    void familyAddressParts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("dotted quad") << "1.2.3.4" << QByteArray::fromHex("01020304");
        QTest::newRow("part 256 adds no byte") << "1.256.3.4" << QByteArray::fromHex("010304");
        QTest::newRow("negative part adds no byte") << "1.-2.3.4" << QByteArray::fromHex("010304");
        QTest::newRow("empty part adds no byte") << "1..3.4" << QByteArray::fromHex("010304");
        QTest::newRow("three parts add nothing") << "1.2.3" << QByteArray();
        QTest::newRow("five parts add nothing") << "1.2.3.4.5" << QByteArray();
    }

    void familyAddressParts()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, bytes);
        unsigned char data[256] = {};
        // Starting at 10 shows that the bytes go to the given position and that the position
        // advances by exactly the bytes added.
        int position = 10;
        NetForm::AddIpToData(address, data, position);
        QCOMPARE(position, 10 + int(bytes.size()));
        QCOMPARE(Bytes(data + 10, int(bytes.size())), bytes);
    }

    void familyAddressStopsAtTheEndOfItsArea()
    {
        unsigned char data[256] = {};
        // From 253 there is room for two parts. They land in bytes 253 and 254, the position stops
        // at 255, and that last byte stays zero.
        int position = 253;
        NetForm::AddIpToData("1.2.3.4", data, position);
        QCOMPARE(position, 255);
        QCOMPARE(Bytes(data + 253, 3), QByteArray::fromHex("010200"));
    }

    // A reply comes in 64-byte packets, each with a 5-byte header that joining removes. The first
    // row has 5 + 59 bytes, then a second header at byte 64 and "tail" behind it.
    void joiningPackets_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("joined");
        QByteArray two = QByteArray::fromHex("a501020304") + QByteArray(59, 'a') +
                         QByteArray::fromHex("a5aabbccdd") + QByteArray("tail");
        QTest::newRow("two packets") << two << true << QByteArray(59, 'a') + "tail";
        // The same reply without the 0xA5 at byte 64. Those five bytes then count as payload and
        // have to stay.
        QByteArray notAHeader = two;
        notAHeader[64] = '\x7f';
        QTest::newRow("byte 64 not 0xA5 stays")
            << notAHeader << true << QByteArray(59, 'a') + QByteArray::fromHex("7faabbccdd") + "tail";
        QTest::newRow("0xA5 off a packet start stays")
            << QByteArray::fromHex("a500000000a5a5") << true << QByteArray::fromHex("a5a5");
        // Six bytes are refused, while the seven-byte reply in the row above passes. That makes
        // seven the smallest reply accepted.
        QTest::newRow("six bytes") << QByteArray::fromHex("a50000000001") << false << QByteArray();
        QTest::newRow("no 0xA5 first") << QByteArray::fromHex("a40000000001ff") << false << QByteArray();
    }

    void joiningPackets()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QByteArray, joined);
        unsigned char target[1024] = {};
        int n = -1;
        QCOMPARE(NetForm::FormatRecvData(reinterpret_cast<const unsigned char *>(reply.constData()),
                                         int(reply.size()), target, int(sizeof target), &n),
                 ok);
        // The target's contents and its length are compared for successful joins alone.
        if (ok)
            QCOMPARE(Bytes(target, n), joined);
    }

    // Twenty payload bytes cannot fit into eight, so the join must fail. It must not return a
    // shortened message.
    void joiningNeverWritesPastItsTarget()
    {
        const QByteArray reply = QByteArray::fromHex("a500000000") + QByteArray(20, 'x');
        unsigned char target[8] = {};
        int n = 0;
        QVERIFY(!NetForm::FormatRecvData(reinterpret_cast<const unsigned char *>(reply.constData()),
                                         int(reply.size()), target, int(sizeof target), &n));
    }

    // The parser stores each item as it meets it and does not roll back, so a failing row may
    // still expect some filled fields. The source text must be exactly "Static" or "DHCP".
    void plainParse_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("source");
        QTest::addColumn<QStringList>("fields");

        QTest::newRow("static, bank 1") << PlainSettings(0x4000, "Static", kAddresses) << true << 1 << kAddresses;
        QTest::newRow("DHCP, bank 0") << PlainSettings(0x4010, "DHCP", kAddresses) << true << 0 << kAddresses;
        QStringList first{"192.168.1.20", "255.255.255.0"};
        QTest::newRow("lower-case static fails")
            << PlainSettings(0x4000, "static", kAddresses) << false << 0 << QStringList(7, "");
        // The third address is invalid. The two before it stay stored, and the rest keep the empty
        // default.
        QTest::newRow("fields before a failure stay")
            << PlainReply({PlainItem(0x4001, "192.168.1.20"), PlainItem(0x4002, "255.255.255.0"),
                           PlainItem(0x4003, "999.1.1.1")})
            << false << 0 << (first + QStringList(5, ""));
        QTest::newRow("unknown id fails")
            << PlainReply({PlainItem(0x4001, "1.2.3.4"), PlainItem(0x4008, "1.2.3.4")}) << false << 0
            << (QStringList{"1.2.3.4"} + QStringList(6, ""));
        QTest::newRow("only the six header bytes")
            << PlainPackets(QByteArray::fromHex("010203040506")) << false << 0 << QStringList(7, "");
        // This row and the next mark the limit on a value: 399 bytes are accepted, 400 fail the
        // whole parse.
        QTest::newRow("value over 399 bytes") << PlainReply({PlainItem(0x6374, QByteArray(400, 'v'))})
                                              << false << 0 << QStringList(7, "");
        QTest::newRow("value of 399 bytes") << PlainReply({PlainItem(0x6374, QByteArray(399, 'v'))})
                                            << true << 0 << QStringList(7, "");
        // A length that points past the 1024-byte area.
        QByteArray pastArea = PlainReply({PlainItem(0x4001, "1.2.3.4")});
        // Bytes 12 and 13 of the item are its length, high byte first, behind 5 packet bytes and 6
        // message bytes. 0x03f0 = 1008 would end the value at 6 + 14 + 1008 = 1028.
        pastArea[5 + 6 + 12] = '\x03';
        pastArea[5 + 6 + 13] = '\xf0';
        QTest::newRow("value past the area") << pastArea << false << 0 << QStringList(7, "");
        // Twenty bytes leave nine of the item, so the reply ends before the item's length field.
        QTest::newRow("item cut by the packet end") << PlainReply({PlainItem(0x4001, "1.2.3.4")}).left(20)
                                                    << false << 0 << QStringList(7, "");
    }

    void plainParse()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(int, source);
        QFETCH(QStringList, fields);
        stIPInfo info;
        QCOMPARE(Parse(reply, info), ok);
        QCOMPARE(info.source, source);
        QCOMPARE(Fields(info), fields);
    }

    // The flag becomes 1 when the value's first byte is not zero. The two-byte value needs its
    // explicit size, since QByteArray would otherwise stop at the leading zero.
    void statusItemGivesTheBank_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("ifaceFlag");
        QTest::newRow("not empty") << QByteArray("eth0") << 1;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("zero first byte reads empty") << QByteArray("\0x", 2) << 0;
    }

    void statusItemGivesTheBank()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, ifaceFlag);
        stIPInfo info;
        // Neither expected result is 7, so a parser that left the flag alone would fail both kinds
        // of row.
        info.ifaceFlag = 7;
        QVERIFY(Parse(PlainReply({PlainItem(0x6374, value)}), info));
        QCOMPARE(info.ifaceFlag, ifaceFlag);
    }

    // This parser treats a source text other than "Static" as DHCP, where the plain one fails on
    // lower-case "static". Empty texts leave their fields untouched but still make the result
    // false.
    void familyParse_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("source");
        QTest::addColumn<QStringList>("fields");
        const QStringList keep(7, "keep");

        QTest::newRow("static, all addresses") << FamilyData("Static", kAddresses) << true << 1 << kAddresses;
        QTest::newRow("DHCP") << FamilyData("DHCP", kAddresses) << true << 0 << kAddresses;
        QTest::newRow("lower-case static is DHCP") << FamilyData("static", kAddresses) << true << 0 << kAddresses;
        QStringList noWins = kAddresses.mid(0, 5) + QStringList{"", ""};
        QTest::newRow("empty WINS keep their fields")
            << FamilyData("Static", noWins) << false << 1 << (kAddresses.mid(0, 5) + QStringList{"keep", "keep"});
        QTest::newRow("ten bytes") << QByteArray(10, '\0') << false << 0 << keep;
        QByteArray cut = FamilyData("Static", kAddresses);
        cut.chop(3);   // the last text reaches past the data
        QTest::newRow("last text past the data") << cut << false << 1
                                                 << (kAddresses.mid(0, 6) + QStringList{"keep"});
        // After one valid address come 12 filler bytes and a length of 2000. The second address
        // must be refused on its length, with the first already stored.
        QByteArray huge = FamilyData("Static", kAddresses.mid(0, 1));
        huge += QByteArray(12, '\0') + BE16(2000);
        QTest::newRow("length past the area") << huge << false << 1
                                              << (kAddresses.mid(0, 1) + QStringList(6, "keep"));
    }

    void familyParse()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ok);
        QFETCH(int, source);
        QFETCH(QStringList, fields);
        // The prefilled "keep" texts tell an untouched field from one overwritten with an empty
        // string. The flag starts at 1 but must end at 0 in every row, even when the data is too
        // short to parse.
        stIPInfo info = Info(1, 1, QStringList(7, "keep"));
        QCOMPARE(NetForm::ParseRecvData_NetInfo_ZQ(reinterpret_cast<const unsigned char *>(data.constData()),
                                                   int(data.size()), info),
                 ok);
        QCOMPARE(info.ifaceFlag, 0);
        QCOMPARE(info.source, source);
        QCOMPARE(Fields(info), fields);
    }

    // A model qualifies when its text contains a supported name. Upper or lower case and text
    // before or after the name make no difference.
    void capability_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("supported");
        QTest::newRow("KR8850 Pro") << "Telmor KR8850 Pro" << true;
        QTest::newRow("lower case") << "telmor kr8850 pro" << true;
        QTest::newRow("KR8850") << "KR8850-Pro" << true;
        QTest::newRow("KR7750") << "KR7750" << true;
        QTest::newRow("none of the names") << "Telmor KR6650" << false;
        QTest::newRow("empty") << "" << false;
    }

    void capability()
    {
        QFETCH(QString, model);
        QFETCH(bool, supported);
        QCOMPARE(NetForm::isNetworkSupported(model), supported);
    }
};

QTEST_MAIN(TestNetExchange)
#include "TestNetExchange.moc"
