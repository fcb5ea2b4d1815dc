// Status records of both layouts, byte by byte, through the worker's check
// functions: what a complete record yields, and that an incomplete one
// leaves the previous state alone.
#include "TrdGetPrinterStatus.h"
#include "statusrecords.h"

#include <QTest>

using namespace statusrecords;

// Builds records in memory, passes them to the worker's two check functions and compares the state
// it then holds. The parsing test first loads a known marker record into the same worker, so a
// failed parse can be told from one that reset or half filled the state. The other tests use a
// fresh worker for field contents, text limits and number lengths. QList<int> is declared as a
// metatype so that it can be a data column.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Two digits make one byte, so leading zeros count: "0102" is a value of length 2, and length
// matters in these records.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

int check(TrdGetPrinterStatus &worker, const QByteArray &record, bool zq)
{
    // QByteArray holds char while the parsers take unsigned bytes. The pointer is valid as long as
    // the record lives, which covers the call.
    const auto *bytes = reinterpret_cast<const unsigned char *>(record.constData());
    const auto len = static_cast<unsigned long>(record.size());
    return zq ? worker.CheckPrinterStatus_ZQ(bytes, len) : worker.CheckPrinterStatus(bytes, len);
}

// A state a failed parse must leave untouched.
QByteArray markerRecord()
{
    // Parsed, this gives status 8, error list {6}, no warnings and toner 4321. The rows that
    // expect -1 repeat exactly these values, so a change here has to be made there too.
    StandardRecord r;
    r.status = 16;
    r.errors = {0x1106};
    r.supplies = {toner(4321)};
    return r.bytes();
}

}  // namespace

class TestStatusParsers : public QObject
{
    Q_OBJECT
private slots:
    void parsesRecord_data();
    void parsesRecord();
    void standardRecordFillsTextsAndSupplies();
    void longTextsAreCutNotOverrun();
    void supplyValuesByLength_data();
    void supplyValuesByLength();
    void byteToDWORDReadsByLength();
};

