// The audit-log store on real SQLite: where the database lies, how log lines
// become rows, duplicates, awkward queue names, paging, counts, failures and
// the time format.

#include "auditlog.h"
#include "installroot.h"

#include "capture.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

// Runs the audit-log store on SQLite files in a temporary folder and checks tables mostly through
// a second, read-only connection, so that the results do not rest on the store's own queries. A
// typical test writes a log file, initialises a store, appends the file and compares rows or
// counts. The store's name becomes part of its table names, with _printlog or _faultlog after it,
// so stores with different names share one database file. The candidate folders and the time zone
// are process-wide settings, which init() and cleanup() put in order around the tests.
const char *const kPrintColumns =
    "LogId, LogTime, PrintTime, PrintPage, PrintCopy, PrintResult, UserName, HostName, FileName";
// These lists fix the order of the values in the expected rows, which differs from the order of
// the tags in a log line. A change here means rewriting the strings compared with RawRows().
const char *const kFaultColumns =
    "LogId, LogTime, PrintTime, FaultTime, PrintPage, PrintCopy, FaultName, RESULT, UserName,"
    " HostName, FileName";

// The rows of a table as "value|value|..." lines in LogId order, each value
// as SQLite keeps it (integers without quotes, texts in single quotes).
QStringList RawRows(const QString &dbFile, const QString &table, const char *columns)
{
    QStringList rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and that one has to be
        // closed too. The error is returned as a row, so the comparison in the test fails with a
        // readable text.
        sqlite3_close(db);
        return {"cannot open " + dbFile};
    }
    QString quoted = table;
    // Inside a name in double quotes a double quote is written twice, so a"b becomes "a""b". Queue
    // names in these tests do contain such characters.
    quoted.replace('"', "\"\"");
    const QByteArray sql = QString("SELECT %1 FROM \"%2\" ORDER BY ID").arg(columns, quoted).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList values;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const QString text = QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
                values << (sqlite3_column_type(stmt, i) == SQLITE_INTEGER ? text : "'" + text + "'");
            }
            rows << values.join('|');
        }
    } else {
        rows << QString("cannot prepare: ") + sqlite3_errmsg(db);
    }
    // The statement must be finalised before the close, which refuses while one is open. After a
    // failed prepare it is null, which finalize accepts.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

void SetTimeZone(const char *tz)
{
    qputenv("TZ", tz);
    // The C library is not bound to look at TZ again by itself for every conversion, so the change
    // is announced.
    tzset();
}

}  // namespace

class TestAuditLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importsPrintLines_data();
    void importsPrintLines();
    void importsAHostileLineInOnePass();
    void importsFaultLinesAndTheLastLineWithoutNewline();
    void skipsLinesWithoutLogIdAndKeepsStoredRows();
    void keepsQueueNamesWithBacktickAndQuoteApart();
    void usesTheFirstFolderThatExists();
    void temporaryDatabaseLastsOneStore();
    void refusesWhatItCannotOpen();
    void failedRowRollsBackOnlyItself();
    void lostTransactionFailsTheImport();
    void waitsForAnotherWindowsImport();
    void pagesNewestFirstAndCounts();
    void decodesQueryColumns();
    void formatsTimesInTheLocalZone_data();
    void formatsTimesInTheLocalZone();

private:
    QString writeLog(const QString &name, const QByteArray &content);
    // The file that the store creates in the folder it picks; m_dbDir is the one candidate that
    // init() creates.
    QString dbFile() const { return m_dbDir + "/mirvanto.db"; }

    // Resetting it deletes the databases and log files of the finished test.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_dbDir;
};

void TestAuditLog::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    // The second folder of three exists: the store must pass over the first.
    m_dbDir = m_tmp->filePath("k319/auditlog");
    QVERIFY(QDir().mkpath(m_dbDir));
    InstallRoot::SetAuditDatabaseDirsForTests(
        {m_tmp->filePath("k317/auditlog"), m_dbDir, m_tmp->filePath("k324/auditlog")});
}

