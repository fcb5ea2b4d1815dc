// The printer log page against a printer emulated on umockdev: the gates, the
// download (pack, status polls about 1 s apart, both files, import), a failed
// pack status, a missing auditlog/ folder, a log that does not expand, and
// the table with its paging texts and display rules. Expanding a download is
// also tested on its own with the corpus blocks.

#include "auditform.h"
#include "homeform.h"
#include "installroot.h"
#include "toolboxpages.h"
#include "toolboxtest.h"
#include "widget.h"

#include "testfiles.h"
#include "usbprinteremu.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <mutex>

using namespace toolboxtest;

namespace {

// Drives the printer log page through its widgets while a scripted USB printer answers, then
// checks the requests sent, the boxes shown and the rows in the table. Before a test, init()
// builds a temporary install root with a printer list. The test then adds the emulated printer,
// sets its script, opens the page by way of the home page and clicks the read button. The script
// and the record of requests live in one LogPrinter, shared by the test and the emulator's
// responder.
const QString kWaitingText = QStringLiteral("打印机日志读取中......");

QString CorpusFile(const QString &name)
{
    return QStringLiteral(VEXA_LZ5_CORPUS_DIR) + "/" + name;
}

// A valid LZ5 block that carries `content` as literals only.
QByteArray LiteralBlock(const QByteArray &content)
{
    QByteArray block;
    // The literal count sits three bits up in the token. Up to 6 it fits there, so 3 bytes give
    // 0x18. From 7 on the token is 0x38 (7 << 3) and the remainder follows in extra bytes: 300
    // bytes leave 293, written as 0xFF and 38.
    const int n = int(content.size());
    if (n < 7) {
        block.append(char(n << 3));
    } else {
        block.append(char(0x38));
        int rest = n - 7;
        for (; rest >= 255; rest -= 255)
            block.append(char(0xFF));
        // Written even when it is 0, because a byte of 0xFF tells the reader that another length
        // byte follows. 262 bytes give 0x38, 0xFF, 0x00; without the zero the first content byte
        // would be read as a length.
        block.append(char(rest));
    }
    return block + content;
}

// What the emulated printer does and saw: the pack states it reports, the
// two files it serves, the order of the requests and when the status polls
// came.
struct LogPrinter
{
    // Held for a whole answer, so that a request's record, the state it uses up and its reply
    // belong together.
    std::mutex lock;
    QList<int> states;                 // one per status request; the last repeats
    int packReturnCode = 0;
    int statusReturnCode = 0;
    bool statusWithoutData = false;
    QByteArray printFile;
    QByteArray faultFile;
    QStringList requests;              // "pack", "status", or the file path
    std::vector<std::chrono::steady_clock::time_point> statusTimes;

    // Runs for each transfer the emulator passes on, and picks the reply from two bytes of the
    // request. What it recognises is recorded before the reply is built, so refused requests show
    // up in the list too.
    usbemu::Reply Answer(const usbemu::OutTransfer &out)
    {
        const QByteArray &req = out.data;
        // The length check also keeps the reads of bytes 23 and 24 below inside the request.
        if (req.size() < 28 || !req.startsWith("KPMV"))
            return usbemu::Reply::Silent();
        std::lock_guard<std::mutex> guard(lock);
        const int c = uchar(req[23]);
        const int d = uchar(req[24]);
        if (c == 15 && d == 2) {
            requests << "pack";
            return usbemu::Reply::With(usbemu::NpaReply(req, uint8_t(packReturnCode), QByteArray()));
        }
        if (c == 15 && d == 1) {
            requests << "status";
            statusTimes.push_back(std::chrono::steady_clock::now());
            // States are used up until one is left: {1, 1, 2} answers 1, 1, 2, 2 and so on. An
            // empty list answers 2.
            const int state = states.size() > 1 ? states.takeFirst() : states.value(0, 2);
            return usbemu::Reply::With(usbemu::NpaReply(
                req, uint8_t(statusReturnCode),
                statusWithoutData ? QByteArray() : QByteArray(1, char(state))));
        }
        // Byte 28 gives the path's length and the path starts at byte 29, so at least one path
        // byte must be there. mid() stops at the end of the request if the length says more.
        if (c == 13 && d == 1 && req.size() > 29) {
            const QByteArray path = req.mid(29, uchar(req[28]));
            requests << QString::fromLatin1(path);
            // Any path other than the print log's gets the fault file, so a wrong path would still
            // be served; comparing the recorded requests is what catches it.
            const QByteArray &file = path == "/logs/print.log.lz5" ? printFile : faultFile;
            return usbemu::Reply::WithPackets(usbemu::FilePackets(file, 60000, true));
        }
        // Other requests get no reply and leave no entry in the list.
        return usbemu::Reply::Silent();
    }
};

}  // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so every
// row starts with a new install root and no window. A slot ending in _data supplies the rows for
// the test of the same name.
class TestAuditForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void gatesStopBeforeAnyExchange_data();
    void gatesStopBeforeAnyExchange();
    void downloadsImportsAndPagesThroughBothLogs();
    void importsTheCorpusLogs();
    void failedPackStatusEndsWithoutFiles_data();
    void failedPackStatusEndsWithoutFiles();
    void packingThatNeverEndsGivesUpAfterSixtyPolls();
    void missingAuditFolderImportsNothing();
    void logThatDoesNotExpandIsSkipped();
    void expandsDownloads_data();
    void expandsDownloads();