void TestStatusParsers::parsesRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("zq");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<QList<int>>("warnings");
    QTest::addColumn<quint64>("toner");

    const QByteArray empty31 = StandardRecord().bytes();
    // The cuts below count bytes from the start of the record, so a change in the helper's layout
    // should show up here first.
    QCOMPARE(empty31.size(), 31);
    // A zero status is a real code and maps to 3, so the marker's 8 is replaced.
    QTest::newRow("standard: 31 zero bytes of lengths are complete")
        << empty31 << false << 0 << 3 << QList<int>() << QList<int>() << quint64(0);
    QTest::newRow("standard: cut to 30 bytes fails") << empty31.left(30) << false << -1 << 8 << QList<int>{6}
                                                     << QList<int>() << quint64(4321);
    QTest::newRow("standard: shorter than 14 bytes fails")
        << QByteArray(13, '\0') << false << -1 << 8 << QList<int>{6} << QList<int>() << quint64(4321);
    {
        StandardRecord r;
        r.status = 3;
        // 0x9999 is unknown but keeps its place as 0, so the list has three entries and the error
        // count is 3.
        r.errors = {0x1106, 0x110D, 0x9999};
        r.warnings = {0x110D};
        r.supplies = {toner(7550)};
        QTest::newRow("standard: codes mapped in order")
            << r.bytes() << false << 0 << 6 << QList<int>{6, 11, 0} << QList<int>{11} << quint64(7550);
        // Just the last byte of the toner value is missing. All that was read before it must still
        // be dropped, so the state may change only after a complete parse.
        QByteArray cut = r.bytes();
        cut.chop(1);
        QTest::newRow("standard: supply value past the end fails")
            << cut << false << -1 << 8 << QList<int>{6} << QList<int>() << quint64(4321);
    }
    {
        StandardRecord r;
        r.vendor = "Telmor";
        QByteArray bytes = r.bytes();
        // The length was 6 for "Telmor"; with this byte it is at least 127, more than the record
        // holds.
        bytes[13] = char(0x7F);  // vendor length now reaches past the record
        QTest::newRow("standard: length prefix past the end fails")
            << bytes << false << -1 << 8 << QList<int>{6} << QList<int>() << quint64(4321);
    }
    {
        StandardRecord r;
        r.errors = {0x1106, 0x1200};
        // The sum keeps 27 bytes, while even an empty record takes 31. Codes read before the cut
        // must not replace the marker's {6}.
        QByteArray bytes = r.bytes().left(12 + 2 + 2 + 2 + 2 + 1 + 1 + 1 + 1 + 3);
        QTest::newRow("standard: error codes past the end fail")
            << bytes << false << -1 << 8 << QList<int>{6} << QList<int>() << quint64(4321);
    }
    {
        StandardRecord r;
        // The toner value 1 is found only if the seven unknown bytes are skipped by their stated
        // length.
        r.supplies = {{0x7777, hex("01020304050607")}, toner(1)};
        QTest::newRow("standard: unknown supply type passed over by its length")
            << r.bytes() << false << 0 << 3 << QList<int>() << QList<int>() << quint64(1);
        StandardRecord twice;
        // The later value replaces the earlier one: 9000, not the sum 9100.
        twice.supplies = {toner(100), toner(9000)};
        QTest::newRow("standard: a value type twice keeps the later")
            << twice.bytes() << false << 0 << 3 << QList<int>() << QList<int>() << quint64(9000);
    }

    const QList<int> none;
    // An empty record succeeds in this layout and clears the marker. Status becomes 0 here, not 3
    // as for the standard record of zeros.
    QTest::newRow("zq: 0 bytes complete, nothing set") << QByteArray() << true << 0 << 0 << none << none << quint64(0);
    // The item would set status 3, so the expected 0 shows that it is not looked at.
    QTest::newRow("zq: 39 bytes complete, nothing set")
        << zqRecord({{6, hex("01")}}).left(39) << true << 0 << 0 << none << none << quint64(0);
    QTest::newRow("zq: K = 0 complete, nothing set")
        << zqRecord({{6, hex("01")}}, 0) << true << 0 << 0 << none << none << quint64(0);
    QTest::newRow("zq: item 6 value 2 is Initialize")
        << zqRecord({{6, hex("02")}}) << true << 0 << 4 << none << none << quint64(0);
    // Both items write the same status, so the later one wins: 5 first, then 8.
    QTest::newRow("zq: item 6 value 3 is Busy, a later item 7 value 2 Printing")
        << zqRecord({{6, hex("03")}, {7, hex("02")}}) << true << 0 << 8 << none << none << quint64(0);
    QTest::newRow("zq: item 6 value 5 sets nothing")
        << zqRecord({{6, hex("05")}}) << true << 0 << 0 << none << none << quint64(0);
    // The wrong length makes the first item count for nothing, but its two bytes are still
    // skipped; the second then gives 3.
    QTest::newRow("zq: item 6 of length 2 passed over")
        << zqRecord({{6, hex("0102")}, {6, hex("01")}}) << true << 0 << 3 << none << none << quint64(0);
    QTest::newRow("zq: item 9 of 00 00 appended but not counted")
        << zqRecord({{6, hex("01")}, {9, hex("0000")}}) << true << 0 << 3 << none << none << quint64(0);
    QTest::newRow("zq: item 9 of 11 06 is front cover open")
        << zqRecord({{9, hex("1106")}}) << true << 0 << 0 << QList<int>{6} << none << quint64(0);
    // The order of the items decides. Here the later one is not zero and gives the single code 6;
    // swapped, as in the next row, the list ends up empty.
    QTest::newRow("zq: the code comes from the item that set the flag")
        << zqRecord({{9, hex("0000")}, {9, hex("1106")}}) << true << 0 << 0 << QList<int>{6} << none << quint64(0);
    QTest::newRow("zq: a last zero item clears the flag")
        << zqRecord({{9, hex("1106")}, {9, hex("0000")}}) << true << 0 << 0 << none << none << quint64(0);
    QTest::newRow("zq: warning item 12, flag from its first two bytes")
        << zqRecord({{12, hex("0000")}, {12, hex("110D")}}) << true << 0 << 0 << none << QList<int>{11}
        << quint64(0);
    QTest::newRow("zq: unknown item of length 4 passed over")
        << zqRecord({{0x20, hex("01020304")}, {29, hex("00005A")}}) << true << 0 << 0 << none << none << quint64(90);
    QTest::newRow("zq: toner item shorter than 3 bytes ignored")
        << zqRecord({{29, hex("0000")}, {6, hex("01")}}) << true << 0 << 3 << none << none << quint64(0);
    // Too high an item count is tolerated, and the item that was read still counts: value 3 gives
    // 9. A value cut short, as in the last row, fails instead.
    QTest::newRow("zq: K beyond the items stops at the end")
        << zqRecord({{7, hex("03")}}, 9) << true << 0 << 9 << none << none << quint64(0);
    {
        QByteArray bytes = zqRecord({{6, hex("01")}, {29, hex("00005A")}});
        bytes.chop(1);
        QTest::newRow("zq: item value past the end fails")
            << bytes << true << -1 << 8 << QList<int>{6} << none << quint64(4321);
    }
}

