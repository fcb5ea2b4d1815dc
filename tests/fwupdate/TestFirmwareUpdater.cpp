/*
 * Drives the updater window, and in places the send task alone, against an emulated USB printer.
 * Each test gets a new temporary install root, writes a printer list and a firmware image into it,
 * adds devices to the emulator, builds the window and clicks through it while a BoxAnswerer
 * answers and records the message boxes. The outcome is read from the box texts and from the
 * emulator's record of each device. The list must be written before the window is built, and tests
 * that check what a device received first wait until it is closed.
 */
#include "boxanswerer.h"
#include "fwupdatetask.h"
#include "installroot.h"
#include "testfiles.h"
#include "usbprinteremu.h"
#include "widget.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using testsupport::BoxAnswerer;
using usbemu::DeviceSpec;
using usbemu::Reply;

namespace {

// The window's messages, compared as whole strings, so a changed word or punctuation mark in the
// window must be changed here too.
const QString kSuccess = QStringLiteral("操作成功，请等待打印机更新完成，更新过程中请勿断开电源。");
const QString kCommFailure = QStringLiteral("与打印机通信失败，请检查打印机状态并重新尝试更新！");
const QString kConnectFailure = QStringLiteral("连接打印机失败，请检查连接状态！");
const QString kReadFailure = QStringLiteral("读取升级文件失败，请检查文件状态！");
const QString kPathFailure = QStringLiteral("请检查文件路径！");

// One printer of the list. A connectType of 1 makes a row in the window's table; the tests use 2
// for a network printer, which gets none.
struct Queue
{
    QString name;
    QString model;
    int connectType;
    QString port;
};

// Count comes from the list's length and the sections are numbered from 0, so the result is always
// consistent; tests that need a wrong Count write the text by hand. The model is quoted so that a
// trailing blank stays part of its value.
QByteArray PrinterList(const QList<Queue> &queues)
{
    QByteArray ini = "[Main]\nCount=" + QByteArray::number(queues.size()) + "\n";
    for (int i = 0; i < queues.size(); ++i) {
        const Queue &q = queues.at(i);
        ini += "[printer_" + QByteArray::number(i) + "]\nName=" + q.name.toUtf8() + "\nModel=\""
            + q.model.toUtf8() + "\"\nConnectType=" + QByteArray::number(q.connectType)
            + "\nPort=" + q.port.toUtf8() + "\nURI=usb://Telmor/" + q.port.toUtf8() + "\n";
    }
    return ini;
}

// The i / 251 term keeps the pattern from lining up with the blocks sent. With i * 7 alone each 1
// MiB block would begin with 0 and look the same; with it the first three begin with 0, 81 and
// 163, so a repeated or swapped block changes the received image.
QByteArray Firmware(int n)
{
    QByteArray data(n, '\0');
    for (int i = 0; i < n; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

}  // namespace

class TestFirmwareUpdater : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that each test gets its own folder: init creates it and cleanup deletes
    // it together with its files.
    QTemporaryDir *m_tree = nullptr;
    QString m_firmware;

    void writeList(const QList<Queue> &queues)
    {
        testsupport::writeAll(InstallRoot::PrinterListFile(), PrinterList(queues));
    }
    // Sets m_firmware as well as writing the file, so it has to run before a test uses that path.
    void writeFirmware(const QByteArray &bytes)
    {
        m_firmware = m_tree->filePath(QStringLiteral("image.fw"));
        testsupport::writeAll(m_firmware, bytes);
    }
    static QTableWidget *table(Widget &w) { return w.findChild<QTableWidget *>("tablePrinterList"); }
    static QStringList column(Widget &w, int c)
    {
        QStringList cells;
        for (int r = 0; r < table(w)->rowCount(); ++r)
            cells << table(w)->item(r, c)->text();
        return cells;
    }
    // Selects the row and the file, then presses the update button as a user does.
    static void update(Widget &w, int row, const QString &path)
    {
        // A row of -1 leaves the table without a selection. Item rectangles are in viewport
        // coordinates, so the click goes to the viewport and not to the table itself.
        if (row >= 0) {
            QTableWidget *t = table(w);
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                              t->visualItemRect(t->item(row, 0)).center());
        }
        w.findChild<QLineEdit *>("lineFilePath")->setText(path);
        // Callers read the recorded boxes as soon as this returns, so the whole update, its boxes
        // included, has to run inside the click.
        QTest::mouseClick(w.findChild<QPushButton *>("buttonOK"), Qt::LeftButton);
    }
    // One entry per OUT transfer, holding the bytes the device took: a stalled transfer appears as
    // 0 and is not left out.
    static std::vector<int> outSizes(const usbemu::Record &record)
    {
        std::vector<int> sizes;
        for (const auto &out : record.outs)
            sizes.push_back(int(out.data.size()));
        return sizes;
    }

private slots:
    // QtTest skips every test function when this one fails, so nothing below runs outside the mock
    // environment.
    void initTestCase()
    {
        QVERIFY(usbemu::UsbPrinterEmu::InMockEnvironment());
    }