private:
    // Opens the printer log page of a new window through the home page.
    AuditForm *openPage();
    std::shared_ptr<LogPrinter> addPrinter(usbemu::UsbPrinterEmu &emu);
    void clickRead(BoxAnswerer &boxes);
    QStringList row(int r) const;
    // The paging text, such as (1-10/25), or empty when there is nothing to show.
    QString range() const { return m_page->findChild<QLabel *>("labelRange")->text(); }
    // Lists what a download left behind. Hidden files are included, and QDir::System adds broken
    // links and special files, so an empty list means that nothing at all stayed in the folder,
    // apart from subfolders.
    QStringList auditFolder() const
    {
        return QDir(InstallRoot::AuditLogDir()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<Widget> m_window;
    // Owned by m_window, so cleanup() clears it together with the window.
    AuditForm *m_page = nullptr;
};

void TestAuditForm::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, which keeps them from running
    // without the emulated bus.
    QVERIFY(usbemu::UsbPrinterEmu::InMockEnvironment());
    // In POSIX notation CST-8 lies eight hours ahead of UTC, so 1000000000 shows as 2001-09-09
    // 09:46:40 wherever the test runs. tzset() makes the C library take up the new value.
    qputenv("TZ", "CST-8");
    tzset();
}

void TestAuditForm::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    InstallRoot::SetRootForTests(m_root->path());
    // None of the maker's audit folders: each store gets a temporary database.
    InstallRoot::SetAuditDatabaseDirsForTests({m_root->filePath("none/auditlog")});
    QVERIFY(QDir().mkpath(InstallRoot::AuditLogDir()));
    // Entry 0 carries the serial number SN42, the same as the device from addPrinter(). Entry 1 is
    // a network printer and serves the gate tests.
    QVERIFY(WritePrinterList(m_root->path(), {UsbPrinter("KR8850", "KR8850%20Pro", "SN42"),
                                              NetPrinter("NetKR", "192.168.1.20")}));
}

void TestAuditForm::cleanup()
{
    BoxAnswerer::CloseModals();
    // The window goes before the temporary root it works in, because resetting m_root deletes that
    // folder.
    m_window.reset();
    m_page = nullptr;
    InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot);
    m_root.reset();
}

AuditForm *TestAuditForm::openPage()
{
    m_window = std::make_unique<Widget>();
    m_window->show();
    auto *home = qobject_cast<HomeForm *>(m_window->Stack()->widget(PAGE_HOME));
    // Goes through the home page's own button, so the page is set up as it is for a user. If the
    // click leads elsewhere the cast below gives null, which the callers catch with QVERIFY.
    for (QPushButton *button : home->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("打印机日志"))
            button->click();
    m_page = qobject_cast<AuditForm *>(m_window->Stack()->currentWidget());
    return m_page;
}