void TestAuditLog::cleanup()
{
    // Undoes the zones set by the time tests, which would otherwise carry over into the next test.
    SetTimeZone("UTC0");
    m_tmp.reset();
}

QString TestAuditLog::writeLog(const QString &name, const QByteArray &content)
{
    const QString path = m_tmp->filePath(name);
    testsupport::writeAll(path, content);
    return path;
}

void TestAuditLog::importsPrintLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("row");

    // Tags 0 to 8 stand for LogId, LogTime, PrintTime, UserName, HostName, FileName, PrintPage,
    // PrintCopy and PrintResult. The row lists the numbers before the texts, so alice from tag 3
    // comes seventh.
    QTest::newRow("every field")
        << QByteArray("[0_7][1_1000000000][2_1000000005][3_alice][4_PC1][5_doc.pdf][6_3][7_2][8_0]")
        << "7|1000000000|1000000005|3|2|0|'alice'|'PC1'|'doc.pdf'";
    // A field that no group sets is stored as a single space, even in a number column. [0_] has no
    // value and therefore does not replace the 8, and a print line has no tags 9 and A.
    QTest::newRow("short group and foreign tag change nothing")
        << QByteArray("[0_8][0_][9_5][A_4]") << "8|' '|' '|' '|' '|' '|' '|' '|' '";
    QTest::newRow("later group wins") << QByteArray("[0_1][0_2]") << "2|' '|' '|' '|' '|' '|' '|' '|' '";
    QTest::newRow("closing bracket first") << QByteArray("x]y[0_5]")
                                           << "5|' '|' '|' '|' '|' '|' '|' '|' '";
    QTest::newRow("single quote kept") << QByteArray("[0_9][3_O'Brien]")
                                       << "9|' '|' '|' '|' '|' '|'O'Brien'|' '|' '";
    // The first closing bracket ends the value, so .pdf] is left outside any group and is dropped.
    QTest::newRow("bracket inside a value ends it")
        << QByteArray("[0_10][5_a[b].pdf]") << "10|' '|' '|' '|' '|' '|' '|' '|'a[b'";
    // Without a closing bracket the last group is dropped as a whole, so neither bob nor the
    // carriage return is stored.
    QTest::newRow("carriage return stays in an open group")
        << QByteArray("[0_11][3_bob\r") << "11|' '|' '|' '|' '|' '|' '|' '|' '";
    QTest::newRow("carriage return after the groups")
        << QByteArray("[0_12][3_bob]\r") << "12|' '|' '|' '|' '|' '|'bob'|' '|' '";
    QTest::newRow("lower-case tag is not a tag") << QByteArray("[0_13][a_1][3_\xe5\xbc\xa0\xe4\xb8\x89]")
                                                 << QString("13|' '|' '|' '|' '|' '|'张三'|' '|' '");
    // SQLite keeps text that is no number as text, even in a number column, so the word comes back
    // in quotes.
    QTest::newRow("text where a number belongs") << QByteArray("[0_14][6_many]")
                                                 << "14|' '|' '|'many'|' '|' '|' '|' '|' '";
    // Stray brackets at the front make everything after the next opening bracket count as one
    // group, so LogId would be 15][3_x]. The proper group [0_15] then replaces it with 15.
    QTest::newRow("several closing brackets first, then overwritten")
        << QByteArray("]]][0_15][3_x]") << "15|' '|' '|' '|' '|' '|'x'|' '|' '";
    // The second closing bracket makes the rest of the line, 5_]x, count as a group, which gives
    // tag 5 the value ]x. The proper group [5_] has no value and cannot replace it.
    QTest::newRow("the rest of the line stays when the next group is short")
        << QByteArray("[0_16]][5_]x") << "16|' '|' '|' '|' '|' '|' '|' '|']x'";
    // The same rule without a proper group to follow: the rest 0_xxxx sets LogId, although nothing
    // closes it.
    QTest::newRow("closing brackets, then an open group to the end")
        << QByteArray("]]]][0_xxxx") << "'xxxx'|' '|' '|' '|' '|' '|' '|' '|' '";
    QTest::newRow("empty group") << QByteArray("[0_17][][3_c]") << "17|' '|' '|' '|' '|' '|'c'|' '|' '";
    // The group's text is [3_d, whose first character is no tag, so UserName stays unset.
    QTest::newRow("second opening bracket belongs to the value")
        << QByteArray("[0_19][[3_d]") << "19|' '|' '|' '|' '|' '|' '|' '|' '";
    QTest::newRow("group never closed") << QByteArray("[0_20]x[3_e") << "20|' '|' '|' '|' '|' '|' '|' '|' '";
    QTest::newRow("brackets the wrong way round at the end")
        << QByteArray("[0_21]][") << "21|' '|' '|' '|' '|' '|' '|' '|' '";
    // LogTime first gets 5][2_6] from the stray bracket, then 5 from its own group; [2_6] is read
    // normally after that.
    QTest::newRow("a closing bracket between groups")
        << QByteArray("[0_22]][1_5][2_6]") << "22|5|6|' '|' '|' '|' '|' '|' '";
}