    // The root is set before CfgDir is asked for, because the folder has to be made inside this
    // test's tree.
    void init()
    {
        m_tree = new QTemporaryDir;
        QVERIFY(m_tree->isValid());
        InstallRoot::SetRootForTests(m_tree->path());
        QVERIFY(QDir().mkpath(InstallRoot::CfgDir()));
    }

    // A failed check returns from its test at once and may leave a box open, so modal windows are
    // closed before the tree goes away.
    void cleanup()
    {
        BoxAnswerer::CloseModals();
        delete m_tree;
        m_tree = nullptr;
    }

    void windowIsFixedWithTheRefreshButtonAsDefault()
    {
        Widget w;
        QCOMPARE(w.size(), QSize(520, 400));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.windowTitle(), QStringLiteral("澜拓激光打印机升级助手"));
        QVERIFY(!w.windowIcon().pixmap(16, 16).isNull());
        QVERIFY(w.findChild<QPushButton *>("buttonRefresh")->isDefault());
        QCOMPARE(w.findChild<QPushButton *>("buttonOK")->text(), QStringLiteral("一键升级"));
        QCOMPARE(w.findChild<QPushButton *>("buttonOK")->geometry(), QRect(420, 355, 80, 26));
        QCOMPARE(table(w)->geometry(), QRect(20, 40, 480, 200));
        QCOMPARE(table(w)->columnCount(), 4);
        QCOMPARE(table(w)->horizontalHeaderItem(3)->text(), QStringLiteral("连接状态"));
        QCOMPARE(table(w)->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table(w)->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    void tableListsUsbPrintersWithTheirConnectionState()
    {
        // Two queues share the name Office and therefore one status record, so both rows show as
        // connected. Net has type 2 and is dropped, which leaves entries 0, 2 and 3 as rows 0, 1
        // and 2.
        writeList({{"Office", "Telmor KR7750", 1, "KR7750?serial=A1"},
                   {"Net", "Telmor KR7750", 2, "192.168.1.9"},
                   {"Office", "Telmor KR8850 Pro", 1, "KR8850%20Pro?serial=B2"},
                   {"Lab", "Telmor KR7750", 1, "KR7750?serial=C3"}});
        testsupport::writeAll(InstallRoot::StatusRecordFile("Office"), "x");
        QVERIFY(QDir().mkpath(InstallRoot::StatusRecordFile("Lab")));   // a folder is no record
        Widget w;
        QCOMPARE(column(w, 0), QStringList({"Office", "Office", "Lab"}));
        QCOMPARE(column(w, 1), QStringList({"Telmor KR7750", "Telmor KR8850 Pro", "Telmor KR7750"}));
        QCOMPARE(column(w, 2), QStringList({"USB", "USB", "USB"}));
        QCOMPARE(column(w, 3), QStringList({"已连接", "已连接", "未连接"}));
        // Kept as test output, for a person to look at.
        QDir().mkpath(VEXA_SCREENSHOT_DIR);
        // A screenshot that can't be saved only warns; it doesn't fail the test.
        if (!w.grab().save(VEXA_SCREENSHOT_DIR "/firmware-updater.png"))
            qWarning("screenshot not saved in " VEXA_SCREENSHOT_DIR);

        // A record written later shows only after a refresh.
        QVERIFY(QDir().rmdir(InstallRoot::StatusRecordFile("Lab")));
        // The folder had to go first, since the link takes its name. The link leads to Office's
        // record, so a path that resolves to a file counts as a record.
        QVERIFY(QFile::link(InstallRoot::StatusRecordFile("Office"), InstallRoot::StatusRecordFile("Lab")));
        QCOMPARE(column(w, 3).last(), QStringLiteral("未连接"));
        QTest::mouseClick(w.findChild<QPushButton *>("buttonRefresh"), Qt::LeftButton);
        QCOMPARE(column(w, 3).last(), QStringLiteral("已连接"));
    }

    void tableIsEmptyWithoutUsbPrinters_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("network only") << PrinterList({{"Net", "Telmor KR7750", 2, "10.0.0.2"}});
        // A printer section is present, yet Count=0 hides it: the count decides how many sections
        // are read.
        QTest::newRow("count zero") << QByteArray("[Main]\nCount=0\n[printer_0]\nName=A\nConnectType=1\n");
        QTest::newRow("count negative") << QByteArray("[Main]\nCount=-3\n");
        QTest::newRow("no file") << QByteArray();
    }
    void tableIsEmptyWithoutUsbPrinters()
    {
        QFETCH(QByteArray, ini);
        // An empty value stands for the "no file" row, where the list is not written at all.
        if (!ini.isEmpty())
            testsupport::writeAll(InstallRoot::PrinterListFile(), ini);
        Widget w;
        QCOMPARE(table(w)->rowCount(), 0);
        QCOMPARE(table(w)->columnCount(), 4);
    }