std::shared_ptr<LogPrinter> TestAuditForm::addPrinter(usbemu::UsbPrinterEmu &emu)
{
    // Shared ownership lets a test change the script after the device has been added, while the
    // copy held by the responder keeps the object alive as long as the emulator can call it.
    auto printer = std::make_shared<LogPrinter>();
    usbemu::DeviceSpec spec = usbemu::DeviceSpec::Printer(0x300E, 0x30A1, "SN42");
    spec.responder = [printer](const usbemu::OutTransfer &out) { return printer->Answer(out); };
    emu.AddDevice(spec);
    return printer;
}

// Clicks "读取/刷新"; the click returns when the waiting box has closed.
void TestAuditForm::clickRead(BoxAnswerer &boxes)
{
    m_page->findChild<QPushButton *>("buttonGet")->click();
    // A failed check returns from this helper, not from the test that called it; the caller still
    // goes on to its own checks.
    QVERIFY(!boxes.seen().isEmpty());
    QCOMPARE(boxes.seen().first().text, kWaitingText);
    QCOMPARE(boxes.seen().first().title, QStringLiteral("澜拓激光打印工具"));
    // The box object may outlast the click by a turn of the event loop, so its disappearance is
    // waited for.
    QTRY_VERIFY(!m_page->findChild<QMessageBox *>("auditWaitingBox"));
}

QStringList TestAuditForm::row(int r) const
{
    auto *table = m_page->findChild<QTableWidget *>("tableLog");
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
        cells << (table->item(r, c) ? table->item(r, c)->text() : QString("<none>"));
    return cells;
}

void TestAuditForm::gatesStopBeforeAnyExchange_data()
{
    QTest::addColumn<int>("printerIndex");   // -1: empty printer list
    QTest::addColumn<QString>("text");

    QTest::newRow("no printer") << -1 << "请选择一个打印机进行操作！";
    QTest::newRow("network printer") << 1 << "请选择通过USB连接的打印机进行操作！";
    QTest::newRow("model not in the table") << 2 << "不支持该打印机型号！";
}

void TestAuditForm::gatesStopBeforeAnyExchange()
{
    QFETCH(int, printerIndex);
    QFETCH(QString, text);

    QList<PrinterEntry> printers = {UsbPrinter("KR8850", "KR8850%20Pro", "SN42"),
                                    NetPrinter("NetKR", "192.168.1.20"),
                                    UsbPrinter("Other", "KR9990", "SN7")};
    // Replaces the list from init(). This has to happen before openPage(), so that the new window
    // starts with it.
    QVERIFY(WritePrinterList(m_root->path(), printerIndex < 0 ? QList<PrinterEntry>() : printers));
    usbemu::UsbPrinterEmu emu;
    auto printer = addPrinter(emu);
    QVERIFY(openPage());
    // An empty list has no entry to select, so the combo box is left as it is.
    if (printerIndex >= 0)
        m_page->findChild<QComboBox *>()->setCurrentIndex(printerIndex);

    BoxAnswerer boxes;
    m_page->findChild<QPushButton *>("buttonGet")->click();
    QCOMPARE(boxes.texts(), QStringList{text});
    QCOMPARE(boxes.seen().first().buttons, QStringList{QStringLiteral("确  定")});
    // Leaves time for a request that was sent after all to reach the emulator; checking at once
    // could miss it.
    QTest::qWait(50);
    QVERIFY(printer->requests.isEmpty());
}

