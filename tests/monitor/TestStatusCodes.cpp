// The raw numbers of a status record mapped to states and error kinds, and
// the text tables the window reads them from.
#include "UtilLanguageCtrl.h"
#include "UtilStatusIdParser.h"

#include <QTest>

// Calls the mapping functions directly with raw numbers and compares the results with fixed
// expectations, then checks the text tables that those results index. A data table covers chosen
// codes and gaps, and a sweep checks that results stay within the tables. Unknown numbers map to
// 0, which is itself a valid row. No worker, file or event loop takes part.
class TestStatusCodes : public QObject
{
    Q_OBJECT
private slots:
    void mapsRawNumbers_data();
    void mapsRawNumbers();
    void everyMappingStaysInsideItsTable();
    void textTablesHoldTheirRows();
};

void TestStatusCodes::mapsRawNumbers_data()
{
    QTest::addColumn<QString>("mapping");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<int>("expected");

    // Status 0 to 3 become 3 to 6 and 16 to 19 become 8 to 11; the values around them give 0. The
    // wide numbers catch narrowing: 0x100000000 cut to 32 bits would be 0 and map to 3, and
    // 0x11200 cut to 16 bits would be 0x1200 and map to 1. Both must give 0.
    const struct { const char *mapping; quint64 raw; int expected; } cases[] = {
        {"status", 0, 3}, {"status", 1, 4}, {"status", 2, 5}, {"status", 3, 6}, {"status", 4, 0},
        {"status", 15, 0}, {"status", 16, 8}, {"status", 17, 9}, {"status", 18, 10}, {"status", 19, 11},
        {"status", 20, 0}, {"status", 255, 0}, {"status", 0x100000000ULL, 0},
        {"zq", 0, 0}, {"zq", 1, 0}, {"zq", 2, 2}, {"zq", 3, 3}, {"zq", 6, 6}, {"zq", 7, 0}, {"zq", 8, 8},
        {"zq", 10, 10}, {"zq", 12, 0}, {"zq", 17, 0}, {"zq", 18, 11}, {"zq", 19, 0},
        {"error", 0x0000, 0}, {"error", 0x0100, 4}, {"error", 0x0101, 4}, {"error", 0x0102, 0},
        {"error", 0x0110, 38}, {"error", 0x1200, 1}, {"error", 0x1203, 2}, {"error", 0x1207, 4},
        {"error", 0x1208, 0}, {"error", 0x1209, 4}, {"error", 0x120C, 0}, {"error", 0x1210, 0},
        {"error", 0x1211, 4}, {"error", 0x1212, 5}, {"error", 0x1213, 4}, {"error", 0x121F, 4},
        {"error", 0x1220, 0}, {"error", 0x1106, 6}, {"error", 0x110D, 11}, {"error", 0x1116, 0},
        {"error", 0x1120, 0}, {"error", 0x112A, 0}, {"error", 0x112E, 0}, {"error", 0x1131, 0},
        {"error", 0x11EA, 14}, {"error", 0x11EB, 0}, {"error", 0x11EE, 12}, {"error", 0x11F0, 45},
        {"error", 0x11F1, 46}, {"error", 0x11F2, 49}, {"error", 0x11F3, 0}, {"error", 0x11B8, 34},
        {"error", 0x11E3, 37}, {"error", 0x1302, 47}, {"error", 0x4F00, 42}, {"error", 0x5000, 44},
        {"error", 0xE100, 43}, {"error", 0xE101, 0}, {"error", 0x11200, 0}, {"error", 0x11A0, 30},
        {"toner", 0, 0}, {"toner", 1, 0}, {"toner", 0xFFFFFFFFULL, 0},
    };
    // Mapping and hex value form the row name, such as "error 0x1106", so a failure points at its
    // case. The streamed types have to match the columns, hence the conversion to QString.
    for (const auto &c : cases)
        QTest::addRow("%s 0x%llX", c.mapping, static_cast<unsigned long long>(c.raw))
            << QString::fromLatin1(c.mapping) << c.raw << c.expected;
}

