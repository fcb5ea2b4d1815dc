/*
 * Checks reading the printer list, finding USB ids in a port text, and matching a queue to a model
 * by its PPD file. Everything runs in a temporary tree: initTestCase moves the install root and
 * the PPD folder there once, and init() clears the list and the PPD folder before each row. A test
 * then writes the file it needs and calls the function, which reads the disk through the moved
 * paths. Output arguments start with marker values, so that a refusal can be seen to leave them
 * alone.
 */
#include "CommonDef.h"
#include "UtilPrinterList.h"
#include "installroot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// VEXA_TEST_DATA_DIR must be defined as a string literal by the build, because it is joined to the
// text behind it at compile time.
QString Fixture(const QString &relative)
{
    return QStringLiteral(VEXA_TEST_DATA_DIR "/fixtures/") + relative;
}

// Makes missing parent folders first and replaces an existing file. The file closes on return, so
// the content is on disk for the function under test.
bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray ReadFixture(const QString &relative)
{
    QFile file(Fixture(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Content that matches a model. Where a test using it expects no match, the queue name must be the
// reason and not the file.
const QByteArray kMatchingPpd = "*ModelName: \"Telmor KR7750\"\n";

}  // namespace

class TestPrinterList : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    QString ListPath() const { return m_root.filePath(QStringLiteral("cfg/printerlist.ini")); }
    QString PpdDir() const { return m_root.filePath(QStringLiteral("etc/ppd")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InstallRoot::SetRootForTests(m_root.path());
        InstallRoot::SetCupsPpdDirForTests(PpdDir());
    }

    // Qt Test calls this before each row too. A row without a fixture therefore really has no
    // file, and nothing written by the row before can match.
    void init()
    {
        QFile::remove(ListPath());
        QDir(PpdDir()).removeRecursively();
        QVERIFY(QDir().mkpath(PpdDir()));
    }

    void modelTablesHoldTheTwoModelsInRowOrder()
    {
        // Both tables have the same rows in the same order but must be separate arrays, which the
        // address comparison below checks. The URL form has "%20" for the blank, while the PPD
        // file name drops it.
        for (const stModelInfo *table : {c_stModelInfoList, c_stModelInfoList_net}) {
            QCOMPARE(table[0].urlModel, QStringLiteral("KR8850%20Pro"));
            QCOMPARE(table[0].makeModel, QStringLiteral("Telmor KR8850 Pro"));
            QCOMPARE(table[0].ppdFile, QStringLiteral("Telmor_KR8850Pro.ppd"));
            QCOMPARE(table[0].vid, 0x300E);
            QCOMPARE(table[0].pid, 0x30A1);
            QCOMPARE(table[1].urlModel, QStringLiteral("KR7750"));
            QCOMPARE(table[1].makeModel, QStringLiteral("Telmor KR7750"));
            QCOMPARE(table[1].ppdFile, QStringLiteral("Telmor_KR7750.ppd"));
            QCOMPARE(table[1].vid, 0x300E);
            QCOMPARE(table[1].pid, 0x30A2);
        }
        QVERIFY(static_cast<const void *>(c_stModelInfoList) != static_cast<const void *>(c_stModelInfoList_net));
        QCOMPARE(ZQModelName, QStringList({"KR8850 Pro", "KR8850-Pro", "KR7750"}));
    }

    void resetEmptiesEveryField()
    {
        // The fields start with values other than the reset ones, so one that is skipped shows up.
        stPrinterInfo info{"q", "m", 2, "p", "u"};
        InitStPrinterInfo(info);
        QVERIFY(info.strName.isEmpty() && info.enType.isEmpty() && info.strPort.isEmpty()
                && info.strURI.isEmpty());
        QCOMPARE(info.iConnectType, 0);
    }

    // Each row names a list file, the number of records expected from it and one record to look
    // at. A missing, zero, negative or unreadable Count gives an empty list.
    void readsThePrinterList_data()
    {
        QTest::addColumn<QString>("fixture");  // empty: no file at all
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");        // the record checked below, -1: none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("connectType");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("uri");

        QTest::newRow("no file") << "" << 0 << -1 << "" << "" << 0 << "" << "";
        QTest::newRow("usb printer first") << "two_printers.ini" << 2 << 0 << "KR8850-Pro-USB"
            << "Telmor KR8850 Pro" << 1 << "Telmor/KR8850%20Pro?serial=AB12CD"
            << "usb://Telmor/KR8850%20Pro?serial=AB12CD";
        QTest::newRow("network printer second") << "two_printers.ini" << 2 << 1 << "KR7750-Net"
            << "Telmor KR7750" << 2 << "192.168.1.20" << "socket://192.168.1.20:9100";
        QTest::newRow("Count missing") << "count_missing.ini" << 0 << -1 << "" << "" << 0 << "" << "";
        QTest::newRow("Count zero") << "count_zero.ini" << 0 << -1 << "" << "" << 0 << "" << "";
        QTest::newRow("Count negative") << "count_negative.ini" << 0 << -1 << "" << "" << 0 << "" << "";
        QTest::newRow("Count not a number") << "count_text.ini" << 0 << -1 << "" << "" << 0 << "" << "";
        // Count alone decides that there are three records. The last has no group in the file and
        // stays as InitStPrinterInfo leaves it: empty texts and connection type 0.
        QTest::newRow("Count beyond the groups keeps a reset record")
            << "count_beyond_groups.ini" << 3 << 2 << "" << "" << 0 << "" << "";
        QTest::newRow("Count beyond the groups keeps the present ones")
            << "count_beyond_groups.ini" << 3 << 1 << "second" << "" << 2 << "" << "";
        // The present group is followed by 1024 empty records at most, so 1 + 1024 = 1025 come
        // back, whatever Count asks for.
        QTest::newRow("absurd Count is bounded past the last group") << "count_huge.ini" << 1025 << 0 << "only"
            << "" << 0 << "" << "";
        // Empty records between far groups share that bound; every group stays.
        QTest::newRow("a far group is kept after a bounded gap") << "count_far_group.ini" << 1026 << 1025 << "far"
            << "" << 0 << "" << "";
        QTest::newRow("UTF-8 names") << "utf8_names.ini" << 1 << 0
            << QString::fromUtf8("澜拓打印机-KR7750") << "Telmor KR7750" << 1
            << QString::fromUtf8("Telmor/KR7750?serial=序号")
            << QString::fromUtf8("usb://Telmor/KR7750?serial=序号");
        // Unquoted commas come back joined with ","; quotes keep commas and
        // semicolons; an unquoted ";" starts a comment, as in every INI reader.
        QTest::newRow("INI traps") << "ini_traps.ini" << 1 << 0 << "office,second"
            << "Telmor KR7750, rev 2" << 0 << "10.0.0.7" << "dnssd://a;b";
    }

    void readsThePrinterList()
    {
        QFETCH(QString, fixture);
        QFETCH(int, count);
        QFETCH(int, index);
        if (!fixture.isEmpty())
            QVERIFY(WriteFile(ListPath(), ReadFixture("printerlist/" + fixture)));

        const QList<stPrinterInfo> list = GetPrinterInfo();
        QCOMPARE(list.size(), count);
        // For these rows the count is the whole result, and there is no record to index.
        if (index < 0)
            return;
        const stPrinterInfo &info = list.at(index);
        QTEST(info.strName, "name");
        QTEST(info.enType, "model");
        QTEST(info.iConnectType, "connectType");
        QTEST(info.strPort, "port");
        QTEST(info.strURI, "uri");
    }

    // The list is read anew on each call: two printers, then one after the rewrite, then none once
    // the file is gone. A result kept from an earlier call would fail here.
    void seesTheFileAsItNowStands()
    {
        QVERIFY(WriteFile(ListPath(), ReadFixture("printerlist/two_printers.ini")));
        QCOMPARE(GetPrinterInfo().size(), 2);
        QVERIFY(WriteFile(ListPath(), "[Main]\nCount=1\n[printer_0]\nName=after\n"));
        const QList<stPrinterInfo> list = GetPrinterInfo();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).strName, QStringLiteral("after"));
        QVERIFY(QFile::remove(ListPath()));
        QVERIFY(GetPrinterInfo().isEmpty());
    }

    void aRewriteOfTheSameSizeAndTimeIsSeen()
    {
        // Same size, same modification time: only the content tells them apart.
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1700000000);
        // The three names have five letters each, which keeps the file size equal.
        for (const char *name : {"first", "other", "third"}) {
            QVERIFY(WriteFile(ListPath(), QByteArray("[Main]\nCount=1\n[printer_0]\nName=") + name + "\n"));
            QFile file(ListPath());
            // ReadWrite keeps the content, where WriteOnly would truncate the file. The time is
            // set after WriteFile has closed it, since a later write would change the time again.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
            file.close();
            const QList<stPrinterInfo> list = GetPrinterInfo();
            QCOMPARE(list.size(), 1);
            QCOMPARE(list.at(0).strName, QString::fromLatin1(name));
        }
    }

    void aTemporaryFolderThatCannotTakeACopyStillGivesThePrinters()
    {
        QVERIFY(WriteFile(ListPath(), ReadFixture("printerlist/two_printers.ini")));
        const QByteArray before = qgetenv("TMPDIR");
        // A file where the temporary folder should be: no copy can be made there.
        const QString notAFolder = m_root.filePath(QStringLiteral("not-a-folder"));
        QVERIFY(WriteFile(notAFolder, "x"));
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        const QList<stPrinterInfo> list = GetPrinterInfo();
        // Restored before the checks, because a failed QCOMPARE returns at once and would leave
        // the bad folder set for later tests. An empty old value counts as not set.
        before.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", before);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1).strName, QStringLiteral("KR7750-Net"));
    }

    void everyPresentGroupIsKept()
    {
        // 1500 groups are more than the 1025 records of the absurd Count row. The bound holds for
        // runs of empty records, not for groups that are present, so the last one must arrive with
        // its name and type.
        QByteArray text = "[Main]\nCount=1500\n";
        for (int i = 0; i < 1500; ++i)
            text += "[printer_" + QByteArray::number(i) + "]\nName=q" + QByteArray::number(i) + "\nConnectType=2\n";
        QVERIFY(WriteFile(ListPath(), text));
        const QList<stPrinterInfo> list = GetPrinterInfo();
        QCOMPARE(list.size(), 1500);
        QCOMPARE(list.at(1499).strName, QStringLiteral("q1499"));
        QCOMPARE(list.at(1499).iConnectType, 2);
    }

    void folderInPlaceOfTheListGivesNoPrinters()
    {
        QVERIFY(QDir().mkpath(ListPath()));
        QVERIFY(GetPrinterInfo().isEmpty());
        // init() uses QFile::remove, which does not delete a folder. Left in place, it would keep
        // later tests from writing the list.
        QVERIFY(QDir(ListPath()).removeRecursively());
    }

    // A match needs the URL form of the model directly followed by "?", in the same letter case.
    // Rows are tried in table order and not by place in the text: "KR7750?a KR8850%20Pro?b" gives
    // 0x30A1 although KR7750 stands first.
    void findsUsbIdsInThePortText_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("pid");

        QTest::newRow("KR8850 Pro") << "Telmor/KR8850%20Pro?serial=AB12" << true << 0x30A1;
        QTest::newRow("KR7750") << "Telmor/KR7750?serial=9" << true << 0x30A2;
        QTest::newRow("row 0 wins") << "KR7750?a KR8850%20Pro?b" << true << 0x30A1;
        QTest::newRow("no ? behind the model") << "Telmor/KR8850%20Pro" << false << 0;
        QTest::newRow("model not URL-encoded") << "Telmor/KR8850 Pro?serial=1" << false << 0;
        QTest::newRow("letter case counts") << "Telmor/kr7750?serial=1" << false << 0;
        QTest::newRow("network address") << "192.168.1.20" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }

    void findsUsbIdsInThePortText()
    {
        QFETCH(QString, port);
        QFETCH(bool, found);
        // Values no printer has. Without a match both must come back unchanged, so a caller cannot
        // take them for ids.
        int vid = -5;
        int pid = -6;
        QCOMPARE(GetPrinterVidPid(port, vid, pid), found);
        QCOMPARE(vid, found ? 0x300E : -5);
        if (found)
            QTEST(pid, "pid");
        else
            QCOMPARE(pid, -6);
    }

    // The model comes back as the PPD spells it, not as the table does: the row in other letter
    // case expects "telmor kr7750".
    void matchesTheDriverByPpd_data()
    {
        QTest::addColumn<QString>("fixture");  // empty: no PPD file for the queue
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("model");

        QTest::newRow("quoted name") << "kr8850.ppd" << true << "Telmor KR8850 Pro";
        QTest::newRow("other letter case, CRLF, blanks") << "other_case_crlf.ppd" << true
                                                          << "telmor kr7750";
        QTest::newRow("unquoted name") << "unquoted.ppd" << true << "Telmor KR7750";
        QTest::newRow("a later line matches") << "second_line_matches.ppd" << true << "Telmor KR7750";
        QTest::newRow("colon cuts the value") << "colon_in_value.ppd" << false << "";
        QTest::newRow("two pairs of quotes") << "double_quoted.ppd" << false << "";
        QTest::newRow("other model") << "other_model.ppd" << false << "";
        QTest::newRow("no PPD file") << "" << false << "";
    }

    void matchesTheDriverByPpd()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, matches);
        if (!fixture.isEmpty())
            QVERIFY(WriteFile(PpdDir() + "/Queue_1.ppd", ReadFixture("ppd/" + fixture)));
        // Shows that the argument is written only on a match.
        QString model = QStringLiteral("untouched");
        QCOMPARE(CheckDriverMatch(QStringLiteral("Queue_1"), model), matches);
        if (matches)
            QTEST(model, "model");
        else
            QCOMPARE(model, QStringLiteral("untouched"));
    }

    void matchesAQueueWithAChineseName()
    {
        // The queue name becomes part of a file name, so its characters outside ASCII must reach
        // the file system in the encoding Qt used to write the file.
        const QString queue = QString::fromUtf8("澜拓_KR7750");
        QVERIFY(WriteFile(PpdDir() + "/" + queue + ".ppd", kMatchingPpd));
        QString model;
        QVERIFY(CheckDriverMatch(queue, model));
        QCOMPARE(model, QStringLiteral("Telmor KR7750"));
    }

    void folderInPlaceOfThePpdDoesNotMatch()
    {
        // The path exists but is a folder, so existence alone must not count as a match.
        QVERIFY(QDir().mkpath(PpdDir() + "/Queue_1.ppd"));
        QString model;
        QVERIFY(!CheckDriverMatch(QStringLiteral("Queue_1"), model));
    }

    // Each queue name would reach a matching file if it were used as a path.
    void refusesQueueNamesThatLeaveThePpdFolder_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("planted");  // where the name would lead, relative to the PPD folder

        // The name is joined with ".ppd", so an empty one would open a file called just ".ppd".
        QTest::newRow("empty") << "" << ".ppd";
        QTest::newRow("dot") << "." << "..ppd";
        QTest::newRow("dot dot") << ".." << "...ppd";
        QTest::newRow("parent folder") << "../outside" << "../outside.ppd";
        QTest::newRow("sub folder") << "sub/queue" << "sub/queue.ppd";
        QTest::newRow("newline") << "q\nx" << "q\nx.ppd";
        QTest::newRow("escape") << "q\x1bx" << "q\x1bx.ppd";
        QTest::newRow("delete") << "q\x7fx" << "q\x7fx.ppd";
        // A C path ends at the NUL, so this name would open "q" and lose the ".ppd" behind it. The
        // size of 3 is given so that the NUL and the x get into the string.
        QTest::newRow("NUL cuts the C path") << QString::fromLatin1("q\0x", 3) << "q";
    }

    void refusesQueueNamesThatLeaveThePpdFolder()
    {
        QFETCH(QString, queue);
        QFETCH(QString, planted);
        // The matching file is planted first. If the name were used as a path, the call would find
        // it and succeed.
        QVERIFY(WriteFile(PpdDir() + "/" + planted, kMatchingPpd));
        QString model;
        QVERIFY(!CheckDriverMatch(queue, model));
        QVERIFY(model.isEmpty());
        // "../outside.ppd" lies beside the PPD folder, where init() does not clear, so the planted
        // file is removed here.
        QFile::remove(PpdDir() + "/" + planted);
    }
};

QTEST_GUILESS_MAIN(TestPrinterList)
#include "TestPrinterList.moc"