void TestAuditForm::downloadsImportsAndPagesThroughBothLogs()
{
    // 25 print rows; the newest ten show the display rules.
    QByteArray print;
    // Ids 23 to 25 swap the full line for a sparse one. The table shows the newest first, so these
    // three become rows 2, 1 and 0, and id 22 in row 3 is the first ordinary entry.
    for (int id = 1; id <= 25; ++id) {
        QByteArray line = "[0_" + QByteArray::number(id) + "][1_1000000000][2_1000000000][3_user" +
                          QByteArray::number(id) + "][4_PC1][5_doc" + QByteArray::number(id) +
                          ".pdf][6_3][7_2][8_0]";
        if (id == 25)
            line = "[0_25][2_0][3_alice][4_PC1][5_a.pdf][6_5][7_0][8_7]";   // unset time, copies 0
        if (id == 24)
            line = "[0_24][3_bob][6_0][7_0][8_1]";                         // no time, nothing printed
        if (id == 23)
            line = "[0_23][2_1000000000][6_2][7_1][8_2]";
        print += line + "\n";
    }
    // The second and third entries leave most tags out, and the last line has no newline. Tag 5 is
    // the time of the related print job, five seconds after the fault's own time in tag 2, and
    // shows as 09:46:45 against 09:46:40.
    const QByteArray fault = "[0_1][2_1000000000][3_卡纸][4_0][5_1000000005][6_bob][7_PC2][8_f.doc][9_4][A_0]\n"
                             "[0_2][3_碳粉不足][4_1]\n[0_3][3_缺纸][4_1]";

    usbemu::UsbPrinterEmu emu;
    auto printer = addPrinter(emu);
    // State 1 means still packing and 2 means ready, so the page has to poll three times before it
    // asks for the files.
    printer->states = {1, 1, 2};
    printer->printFile = LiteralBlock(print);
    printer->faultFile = LiteralBlock(fault);
    QVERIFY(openPage());

    // The user cannot dismiss the waiting box: Escape and a close request
    // while the printer is still packing leave it up.
    // The box is looked for until it shows, so a slow start on a loaded
    // machine cannot make the check miss it.
    bool stayedUp = false;
    QTimer probe;
    probe.setInterval(50);
    connect(&probe, &QTimer::timeout, this, [&] {
        QWidget *box = m_page->findChild<QMessageBox *>("auditWaitingBox");
        if (!box || !box->isVisible())
            return;
        // Stopped before the attempt, so that a later tick cannot repeat it and overwrite
        // stayedUp.
        probe.stop();
        QTest::keyClick(box, Qt::Key_Escape);
        box->close();
        stayedUp = box->isVisible();
    });
    // Must be running before clickRead(), because the click returns only after the box has closed.
    // The timer fires in the event loop that runs meanwhile.
    probe.start();
    BoxAnswerer boxes;
    clickRead(boxes);
    QVERIFY(stayedUp);
    QCOMPARE(printer->requests, QStringList({"pack", "status", "status", "status",
                                             "/logs/print.log.lz5", "/logs/error.log.lz5"}));
    QCOMPARE(printer->statusTimes.size(), size_t(3));
    // Three polls give two gaps. The lower bound of 900 ms leaves a little room for timer
    // inaccuracy below the one-second interval.
    for (size_t i = 1; i < printer->statusTimes.size(); ++i) {
        const auto gap = printer->statusTimes[i] - printer->statusTimes[i - 1];
        QVERIFY(gap >= std::chrono::milliseconds(900));
        QVERIFY(gap < std::chrono::milliseconds(10000));   // generous: sanitizers on a loaded machine
    }
    // By now the packed downloads and their expanded copies must be gone; the rows live in the
    // database.
    QVERIFY2(auditFolder().isEmpty(), qPrintable(auditFolder().join(", ")));

    QTRY_COMPARE(range(), QStringLiteral("(1-10/25)"));
    auto *table = m_page->findChild<QTableWidget *>("tableLog");
    QCOMPARE(table->rowCount(), 10);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("打印时间"));
    QCOMPARE(table->horizontalHeaderItem(6)->text(), QStringLiteral("打印结果"));
    // Five pages with 0 copies show as 1 copy, while 0 pages with 0 copies stay 0. A time of 0 and
    // a missing time both show as a space. Result 7 reads the same as 0, whereas 1 and 2 have
    // texts of their own.
    QCOMPARE(row(0), QStringList({" ", "alice", "PC1", "a.pdf", "5", "1", "完成"}));
    QCOMPARE(row(1), QStringList({" ", "bob", " ", " ", "0", "0", "取消"}));
    QCOMPARE(row(2), QStringList({"2001-09-09 09:46:40", " ", " ", " ", "2", "1", "中止"}));
    QCOMPARE(row(3), QStringList({"2001-09-09 09:46:40", "user22", "PC1", "doc22.pdf", "3", "2", "完成"}));
    QVERIFY(SaveScreenshot(m_window.get(), "toolbox-audit-print-log"));

    auto *down = m_page->findChild<QPushButton *>("buttonPageDown");
    auto *up = m_page->findChild<QPushButton *>("buttonPageUp");
    down->click();
    QTRY_COMPARE(range(), QStringLiteral("(11-20/25)"));
    down->click();
    // The last page holds what is left of 25 after two full pages. Its fifth row is the oldest
    // entry, id 1.
    QTRY_COMPARE(range(), QStringLiteral("(21-25/25)"));
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(row(4).at(1), QStringLiteral("user1"));
    // texts() collects all boxes since the last clear, so it is emptied before each click whose
    // message is checked.
    boxes.clear();
    down->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已经在最后一页！")});
    // Leads to 11-20, which shows that the refused step past the end did not move the position.
    up->click();
    QTRY_COMPARE(range(), QStringLiteral("(11-20/25)"));
    up->click();
    QTRY_COMPARE(range(), QStringLiteral("(1-10/25)"));
    boxes.clear();
    up->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已经在第一页！")});

    // Switching to the other log starts again at its first page and changes the table from 7
    // columns to 9.
    m_page->findChild<QRadioButton *>("radioErrorLog")->click();
    QTRY_COMPARE(range(), QStringLiteral("(1-3/3)"));
    QCOMPARE(table->columnCount(), 9);
    QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("相关打印时间"));
    QCOMPARE(row(0), QStringList({" ", "缺纸", "1", " ", " ", " ", " ", "0", "0"}));
    // The oldest of the three entries comes last. Its copies tag is 0, shown as 1 because 4 pages
    // were printed; the sparse entry in row 0 keeps 0 and 0.
    QCOMPARE(row(2), QStringList({"2001-09-09 09:46:40", "卡纸", "0", "2001-09-09 09:46:45", "bob",
                                  "PC2", "f.doc", "4", "1"}));
    QVERIFY(SaveScreenshot(m_window.get(), "toolbox-audit-fault-log"));
    boxes.clear();
    down->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已经在最后一页！")});

    // Opening the page again drops the store: nothing to page through.
    m_window->SlotChangeForm(PAGE_HOME);
    // The page object is the same as before, so m_page and table stay valid. Coming back selects
    // the print log again, although the fault log was shown last.
    m_window->SlotChangeForm(PAGE_AUDIT);
    QVERIFY(m_page->findChild<QRadioButton *>("radioPrintLog")->isChecked());
    QCOMPARE(table->columnCount(), 7);
    boxes.clear();
    // Without a store there are no rows at all, and the page answers as it does at the end of a
    // log.
    down->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已经在最后一页！")});
}