void TestStatusParsers::parsesRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, zq);
    QFETCH(int, result);
    QFETCH(int, status);
    QFETCH(QList<int>, errors);
    QFETCH(QList<int>, warnings);
    QFETCH(quint64, toner);

    TrdGetPrinterStatus worker;
    // The marker goes in first, through the standard layout even for zq rows. Without it a failed
    // parse would leave a fresh state and prove nothing.
    QCOMPARE(check(worker, markerRecord(), false), 0);
    QCOMPARE(check(worker, record, zq), result);
    const stPrinterState &state = worker.PrinterManager().stState;
    QCOMPARE(state.enCurrentStatus, status);
    QCOMPARE(state.listErrorCode, errors);
    QCOMPARE(state.listWarningCode, warnings);
    QCOMPARE(state.iNumberOfError, errors.size());
    QCOMPARE(state.iNumberOfWarning, warnings.size());
    QCOMPARE(state.dwRemainingToner, toner);
    // The check functions do not count failures, not even when they return -1.
    QCOMPARE(state.iFailCount, 0);
    // A complete zq record leaves these texts empty and these counters at 0. The values are
    // unsigned, so one sum covers all three.
    if (zq && result == 0) {
        QVERIFY(state.strVenderName.isEmpty() && state.strSupplySerialNumber.isEmpty());
        QCOMPARE(state.dwWasteToner + state.dwNumberOfPages + state.dwPrinterNumOfPrint, quint64(0));
    }
}

void TestStatusParsers::standardRecordFillsTextsAndSupplies()
{
    StandardRecord r;
    // The explicit length of 11 keeps the zero byte and "junk" in the record; the parsed text must
    // end at the zero byte.
    r.vendor = QByteArray("Telmor\0junk", 11);
    r.product = "KR7750";
    r.serial = "SN-0042";
    r.status = 19;
    r.firmware = "V1.2.3";
    r.further = "ignored";
    QByteArray serial(70, 'S');
    // The X sits at index 64, the first one past the 64 kept characters, so a limit that is one
    // too high would show it.
    serial[64] = 'X';
    // The values have different lengths on purpose: 00000102 gives 258, the five bytes starting
    // with 07 give 7, and the empty one gives 0. Types that are absent, such as remaining toner,
    // stay at 0.
    r.supplies = {{0x0000, serial},   {0x0001, hex("01")},       {0x1001, hex("0102")},
                  {0x1002, hex("000003")}, {0x1003, hex("00000102")}, {0x1100, hex("05")},
                  {0x1101, hex("0700000000")}, {0x1102, QByteArray()}};
    TrdGetPrinterStatus worker;
    QCOMPARE(check(worker, r.bytes(), false), 0);
    const stPrinterState &s = worker.PrinterManager().stState;
    QCOMPARE(s.enCurrentStatus, 11);
    QCOMPARE(s.strVenderName, QStringLiteral("Telmor"));
    QCOMPARE(s.strProductName, QStringLiteral("KR7750"));
    QCOMPARE(s.strPrinterSerialNumber, QStringLiteral("SN-0042"));
    QCOMPARE(s.strFWVersion, QStringLiteral("V1.2.3"));
    QCOMPARE(s.strSupplySerialNumber, QString(64, QLatin1Char('S')));
    QCOMPARE(s.enSpplyType, 0);
    QCOMPARE(s.dwRemainingToner, quint64(0));
    QCOMPARE(s.dwWasteToner, quint64(0x0102));
    QCOMPARE(s.dwOPCRotation, quint64(3));
    QCOMPARE(s.dwNumberOfPages, quint64(258));
    QCOMPARE(s.dwNumberOfPrint, quint64(0));
    QCOMPARE(s.dwPrintDotsCount, quint64(5));
    QCOMPARE(s.dwPrinterNumOfPages, quint64(7));
    QCOMPARE(s.dwPrinterNumOfPrint, quint64(0));
}