void TestAuditLog::importsPrintLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, row);

    audit::logdata store("KR8850");
    QVERIFY(store.init());
    const QString log = writeLog("print.log", line + "\n");
    QVERIFY(store.print_append(log.toStdString()));
    QCOMPARE(RawRows(dbFile(), "KR8850_printlog", kPrintColumns), QStringList{row});
    // The same file again adds nothing.
    QVERIFY(store.print_append(log.toStdString()));
    // Entries are matched by their LogId, so the second import finds this one stored and still
    // reports success.
    QCOMPARE(store.print_count(), 1);
}

// n "]", then "[0_", then n "x": each "]" once gave the whole rest of the
// line again, so the import took time in the square of the line's length
// (minutes for a few megabytes). Each character is now looked at once.
void TestAuditLog::importsAHostileLineInOnePass()
{
    // The line is 8 MiB and three characters long, enough for quadratic work to show as a very
    // long run.
    const int n = 4 * 1024 * 1024;
    const QByteArray line = QByteArray(n, ']') + "[0_" + QByteArray(n, 'x');
    const QByteArray normal("[0_7][1_1000000000][2_1000000005][3_alice][4_PC1][5_doc.pdf][6_3][7_2][8_0]");
    const QString log = writeLog("print.log", line + "\n" + normal + "\n");

    audit::logdata store("KR8850");
    QVERIFY(store.init());
    // The counter keeps running across imports, so the difference is what belongs to this one.
    const uint64_t before = audit::ParsedCharactersForTests();
    QVERIFY(store.print_append(log.toStdString()));
    // An exact count, not a time limit, so the check does not depend on the machine's speed. The
    // two newlines are not part of the sum.
    QCOMPARE(audit::ParsedCharactersForTests() - before, uint64_t(line.size() + normal.size()));
    const QStringList rows = RawRows(dbFile(), "KR8850_printlog", kPrintColumns);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), "'" + QString(n, 'x') + "'|' '|' '|' '|' '|' '|' '|' '|' '");
    // The ordinary line after the long one must come through unharmed.
    QCOMPARE(rows.at(1), QStringLiteral("7|1000000000|1000000005|3|2|0|'alice'|'PC1'|'doc.pdf'"));
}