void TestAuditForm::importsTheCorpusLogs()
{
    usbemu::UsbPrinterEmu emu;
    auto printer = addPrinter(emu);
    printer->states = {2};
    printer->printFile = testsupport::readAll(CorpusFile("print.log.L15.lz5"));
    printer->faultFile = testsupport::readAll(CorpusFile("fault.log.L0.lz5"));
    // Stops early if a corpus file is missing or empty, which would otherwise surface later as a
    // puzzling wrong range.
    QVERIFY(!printer->printFile.isEmpty() && !printer->faultFile.isEmpty());
    QVERIFY(openPage());
    // The fault log chosen before the download is the one shown after it.
    m_page->findChild<QRadioButton *>("radioErrorLog")->click();

    BoxAnswerer boxes;
    clickRead(boxes);
    // The totals are the numbers of entries in the two corpus logs, 5000 faults and 20000 print
    // jobs, so a single lost line would change the text.
    QTRY_COMPARE(range(), QStringLiteral("(1-10/5000)"));
    QCOMPARE(row(0).at(1), QStringLiteral("Fuser error"));
    m_page->findChild<QRadioButton *>("radioPrintLog")->click();
    QTRY_COMPARE(range(), QStringLiteral("(1-10/20000)"));
    QVERIFY(auditFolder().isEmpty());
}