void TestStatusParsers::longTextsAreCutNotOverrun()
{
    StandardRecord r;
    r.vendor = QByteArray(300, 'V');
    // The vendor text is cut to 255 characters, but reading must move on by all 300 bytes, or the
    // product would begin with V's.
    r.product = "after the long vendor";
    r.firmware = QByteArray(255, 'F');
    TrdGetPrinterStatus worker;
    QCOMPARE(check(worker, r.bytes(), false), 0);
    const stPrinterState &s = worker.PrinterManager().stState;
    QCOMPARE(s.strVenderName, QString(255, QLatin1Char('V')));
    QCOMPARE(s.strProductName, QStringLiteral("after the long vendor"));
    // 255 characters are kept whole, the last one included.
    QCOMPARE(s.strFWVersion, QString(254, QLatin1Char('F')) + QLatin1Char('F'));
}

void TestStatusParsers::supplyValuesByLength_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("length 0") << QByteArray() << quint64(0);
    QTest::newRow("length 1") << hex("2A") << quint64(0x2A);
    QTest::newRow("length 2") << hex("0102") << quint64(0x0102);
    QTest::newRow("length 3") << hex("010203") << quint64(0x010203);
    QTest::newRow("length 4") << hex("01020304") << quint64(0x01020304);
    // Five bytes do not fit the 32-bit value, so the first byte alone is used: 09 gives 9.
    QTest::newRow("length 5 gives the first byte") << hex("0902030405") << quint64(9);
}

void TestStatusParsers::supplyValuesByLength()
{
    QFETCH(QByteArray, value);
    QFETCH(quint64, expected);
    StandardRecord r;
    // The second item, 0x0063 or 99, is read correctly only if the first was skipped by its exact
    // length, even when that is 0 or 5.
    r.supplies = {{0x1000, value}, {0x1004, hex("0063")}};
    TrdGetPrinterStatus worker;
    QCOMPARE(check(worker, r.bytes(), false), 0);
    QCOMPARE(worker.PrinterManager().stState.dwRemainingToner, expected);
    QCOMPARE(worker.PrinterManager().stState.dwNumberOfPrint, quint64(99));
}

void TestStatusParsers::byteToDWORDReadsByLength()
{
    const unsigned char bytes[] = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB};
    QCOMPARE(UtilPrinterStatus::byteToDWORD(bytes, 0), quint64(0));
    QCOMPARE(UtilPrinterStatus::byteToDWORD(bytes, 1), quint64(0xFF));
    // The high bit is set, but the result must stay positive: sign extension to 64 bits would give
    // 0xFFFFFFFFFFEEDDCC.
    QCOMPARE(UtilPrinterStatus::byteToDWORD(bytes, 4), quint64(0xFFEEDDCC));
    QCOMPARE(UtilPrinterStatus::byteToDWORD(bytes, 5), quint64(0xFF));
}

QTEST_APPLESS_MAIN(TestStatusParsers)
#include "TestStatusParsers.moc"