void TestAuditLog::importsFaultLinesAndTheLastLineWithoutNewline()
{
    audit::logdata store("KR7750");
    QVERIFY(store.init());
    // In a fault line tag 2 is the fault's time and tag 5 the print time, so 999999999 stands
    // before 1000000100 in the row. Tags 9 and A hold pages and copies.
    const QString log = writeLog(
        "fault.log", "[0_3][1_1000000000][2_1000000100][3_paper jam][4_cleared][5_999999999]"
                     "[6_bob][7_PC2][8_f.doc][9_4][A_1]\n[0_4][3_toner]");
    QVERIFY(store.fault_append(log.toStdString()));
    QCOMPARE(RawRows(dbFile(), "KR7750_faultlog", kFaultColumns),
             QStringList({"3|1000000000|999999999|1000000100|4|1|'paper jam'|'cleared'|'bob'|'PC2'|'f.doc'",
                          "4|' '|' '|' '|' '|' '|'toner'|' '|' '|' '|' '"}));
    QCOMPARE(store.fault_count(), 2);
    // Nothing has been imported into the print log, and its count is 0 rather than an error value.
    QCOMPARE(store.print_count(), 0);
}

void TestAuditLog::skipsLinesWithoutLogIdAndKeepsStoredRows()
{
    audit::logdata store("P1");
    QVERIFY(store.init());
    // Five lines give one row. The empty line, the one without brackets, the one without tag 0 and
    // the one whose tag 0 is empty are passed over, and the import still succeeds.
    QVERIFY(store.print_append(
        writeLog("a.log", "\nno brackets\n[3_nobody]\n[0_]\n[0_7][3_alice]\n").toStdString()));
    QCOMPARE(RawRows(dbFile(), "P1_printlog", "LogId, UserName"), QStringList{"7|'alice'"});
    // A later download that says something else about entry 7 leaves it.
    QVERIFY(store.print_append(writeLog("b.log", "[0_7][3_mallory]\n[0_8][3_bob]\n").toStdString()));
    QCOMPARE(RawRows(dbFile(), "P1_printlog", "LogId, UserName"),
             QStringList({"7|'alice'", "8|'bob'"}));
}

void TestAuditLog::keepsQueueNamesWithBacktickAndQuoteApart()
{
    // Cut off at its first backtick this name would be "it", the name of the second store. The
    // different counts below show that the two do not share a table.
    const std::string odd = "it`s \"Tom's\"` printer";
    audit::logdata first(odd);
    audit::logdata second("it");
    QVERIFY(first.init());
    QVERIFY(second.init());
    QVERIFY(first.print_append(writeLog("p.log", "[0_1]\n[0_2]\n").toStdString()));
    QVERIFY(second.print_append(writeLog("q.log", "[0_5]\n").toStdString()));
    QVERIFY(first.exist("_printlog"));
    // An import creates the table of its own kind, so there is no fault table yet.
    QVERIFY(!first.exist("_faultlog"));
    QCOMPARE(first.print_count(), 2);
    QCOMPARE(second.print_count(), 1);
    audit::PrintRows rows;
    QVERIFY(first.print_query(rows, 0, 10));
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(RawRows(dbFile(), QString::fromStdString(odd) + "_printlog", "LogId"),
             QStringList({"1", "2"}));
}

void TestAuditLog::usesTheFirstFolderThatExists()
{
    InstallRoot::SetAuditDatabaseDirsForTests({m_tmp->filePath("missing"), m_dbDir});
    {
        // The inner block closes the first store before a second one opens the same file.
        audit::logdata store("P1");
        QVERIFY(store.init());
        QVERIFY(store.print_append(writeLog("p.log", "[0_1]\n").toStdString()));
    }
    QVERIFY(QFileInfo::exists(dbFile()));
    // The database outlives the store: a new one sees the rows.
    audit::logdata again("P1");
    QVERIFY(again.init());
    QCOMPARE(again.print_count(), 1);
}