void TestAuditForm::failedPackStatusEndsWithoutFiles_data()
{
    QTest::addColumn<int>("packReturnCode");
    QTest::addColumn<int>("statusReturnCode");
    QTest::addColumn<bool>("statusWithoutData");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("requests");

    const QStringList both = {"pack", "status"};
    // Each row breaks one step and leaves the others good. Here the replies are in order but the
    // state is neither packing nor ready.
    QTest::newRow("status 3") << 0 << 0 << false << 3 << both;
    // The state is 2, ready, in this row and the ones after it, so the download can fail only
    // through the part that the row changes.
    QTest::newRow("status without data") << 0 << 0 << true << 2 << both;
    QTest::newRow("status reply refused") << 0 << 1 << false << 2 << both;
    // A refused pack request ends the exchange before the first status poll.
    QTest::newRow("pack request refused") << 1 << 0 << false << 2 << QStringList{"pack"};
}

void TestAuditForm::failedPackStatusEndsWithoutFiles()
{
    QFETCH(int, packReturnCode);
    QFETCH(int, statusReturnCode);
    QFETCH(bool, statusWithoutData);
    QFETCH(int, state);
    QFETCH(QStringList, requests);

    usbemu::UsbPrinterEmu emu;
    auto printer = addPrinter(emu);
    printer->packReturnCode = packReturnCode;
    printer->statusReturnCode = statusReturnCode;
    printer->statusWithoutData = statusWithoutData;
    printer->states = {state};
    // There is a log to fetch, so an empty table shows that it was not fetched rather than that it
    // had no entries.
    printer->printFile = LiteralBlock("[0_1][3_alice]\n");
    QVERIFY(openPage());

    BoxAnswerer boxes;
    clickRead(boxes);
    QCOMPARE(printer->requests, requests);
    // The waiting box is the one box seen: the failure itself brings up no message.
    QCOMPARE(boxes.texts(), QStringList{kWaitingText});
    QCOMPARE(m_page->findChild<QTableWidget *>("tableLog")->rowCount(), 0);
    QVERIFY(auditFolder().isEmpty());
}

// About a minute of polls: run alone, as its own test entry.
void TestAuditForm::packingThatNeverEndsGivesUpAfterSixtyPolls()
{
    // An unset variable counts as 0, so an ordinary run of the suite skips this test.
    if (qEnvironmentVariableIntValue("VEXA_AUDIT_POLL_BOUND") != 1)
        QSKIP("runs as the entry TestAuditFormPollBound");
    usbemu::UsbPrinterEmu emu;
    auto printer = addPrinter(emu);
    // The last state repeats, so the printer goes on reporting that it is still packing.
    printer->states = {1};
    QVERIFY(openPage());

    BoxAnswerer boxes;
    clickRead(boxes);
    QCOMPARE(printer->requests.count("status"), AuditForm::kPackStatusPolls);
    // One pack request plus the polls and nothing else: after giving up, the page asks for no
    // file.
    QCOMPARE(printer->requests.size(), 1 + AuditForm::kPackStatusPolls);
    const auto span = printer->statusTimes.back() - printer->statusTimes.front();
    // n polls have n - 1 gaps of about a second between them. Asking for n - 2 seconds leaves one
    // second of slack.
    QVERIFY(span >= std::chrono::seconds(AuditForm::kPackStatusPolls - 2));
    QCOMPARE(boxes.texts(), QStringList{kWaitingText});
    QVERIFY(auditFolder().isEmpty());
}

void TestAuditForm::missingAuditFolderImportsNothing()
{
    // Undoes the mkpath from init(), so the page finds no place to put its downloads.
    QVERIFY(QDir(InstallRoot::AuditLogDir()).removeRecursively());
    usbemu::UsbPrinterEmu emu;
    auto printer = addPrinter(emu);
    printer->states = {2};
    printer->printFile = LiteralBlock("[0_1][3_alice]\n");
    printer->faultFile = LiteralBlock("[0_1][3_jam]\n");
    QVERIFY(openPage());

    BoxAnswerer boxes;
    clickRead(boxes);
    // The first file cannot be stored, so it is not even asked for.
    QCOMPARE(printer->requests, QStringList({"pack", "status"}));
    QCOMPARE(boxes.texts(), QStringList{kWaitingText});
    // Rows that arrive late would show up within this wait. The check after it makes sure that the
    // page did not create the folder by itself.
    QTest::qWait(100);
    QCOMPARE(m_page->findChild<QTableWidget *>("tableLog")->rowCount(), 0);
    QVERIFY(!QFileInfo::exists(InstallRoot::AuditLogDir()));
}