void TestStatusCodes::mapsRawNumbers()
{
    QFETCH(QString, mapping);
    QFETCH(quint64, raw);
    QFETCH(int, expected);
    int got = -1;
    // A name other than these three falls through to the toner mapping, so a misspelt one in the
    // data would be checked against the wrong function.
    if (mapping == QLatin1String("status"))
        got = GetPrinterStatusEnum(raw);
    else if (mapping == QLatin1String("zq"))
        got = GetPrinterStatusEnum_ZQ(raw);
    else if (mapping == QLatin1String("error"))
        got = GetErrorStatusEnum(raw);
    else
        got = GetTonerTypeEnum(raw);
    QCOMPARE(got, expected);
}

void TestStatusCodes::everyMappingStaysInsideItsTable()
{
    // The range takes in all 16-bit numbers and the two after them. A result outside its table
    // would make a lookup by that index read past the array.
    for (quint64 raw = 0; raw <= 0x10001; ++raw) {
        QVERIFY(GetPrinterStatusEnum(raw) >= 0 && GetPrinterStatusEnum(raw) < kPrinterStatusCount);
        QVERIFY(GetPrinterStatusEnum_ZQ(raw) >= 0 && GetPrinterStatusEnum_ZQ(raw) < kPrinterStatusCount);
        const int kind = GetErrorStatusEnum(raw);
        QVERIFY2(kind >= 0 && kind < kErrorStatusCount, qPrintable(QString::number(raw, 16)));
        // Nothing maps to Version mismatch or Error, and no standard state is Off-line.
        QVERIFY(GetPrinterStatusEnum(raw) != 1 && GetPrinterStatusEnum(raw) != 7 && GetPrinterStatusEnum(raw) != 2);
        // Off-line is left out of this check because raw 2 does map to 2 here.
        QVERIFY(GetPrinterStatusEnum_ZQ(raw) != 1 && GetPrinterStatusEnum_ZQ(raw) != 7);
    }
}

void TestStatusCodes::textTablesHoldTheirRows()
{
    // The first index is the mapped state or error kind, the second the language: 0 for English, 1
    // for Chinese.
    QCOMPARE(c_strStatusLanguageText[2][1], QStringLiteral("脱机"));
    QCOMPARE(c_strStatusLanguageText[6][0], QStringLiteral("Canceling job"));
    QCOMPARE(c_strStatusLanguageText[11][1], QStringLiteral("正在打印报告"));
    // Row 12 follows 11, the highest state the cases expect, and is blank in both languages.
    QVERIFY(c_strStatusLanguageText[12][0].isEmpty() && c_strStatusLanguageText[12][1].isEmpty());
    QCOMPARE(c_strErrorDescText[0][1], QStringLiteral("错误状态未知"));
    // Different kinds may share a text, so a text cannot be turned back into its kind.
    QCOMPARE(c_strErrorDescText[4][0], c_strErrorDescText[42][0]);
    QCOMPARE(c_strErrorDescText[11][1], c_strErrorDescText[14][1]);
    QCOMPARE(c_strErrorDescText[47][1], QStringLiteral("系统错误 1302"));
    QCOMPARE(c_strErrorDescText[49][0], QStringLiteral("netsec on"));
    // A solution may be empty, and a reader of this table has to cope with that. Descriptions may
    // not, as the loop below checks.
    QVERIFY(c_strErrorSolutionText[0][0].isEmpty() && c_strErrorSolutionText[0][1].isEmpty());
    QVERIFY(c_strErrorSolutionText[22][0].isEmpty() && c_strErrorSolutionText[22][1].isEmpty());
    QCOMPARE(c_strErrorSolutionText[1][1], QStringLiteral("重启/联系客服"));
    QCOMPARE(c_strErrorSolutionText[49][0], QStringLiteral("Ethnet disabled"));
    // A kind added to the count needs a description in both languages, or this loop fails and
    // prints its row.
    for (int row = 0; row < kErrorStatusCount; ++row)
        QVERIFY2(!c_strErrorDescText[row][0].isEmpty() && !c_strErrorDescText[row][1].isEmpty(),
                 qPrintable(QString::number(row)));
}

QTEST_APPLESS_MAIN(TestStatusCodes)
#include "TestStatusCodes.moc"