void TestAuditLog::temporaryDatabaseLastsOneStore()
{
    // Neither folder exists, so the store falls back to a database of its own that ends with it. A
    // shared one would give the second store a count of 1.
    InstallRoot::SetAuditDatabaseDirsForTests({m_tmp->filePath("a"), m_tmp->filePath("b")});
    {
        audit::logdata store("P1");
        QVERIFY(store.init());
        QVERIFY(store.print_append(writeLog("p.log", "[0_1][3_x]\n").toStdString()));
        QCOMPARE(store.print_count(), 1);
    }
    audit::logdata fresh("P1");
    QVERIFY(fresh.init());
    QByteArray out = testsupport::CapturedOutput(STDOUT_FILENO, [&] { QCOMPARE(fresh.print_count(), 0); });
    // The table comes with the first import, not with init(). Counting before that prints the
    // failed statement to standard output and answers 0.
    QVERIFY2(out.contains("SELECT count(*) FROM `P1_printlog`\nexecute sql failed: 1msg: no such table"),
             out.constData());
    // Falling back to a temporary database must not create the folders that were looked for.
    QVERIFY(!QFileInfo::exists(m_tmp->filePath("a")));
}

void TestAuditLog::refusesWhatItCannotOpen()
{
    // Any kind of entry counts: a plain file in the first place is taken,
    // and no database can be made inside it.
    testsupport::writeAll(m_tmp->filePath("plainfile"), "x");
    InstallRoot::SetAuditDatabaseDirsForTests({m_tmp->filePath("plainfile")});
    audit::logdata broken("P1");
    // Failures are reported on standard output, which is captured here. After a failed init() the
    // other calls can still be made: they return false or 0 and leave the result list empty.
    QByteArray out = testsupport::CapturedOutput(STDOUT_FILENO, [&] {
        QVERIFY(!broken.init());
        QVERIFY(!broken.print_append(writeLog("p.log", "[0_1]\n").toStdString()));
        QCOMPARE(broken.print_count(), 0);
        audit::PrintRows rows;
        QVERIFY(!broken.print_query(rows, 0, 10));
        QVERIFY(rows.empty());
    });
    QVERIFY(out.contains("execute sql failed"));

    audit::logdata never("P1");
    // Here init() was not called at all, and the import is refused as well.
    QVERIFY(!never.print_append("/x"));   // not opened
    InstallRoot::SetAuditDatabaseDirsForTests({m_dbDir});
    audit::logdata store("P1");
    QVERIFY(store.init());
    QVERIFY(!store.print_append(""));
    QVERIFY(!store.print_append(m_tmp->filePath("no-such.log").toStdString()));
    // Opening the database works without a queue name. The import and the query refuse, since the
    // name is what their tables are called after.
    audit::logdata nameless("");
    QVERIFY(nameless.init());
    QVERIFY(!nameless.print_append(writeLog("p.log", "[0_1]\n").toStdString()));
    audit::PrintRows rows;
    QVERIFY(!nameless.print_query(rows, 0, 10));
}