void TestAuditForm::logThatDoesNotExpandIsSkipped()
{
    usbemu::UsbPrinterEmu emu;
    auto printer = addPrinter(emu);
    printer->states = {2};
    printer->printFile = QByteArray::fromHex("1b6162630500286465666768");   // offset past the output
    // This log is good, so the test shows that a failure in the first file does not stop the
    // second from being imported.
    printer->faultFile = LiteralBlock("[0_1][3_jam]\n[0_2][3_toner]\n[0_3][3_door]\n");
    QVERIFY(openPage());
    auto *label = m_page->findChild<QLabel *>("labelRange");
    label->setText("(1-10/99)");   // left over from an earlier log

    BoxAnswerer boxes;
    clickRead(boxes);
    // The pack request, one status poll and both files: the broken print log was fetched in full
    // before it failed to expand.
    QCOMPARE(printer->requests.size(), 4);
    // The print log has no rows: empty table, no range.
    QTRY_COMPARE(range(), QString());
    QCOMPARE(m_page->findChild<QTableWidget *>("tableLog")->rowCount(), 0);
    m_page->findChild<QRadioButton *>("radioErrorLog")->click();
    QTRY_COMPARE(range(), QStringLiteral("(1-3/3)"));
    QVERIFY(auditFolder().isEmpty());
}

void TestAuditForm::expandsDownloads_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("expanded");   // empty: does not expand

    const QByteArray print = testsupport::readAll(CorpusFile("print.log"));
    const QByteArray repeat = testsupport::readAll(CorpusFile("repeat.log"));
    QTest::newRow("print log") << testsupport::readAll(CorpusFile("print.log.L9.lz5")) << print;
    QTest::newRow("more than eight-fold") << testsupport::readAll(CorpusFile("repeat.log.L4.lz5")) << repeat;
    QTest::newRow("empty download") << QByteArray() << QByteArray();
    QTest::newRow("broken block") << QByteArray::fromHex("1b6162630500286465666768") << QByteArray();
    // A valid block cut off after 1000 bytes. What could be expanded up to the cut must not be
    // kept, so the expected output is empty.
    QTest::newRow("cut block") << testsupport::readAll(CorpusFile("fault.log.L4.lz5")).left(1000)
                               << QByteArray();
}

void TestAuditForm::expandsDownloads()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, expanded);

    const QString source = m_root->filePath("in.lz5");
    const QString destination = m_root->filePath("out.log");
    testsupport::writeAll(source, block);
    // Old content in place shows what a failure does to it: when the block does not expand, the
    // destination ends up empty instead of keeping the old text.
    testsupport::writeAll(destination, "old content");
    // Success is expected exactly where there is output to compare, so an empty download counts as
    // a failure.
    QCOMPARE(AuditForm::DecompressLog(source, destination), !expanded.isEmpty());
    QVERIFY(testsupport::readAll(destination) == expanded);

    // A source that cannot be read leaves the destination alone; a link in
    // the destination's place is not followed.
    QVERIFY(!AuditForm::DecompressLog(m_root->filePath("missing.lz5"), destination));
    QVERIFY(testsupport::readAll(destination) == expanded);
    const QString target = m_root->filePath("target");
    testsupport::writeAll(target, "keep");
    QVERIFY(QFile::link(target, m_root->filePath("link.log")));
    // The source does not matter here. Even a block that expands is refused when a link stands at
    // the destination, and the link's target keeps its content.
    QVERIFY(!AuditForm::DecompressLog(source, m_root->filePath("link.log")));
    QCOMPARE(testsupport::readAll(target), QByteArray("keep"));
}

// The page is made of widgets, which need the QApplication that this macro creates.
QTEST_MAIN(TestAuditForm)
#include "TestAuditForm.moc"