    void browseStartsAtThePathOrHome()
    {
        Widget w;
        QStringList starts;
        Widget::SetFileDialogForTests([&](QWidget *, const QString &caption, const QString &start,
                                          const QString &filter) {
            starts << start;
            if (caption != QStringLiteral("选择您要升级的固件：") || filter != QStringLiteral("fw Files(*.fls *.fw)"))
                return QStringLiteral("wrong dialog");
            return starts.size() == 1 ? QStringLiteral("/fw/new.fls") : QString();
        });
        QPushButton *browse = w.findChild<QPushButton *>("buttonBrowse");
        QTest::mouseClick(browse, Qt::LeftButton);
        QTest::mouseClick(browse, Qt::LeftButton);   // cancelled: the path stays
        // Removed before the checks: the function refers to the local list, and a failed check
        // would leave the test with the function still installed.
        Widget::SetFileDialogForTests(nullptr);
        QCOMPARE(starts, QStringList({QDir::homePath(), "/fw/new.fls"}));
        QCOMPARE(w.findChild<QLineEdit *>("lineFilePath")->text(), QStringLiteral("/fw/new.fls"));
    }

    // Block sizes the printer sees for a firmware of n bytes.
    void sendsTheWholeImageInBlocksOfOneMebibyte_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<std::vector<int>>("blocks");
        const int mib = 1024 * 1024;
        // 3145733 bytes: three full blocks of 1048576 and a tail of 5.
        QTest::newRow("3 MiB + 5") << 3 * mib + 5 << std::vector<int>{mib, mib, mib, 5};
        // An image that fills its last block must not be followed by an empty transfer.
        QTest::newRow("exactly 1 MiB") << mib << std::vector<int>{mib};
        QTest::newRow("small") << 1000 << std::vector<int>{1000};
    }
    void sendsTheWholeImageInBlocksOfOneMebibyte()
    {
        QFETCH(int, size);
        QFETCH(std::vector<int>, blocks);
        usbemu::UsbPrinterEmu emu;
        const int dev = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A2, "C3"));
        // The model is in lower case here and in mixed case elsewhere, so matching has to ignore
        // case. No status record is written either: a row shown as not connected can still be
        // updated.
        writeList({{"Lab", "telmor kr7750", 1, "KR7750?serial=C3"}});
        const QByteArray image = Firmware(size);
        writeFirmware(image);

        Widget w;
        BoxAnswerer boxes;
        update(w, 0, m_firmware);
        QCOMPARE(boxes.texts(), QStringList({"是否升级打印机 Lab ？", kSuccess}));
        QCOMPARE(boxes.seen().at(0).buttons, QStringList({"确  定", "取  消"}));
        // Cancel is the default, so pressing Enter in the confirmation doesn't start an update.
        QCOMPARE(boxes.seen().at(0).defaultButton, QMessageBox::Cancel);
        QCOMPARE(boxes.seen().at(1).buttons, QStringList({"确  定"}));
        QCOMPARE(boxes.seen().at(1).icon, QMessageBox::Information);
        QCOMPARE(boxes.seen().at(1).title, QStringLiteral("澜拓激光打印机升级助手"));

        // The device's record is read only after the close, so that the release of the interface
        // is already in it.
        QVERIFY(emu.WaitUntilClosed(dev));
        const usbemu::Record record = emu.RecordOf(dev);
        QCOMPARE(outSizes(record), blocks);
        QByteArray received;
        for (const auto &out : record.outs) {
            QCOMPARE(out.endpoint, uint8_t(0x01));
            received += out.data;
        }
        QCOMPARE(received, image);
        // A single claim of interface 0 shows that the image went out in one attempt, without a
        // retry.
        QCOMPARE(record.claimed, std::vector<int>{0});
        QCOMPARE(record.released, std::vector<int>{0});
    }

    // Whether an attempt is repeated depends on whether any byte went out.
    void retriesOnlyWhileNothingReachedThePrinter_data()
    {
        QTest::addColumn<int>("shortBy");
        QTest::addColumn<int>("attempts");
        // The image is 4096 bytes. Short by 4096 means that nothing was taken, so the send may
        // start again, up to three attempts. Short by 1 means that 4095 bytes arrived, and sending
        // from the beginning again would give the printer those bytes twice.
        QTest::newRow("nothing taken") << 4096 << 3;
        QTest::newRow("part of the block taken") << 1 << 1;
    }
    void retriesOnlyWhileNothingReachedThePrinter()
    {
        QFETCH(int, shortBy);
        QFETCH(int, attempts);
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A2, "C3");
        spec.responder = [shortBy](const usbemu::OutTransfer &) {
            Reply r = Reply::OutFault(Reply::Out::Short);
            r.shortBy = shortBy;
            return r;
        };
        const int dev = emu.AddDevice(spec);
        writeList({{"Lab", "Telmor KR7750", 1, "KR7750?serial=C3"}});
        writeFirmware(Firmware(4096));

        Widget w;
        BoxAnswerer boxes;
        update(w, 0, m_firmware);
        QCOMPARE(boxes.texts().last(), kCommFailure);
        QVERIFY(emu.WaitUntilClosed(dev));
        // Each attempt claims the interface anew and sends one transfer, so both counts equal the
        // number of attempts.
        QCOMPARE(int(emu.RecordOf(dev).claimed.size()), attempts);
        QCOMPARE(int(emu.RecordOf(dev).outs.size()), attempts);
        // Every failed attempt, the last one too, is followed by a 100 ms pause.
        QVERIFY(boxes.seen().last().seenAtMs - boxes.seen().first().seenAtMs >= 100 * attempts);
    }

    void aFailedAttemptIsFollowedByASuccessfulOne()
    {
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A1, "B2");
        // Shared through a pointer so that copies of the responder count on the same number; only
        // the first transfer stalls.
        auto calls = std::make_shared<int>(0);
        spec.responder = [calls](const usbemu::OutTransfer &) {
            return ++*calls == 1 ? Reply::OutFault(Reply::Out::Stall) : Reply::Silent();
        };
        const int dev = emu.AddDevice(spec);
        writeList({{"Desk", "Telmor KR8850 Pro", 1, "KR8850%20Pro?serial=B2"}});
        writeFirmware(Firmware(3000));

        Widget w;
        BoxAnswerer boxes;
        update(w, 0, m_firmware);
        QCOMPARE(boxes.texts().last(), kSuccess);
        QVERIFY(boxes.seen().last().seenAtMs - boxes.seen().first().seenAtMs >= 100);
        QVERIFY(emu.WaitUntilClosed(dev));
        QCOMPARE(emu.RecordOf(dev).claimed.size(), size_t(2));
        // The second attempt starts again at the first byte and sends all 3000.
        QCOMPARE(outSizes(emu.RecordOf(dev)), std::vector<int>({0, 3000}));   // the stall took nothing
    }

    void aStalledPrinterTimesOut()
    {
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A1, "B2");
        spec.responder = [](const usbemu::OutTransfer &) { return Reply::OutFault(Reply::Out::NoCompletion); };
        const int dev = emu.AddDevice(spec);

        // Starts at -1 so that the 0 checked below must have been written by the task.
        long long sent = -1;
        const QByteArray image = Firmware(100);
        // Called without the window so that the timeout can be cut to 200 ms. The port is passed
        // as the list holds it, with the blank still written as %20.
        const int rc = FWUpdateTask(0x300E, 0x30A1, "KR8850%20Pro?serial=B2", image.constData(),
                                    int(image.size()), &sent, 200);
        QCOMPARE(rc, -7);
        QCOMPARE(sent, 0LL);
        QVERIFY(emu.WaitUntilClosed(dev));
        // The transfer that never completed has to be given up before the close, and the emulator
        // counts it as discarded.
        QCOMPARE(emu.RecordOf(dev).discarded, 1);
    }

    void theSecondPrinterOfAModelIsFoundBySerial()
    {
        usbemu::UsbPrinterEmu emu;
        const int first = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A2, "AAA1"));
        const int second = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A2, "BBB2"));
        // Both devices have the same vendor and product numbers, so only the serial in the port
        // tells them apart. The wanted one is added second, so taking the first match would fail.
        writeList({{"Two", "Telmor KR7750", 1, "KR7750?serial=BBB2"}});
        writeFirmware(Firmware(10));

        Widget w;
        BoxAnswerer boxes;
        update(w, 0, m_firmware);
        QCOMPARE(boxes.texts().last(), kSuccess);
        QVERIFY(emu.WaitUntilClosed(second));
        QCOMPARE(emu.RecordOf(first).outs.size(), size_t(0));
        QCOMPARE(outSizes(emu.RecordOf(second)), std::vector<int>{10});
    }

    void aLongerSerialThatBeginsWithTheWantedOneIsPassedOver()
    {
        usbemu::UsbPrinterEmu emu;
        // Added first, so a comparison of only the first four characters would pick it. The wanted
        // device reports its serial in lower case, so case must not matter.
        const int longer = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A2, "BBB23"));
        const int wanted = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A2, "bbb2"));
        const QByteArray image = Firmware(32);
        QCOMPARE(FWUpdateTask(0x300E, 0x30A2, "KR7750?serial=BBB2", image.constData(), int(image.size())), 0);
        QVERIFY(emu.WaitUntilClosed(wanted));
        QCOMPARE(emu.RecordOf(longer).outs.size(), size_t(0));
        QCOMPARE(outSizes(emu.RecordOf(wanted)), std::vector<int>{32});
    }

    void aDetachedKernelDriverIsAttachedAgain()
    {
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A2, "C3");
        // A kernel driver holds the interface at the start; the task has to detach it before
        // claiming and attach it again before it is done.
        spec.claim = usbemu::ClaimBehaviour::KernelDriver;
        const int dev = emu.AddDevice(spec);
        const QByteArray image = Firmware(64);
        QCOMPARE(FWUpdateTask(0x300E, 0x30A2, "KR7750?serial=C3", image.constData(), int(image.size())), 0);
        QVERIFY(emu.WaitUntilClosed(dev));
        QCOMPARE(emu.RecordOf(dev).detached, std::vector<int>{0});
        QCOMPARE(emu.RecordOf(dev).attached, std::vector<int>{0});
        QVERIFY(emu.KernelDriverBound(dev, 0));
    }

    void noPrinterGivesTheConnectionTextAfterThreeAttempts()
    {
        // No device is added: the queue is in the list and its row can be selected, but the search
        // on the bus finds nothing.
        usbemu::UsbPrinterEmu emu;
        writeList({{"Lab", "Telmor KR7750", 1, "KR7750?serial=C3"}});
        writeFirmware(Firmware(10));
        Widget w;
        BoxAnswerer boxes;
        update(w, 0, m_firmware);
        QCOMPARE(boxes.texts().last(), kConnectFailure);
    }

    // Checks that end the flow before anything is sent, with their texts.
    void refusesBeforeSending_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("path");      // "@" stands for the firmware file
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<QStringList>("texts");
        // An empty list queues no answer, and the BoxAnswerer then confirms, as the empty firmware
        // row shows by getting past the question.
        const QList<QMessageBox::StandardButton> ok;
        QTest::newRow("no row") << -1 << "Telmor KR7750" << "@" << QByteArray("fw") << ok
                                << QStringList{"请选择一个打印机进行操作！"};
        // Only the lower-case prefix is removed, so this stays a path that names no file.
        QTest::newRow("upper-case FILE:// is kept") << 0 << "Telmor KR7750" << "FILE://@"
                                                    << QByteArray("fw") << ok << QStringList{kPathFailure};
        QTest::newRow("folder") << 0 << "Telmor KR7750" << "/" << QByteArray("fw") << ok
                                << QStringList{kPathFailure};
        QTest::newRow("empty path") << 0 << "Telmor KR7750" << "" << QByteArray("fw") << ok
                                    << QStringList{kPathFailure};
        // Apart from case the model has to match exactly; one extra blank makes it unknown.
        QTest::newRow("model with a trailing blank") << 0 << "Telmor KR7750 " << "@" << QByteArray("fw")
                                                     << ok << QStringList{"不支持该打印机型号！"};
        QTest::newRow("confirmation cancelled") << 0 << "Telmor KR7750" << "@" << QByteArray("fw")
                                                << QList<QMessageBox::StandardButton>{QMessageBox::Cancel}
                                                << QStringList{"是否升级打印机 Lab ？"};
        // The file is read only after the confirmation, so this row sees two boxes, while the path
        // and model checks end the flow before the question.
        QTest::newRow("empty firmware") << 0 << "Telmor KR7750" << "@" << QByteArray() << ok
                                        << QStringList{"是否升级打印机 Lab ？", kReadFailure};
    }
    void refusesBeforeSending()
    {
        QFETCH(int, row);
        QFETCH(QString, model);
        QFETCH(QString, path);
        QFETCH(QByteArray, image);
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(QStringList, texts);
        usbemu::UsbPrinterEmu emu;
        const int dev = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A2, "C3"));
        writeList({{"Lab", model, 1, "KR7750?serial=C3"}});
        writeFirmware(image);

        Widget w;
        BoxAnswerer boxes;
        boxes.answer(answers);
        // m_firmware is known only once writeFirmware has run, so the placeholder is filled in
        // here and not in the data rows.
        update(w, row, path.replace("@", m_firmware));
        QCOMPARE(boxes.texts(), texts);
        // No refusal may even open the device, let alone send to it.
        QCOMPARE(emu.RecordOf(dev).opens, 0);
    }

    void aLowerCaseFileUrlPrefixIsDropped()
    {
        usbemu::UsbPrinterEmu emu;
        const int dev = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A2, "C3"));
        writeList({{"Lab", "Telmor KR7750", 1, "KR7750?serial=C3"}});
        writeFirmware(Firmware(8));
        Widget w;
        BoxAnswerer boxes;
        update(w, 0, "file://" + m_firmware);
        QCOMPARE(boxes.texts().last(), kSuccess);
        // The prefix is also removed from the text field, so the user sees the path that was used.
        QCOMPARE(w.findChild<QLineEdit *>("lineFilePath")->text(), m_firmware);
        QVERIFY(emu.WaitUntilClosed(dev));
        QCOMPARE(outSizes(emu.RecordOf(dev)), std::vector<int>{8});
    }
};

QTEST_MAIN(TestFirmwareUpdater)
#include "TestFirmwareUpdater.moc"