void TestAuditLog::failedRowRollsBackOnlyItself()
{
    audit::logdata store("P1");
    QVERIFY(store.init());
    // Creates the table ahead of any import, because a trigger can only be attached to a table
    // that exists.
    QVERIFY(store.create_print());
    QVERIFY(store.exec("CREATE TRIGGER refuse13 BEFORE INSERT ON `P1_printlog` "
                       "WHEN NEW.LogId = 13 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    bool result = true;
    const QByteArray out = testsupport::CapturedOutput(STDOUT_FILENO, [&] {
        result = store.print_append(writeLog("p.log", "[0_12]\n[0_13]\n[0_14]\n").toStdString());
    });
    // One refused row makes the whole import report failure, although the rows before and after it
    // are kept.
    QVERIFY(!result);
    // 19 is SQLite's code for a constraint failure, which is how RAISE(ABORT) reports itself.
    QVERIFY(out.contains("execute sql failed: 19msg: refused"));
    QCOMPARE(RawRows(dbFile(), "P1_printlog", "LogId"), QStringList({"12", "14"}));
}

void TestAuditLog::lostTransactionFailsTheImport()
{
    audit::logdata store("P1");
    QVERIFY(store.init());
    // Leaves one row to compare with later, and creates the database file whose size the limit is
    // based on.
    QVERIFY(store.print_append(writeLog("small.log", "[0_1]\n").toStdString()));
    QByteArray big;
    // Nearly 40000 rows of about 50 characters come to roughly 2 MB, far more than the 64 KiB of
    // growth allowed below.
    for (int i = 2; i < 40000; ++i)
        big += "[0_" + QByteArray::number(i) + "][3_" + QByteArray(40, 'u') + "]\n";
    // Written before the limit is set, because this file could itself run into it.
    const QString log = writeLog("big.log", big);
    bool result = true;
    {
        // The disk fills up while the rows are written.
        testsupport::FileSizeLimit limit(QFileInfo(dbFile()).size() + 64 * 1024);
        QVERIFY(limit.ok());
        testsupport::CapturedOutput(STDOUT_FILENO, [&] { result = store.print_append(log.toStdString()); });
    }
    QVERIFY(!result);
    // Nothing of the lost transaction stays; the database still works.
    QCOMPARE(store.print_count(), 1);
    QVERIFY(store.print_append(writeLog("next.log", "[0_2]\n").toStdString()));
    QCOMPARE(store.print_count(), 2);
}

void TestAuditLog::waitsForAnotherWindowsImport()
{
    audit::logdata first("P1");
    audit::logdata second("P1");
    QVERIFY(first.init());
    QVERIFY(second.init());
    // The table is made before the lock is taken, so that the insert below and the second store's
    // import both find it.
    QVERIFY(first.create_print());
    // The first window holds the database for a moment.
    QVERIFY(first.exec("BEGIN IMMEDIATE"));
    QVERIFY(first.exec("INSERT INTO `P1_printlog` (LogId, LogTime, PrintTime, PrintPage, PrintCopy,"
                       " PrintResult, UserName, HostName, FileName) VALUES (1, 0, 0, 0, 0, 0, 'a', 'b', 'c')"));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.exec("COMMIT");
    });
    // Starts while the lock is held and has to wait about 300 ms for the commit. Giving up on a
    // busy database at once would make it return false.
    const bool imported = second.print_append(writeLog("p.log", "[0_2]\n[0_3]\n").toStdString());
    // Joined before the check, because a failing QVERIFY returns from the function and destroying
    // a thread that is still joinable ends the process.
    release.join();
    QVERIFY(imported);
    QCOMPARE(second.print_count(), 3);
}

void TestAuditLog::pagesNewestFirstAndCounts()
{
    audit::logdata store("P1");
    QVERIFY(store.init());
    QByteArray log;
    // The page count is twice the id, so the page counts alone tell which rows came back and in
    // what order.
    for (int id = 1; id <= 25; ++id)
        log += "[0_" + QByteArray::number(id) + "][6_" + QByteArray::number(id * 2) + "]\n";
    // A LogId that is no number sorts after every number, so it comes first.
    log += "[0_x1][6_99]\n";
    QVERIFY(store.print_append(writeLog("p.log", log).toStdString()));
    QCOMPARE(store.print_count(), 26);
    QCOMPARE(store.fault_count(), 0);

    QList<int> newestFirst = {99};
    for (int id = 25; id >= 1; --id)
        newestFirst << id * 2;
    // Early pages are counted from the newest end, late ones from the oldest:
    // every window must come out the same.
    for (int64_t offset = 0; offset <= 28; ++offset) {
        for (int64_t limit : {1, 3, 10, 40}) {
            audit::PrintRows rows;
            QVERIFY(store.print_query(rows, offset, limit));
            QList<int> pages;
            for (const auto &row : rows)
                pages << int(row->PrintPage);
            // mid() cuts the expected list in the same way: offset 24 with limit 3 leaves the last
            // two entries, 4 and 2.
            QCOMPARE(pages, newestFirst.mid(int(offset), int(limit)));
        }
    }

    // Fault rows come back the same way.
    QVERIFY(store.fault_append(writeLog("f.log", "[0_1][3_jam]\n[0_2][3_toner]\n[0_3][3_door]\n").toStdString()));
    audit::FaultRows faults;
    QVERIFY(store.fault_query(faults, 0, 10));
    QCOMPARE(faults.size(), size_t(3));
    QCOMPARE(faults.front()->FaultName, std::string("door"));
    QCOMPARE(faults.back()->FaultName, std::string("jam"));
}

void TestAuditLog::decodesQueryColumns()
{
    SetTimeZone("CST-8");
    audit::cquery_print print;
    QVERIFY(print.decode("PrintTime", "1000000000"));
    // Number columns skip leading blanks and stop at the first character that does not fit, so
    // this gives -3. A single space, which is how an unset field is stored, gives 0.
    QVERIFY(print.decode("PrintCopy", "  -3x"));
    QVERIFY(print.decode("PrintPage", " "));
    QVERIFY(print.decode("PrintResult", "2"));
    QVERIFY(print.decode("HostName", "PC1"));
    // The row type has no place for these two columns, and decode() says so by returning false.
    QVERIFY(!print.decode("ID", "1"));
    QVERIFY(!print.decode("LogId", "1"));
    QCOMPARE(print.PrintTime, std::string("2001-09-09 09:46:40"));
    QCOMPARE(print.PrintCopy, -3);
    QCOMPARE(print.PrintPage, 0);
    QCOMPARE(print.PrintResult, 2);
    QCOMPARE(print.HostName, std::string("PC1"));

    audit::cquery_fault fault;
    // The fault's own columns are taken, but its decode answers as set does.
    QVERIFY(!fault.decode("FaultTime", "0"));
    QVERIFY(!fault.decode("RESULT", "done"));
    QVERIFY(fault.decode("UserName", "bob"));
    // The value was stored although decode() returned false for this column, so false does not
    // mean that it was ignored.
    QCOMPARE(fault.FaultTime, std::string("1970-01-01 08:00:00"));
    QCOMPARE(fault.RESULT, std::string("done"));
    QCOMPARE(fault.UserName, std::string("bob"));
}

void TestAuditLog::formatsTimesInTheLocalZone_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");

    // POSIX zone names count westwards: CST-8 is eight hours ahead of UTC, and EST5 further down
    // is five hours behind.
    QTest::newRow("UTC+8") << QByteArray("CST-8") << QByteArray("1000000000") << "2001-09-09 09:46:40";
    QTest::newRow("zero in UTC+8") << QByteArray("CST-8") << QByteArray("0") << "1970-01-01 08:00:00";
    QTest::newRow("no digits") << QByteArray("CST-8") << QByteArray("abc") << "1970-01-01 08:00:00";
    // An unset time is stored as a space and reads as 0, the start of 1970, which is 08:00:00 in
    // this zone.
    QTest::newRow("single space") << QByteArray("CST-8") << QByteArray(" ") << "1970-01-01 08:00:00";
    QTest::newRow("west of UTC") << QByteArray("EST5") << QByteArray("0") << "1969-12-31 19:00:00";
    // Negative values reach back before 1970. The year is written without padding, so it has three
    // digits here.
    QTest::newRow("year without leading zero") << QByteArray("UTC0") << QByteArray("-36916430400")
                                               << "800-03-01 12:00:00";
    // Reading stops at the s, and 86400 seconds are exactly one day.
    QTest::newRow("digits then text") << QByteArray("UTC0") << QByteArray("86400s") << "1970-01-02 00:00:00";
}

void TestAuditLog::formatsTimesInTheLocalZone()
{
    QFETCH(QByteArray, tz);
    QFETCH(QByteArray, value);
    QFETCH(QString, text);

    SetTimeZone(tz.constData());
    // Old text in the string shows that the result replaces it and is not added to it.
    std::string out = "old";
    audit::cquery::datetime(out, value.constData());
    QCOMPARE(QString::fromStdString(out), text);
}

// The store runs without an application object, so this macro creates none.
QTEST_APPLESS_MAIN(TestAuditLog)
#include "TestAuditLog.moc"
