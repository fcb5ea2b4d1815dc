/*
 * Runs the cleaning page and the alignment page as a user would and checks the frames they send,
 * the message boxes they raise and the widgets they show. A typical test sets up an emulated USB
 * printer or a UDP responder, writes a printer list under a temporary root, opens a page on it and
 * clicks its buttons while a box answerer replies to the dialogs. Afterwards it compares the
 * recorded box texts and the bytes the printer received with fixed expectations. The temporary
 * root is shared by the whole run, so it has to be in place before a page is opened.
 */
#include "alignmentform.h"
#include "cleanform.h"
#include "installroot.h"
#include "toolboxtest.h"
#include "udpresponder.h"
#include "usbprinteremu.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace toolboxtest;
using usbemu::DeviceSpec;
using usbemu::OutTransfer;
using usbemu::Reply;

namespace {

// In each of these frames the third byte equals the number of bytes that follow it: 7 in a 10-byte
// frame, 8 in the 11-byte repeat. A frame that gains or loses bytes needs that byte changed too.
const QByteArray kClean = QByteArray::fromHex("a5000750e02e02010101");
const QByteArray kCleanAgain = QByteArray::fromHex("a5000850e02e0201011202");
const QByteArray kSheet = QByteArray::fromHex("a5000750e02e02010143");
// Box texts are compared as whole strings, so a change of wording or punctuation in the forms has
// to be repeated here.
const QString kCleanQuestion = QStringLiteral("清洁前请确认打印机电源已打开并与计算机已连接，在纸盒放入A4或Letter尺寸的普通纸");
const QString kCleanSent = QStringLiteral("清洁任务已发送，请查看打印机，在清洁完成前，请勿执行其他动作。");
const QString kAlignQuestion = QStringLiteral("校准前请确认打印机电源已打开并与计算机已连接，在纸盒放入A4或Letter尺寸的普通纸");
const QString kAlignSent = QStringLiteral("校准任务已发送，请查看打印机，在校准完成前，请勿执行其他动作。");
const QString kConnectFailed = QStringLiteral("连接打印机失败，请检查连接状态！");
const QString kCommFailed = QStringLiteral("与打印机通信失败，请检查打印机状态并重新尝试！");

// Strips the emulator's record of one device down to the raw payloads, in recorded order, so that
// a test can compare them with a plain list of frames.
QList<QByteArray> Outs(const usbemu::UsbPrinterEmu &emu, int dev)
{
    QList<QByteArray> outs;
    for (const OutTransfer &out : emu.RecordOf(dev).outs)
        outs << out.data;
    return outs;
}

// The USB faults a printer can show; "none" answers every request.
enum Fault { kNone, kNoReply, kOutStall, kClaimBusy, kOtherSerial };

// Builds the emulated device for one fault. Two faults live in the device itself (serial number,
// claim behaviour) and two in the responder, which runs for each transfer the device receives.
DeviceSpec Printer(Fault fault)
{
    // The list entry used by the tests names serial SN1, so a device calling itself OTHER is
    // present on the bus but does not match the selected printer.
    DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A1, fault == kOtherSerial ? "OTHER" : "SN1");
    if (fault == kClaimBusy)
        spec.claim = usbemu::ClaimBehaviour::BusyNoDriver;
    // The fault is captured by value because the responder is called long after this function has
    // returned.
    spec.responder = [fault](const OutTransfer &) {
        Reply r = Reply::With(QByteArray::fromHex("a5000350e02e"));
        // The request is accepted here and only the read of the answer stalls. In the next case
        // the write itself stalls, and the pages must tell the two apart: the first counts as
        // sent, the second as a communication failure.
        if (fault == kNoReply) {
            r = Reply();
            r.stallIn = true;
        } else if (fault == kOutStall) {
            r = Reply::OutFault(Reply::Out::Stall);
        }
        return r;
    };
    return spec;
}

// Built during static initialisation, before main creates the application object. Its serial must
// stay equal to the default one in Printer(), or the tests that expect success would not find the
// device.
const PrinterEntry kUsbPrinter = UsbPrinter("KR8850-Pro-USB", "KR8850%20Pro", "SN1");

}  // namespace

// Qt Test runs the private slots in declaration order, and calls a slot with the _data suffix
// first to supply the rows for the slot of the same name. The private helpers above them are not
// slots, so they are not run as tests.
class TestCleanAlignment : public QObject
{
    Q_OBJECT
private:
    // Lives as long as the test object and deletes its directory on destruction, which comes after
    // cleanupTestCase has pointed the root elsewhere.
    QTemporaryDir m_root;

    // Writes the list before InitForm, so the page starts its visit with these printers. A failing
    // QVERIFY returns from this helper only: the calling test is marked as failed but still runs
    // on.
    template <typename Page>
    void Open(Page &page, const QList<PrinterEntry> &printers)
    {
        QVERIFY(WritePrinterList(m_root.path(), printers));
        page.InitForm();
    }
    static QPushButton *Button(QWidget *page, const char *name) { return page->findChild<QPushButton *>(name); }
    // Finds the button by its caption instead of an object name, and returns null if no button
    // carries that text.
    static QPushButton *Back(QWidget *page)
    {
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("返回"))
                return b;
        return nullptr;
    }
    static QComboBox *Printers(QWidget *page) { return page->findChild<QComboBox *>(); }
    // True when the page is waiting for the seven numbers: rows, hint and finish button shown,
    // intro and print button hidden. The printer box must be disabled as well, so the selection
    // cannot change between the sheet and the finish request.
    static bool ValuePhase(AlignmentForm &page)
    {
        bool rows = true;
        for (int k = 1; k <= 7; ++k) {
            // isHidden() reports the widget's own state. isVisible() would be false for all of
            // these children while the page has not been shown, and several tests never show it.
            rows = rows && !page.findChild<QLabel *>(QString("labelNumber%1").arg(k))->isHidden() &&
                   !page.findChild<QLabel *>(QString("labelPicture%1").arg(k))->isHidden() &&
                   !page.findChild<QSpinBox *>(QString("spinValue%1").arg(k))->isHidden();
        }
        const bool value = rows && !page.findChild<QLabel *>("labelHint")->isHidden() &&
                           !Button(&page, "buttonFinish")->isHidden() &&
                           page.findChild<QLabel *>("labelIntro")->isHidden() &&
                           Button(&page, "buttonPrint")->isHidden() && !Printers(&page)->isEnabled();
        return value;
    }
    // The counterpart of ValuePhase for the starting state. Both can be false for a half-switched
    // page, so tests assert the phase they expect and not the absence of the other.
    static bool PrintPhase(AlignmentForm &page)
    {
        bool rows = true;
        for (int k = 1; k <= 7; ++k)
            rows = rows && page.findChild<QSpinBox *>(QString("spinValue%1").arg(k))->isHidden() &&
                   page.findChild<QLabel *>(QString("labelNumber%1").arg(k))->isHidden();
        return rows && page.findChild<QLabel *>("labelHint")->isHidden() &&
               Button(&page, "buttonFinish")->isHidden() && !page.findChild<QLabel *>("labelIntro")->isHidden() &&
               !Button(&page, "buttonPrint")->isHidden() && Printers(&page)->isEnabled();
    }
    // Needs at least seven values, since at() asserts on a bad index. The spin boxes clamp to
    // -6..6, so a number outside that range would be changed silently.
    static void SetValues(AlignmentForm &page, const QList<int> &values)
    {
        for (int k = 1; k <= 7; ++k)
            page.findChild<QSpinBox *>(QString("spinValue%1").arg(k))->setValue(values.at(k - 1));
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // without the temporary root or outside the mock USB environment.
        QVERIFY(UseTemporaryRoot(m_root));
        QVERIFY(usbemu::UsbPrinterEmu::InMockEnvironment());
    }
    void cleanupTestCase() { InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot); }

    void fixedFrames()
    {
        unsigned char frame[1024] = {};
        // The request function fills the buffer and returns the length while the arguments are
        // evaluated, so Bytes already sees the finished frame. Only that many bytes are compared,
        // which is why one buffer can serve all three calls.
        QCOMPARE(Bytes(frame, CleanForm::CleanRequest(false, frame)), kClean);
        QCOMPARE(Bytes(frame, CleanForm::CleanRequest(true, frame)), kCleanAgain);
        QCOMPARE(Bytes(frame, AlignmentForm::SheetRequest(frame)), kSheet);
    }

    void finishFrame_data()
    {
        // The tail is seven 4-byte big-endian signed numbers, 28 bytes in all. Rows 1 to 6 carry
        // the value times 8 and row 7 the value times 512: -6 gives -48 (ffffffd0) in row 1 but
        // -3072 (fffff400) in row 7.
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("all zero") << QList<int>(7, 0) << QByteArray(28, '\0');
        // The + binds tighter than <<, so the tail is joined into one array before it is added to
        // the row. The 24 zero bytes stand for the other six values.
        QTest::newRow("row 1 at -6") << QList<int>{-6, 0, 0, 0, 0, 0, 0}
                                     << QByteArray::fromHex("ffffffd0") + QByteArray(24, '\0');
        QTest::newRow("row 7 at -6") << QList<int>{0, 0, 0, 0, 0, 0, -6}
                                     << QByteArray(24, '\0') + QByteArray::fromHex("fffff400");
        QTest::newRow("row 7 at 6") << QList<int>{0, 0, 0, 0, 0, 0, 6}
                                    << QByteArray(24, '\0') + QByteArray::fromHex("00000c00");
        // Gives neighbouring rows different values and signs, so swapped rows or a wrong sign
        // extension would show. The last 1 becomes 512 (00000200), while the first 1 becomes 8.
        QTest::newRow("mixed") << QList<int>{1, -1, 2, 3, -4, 6, 1}
                               << QByteArray::fromHex("00000008" "fffffff8" "00000010" "00000018" "ffffffe0"
                                                      "00000030" "00000200");
    }

    void finishFrame()
    {
        QFETCH(QList<int>, values);
        QFETCH(QByteArray, tail);
        int v[7];
        for (int i = 0; i < 7; ++i)
            v[i] = values.at(i);
        unsigned char frame[1024] = {};
        const QByteArray f = Bytes(frame, AlignmentForm::FinishRequest(v, frame));
        // 11 fixed bytes plus 7 * 4 value bytes make 39. The third byte, hex 24, is 36, again the
        // count of bytes after it.
        QCOMPARE(f.size(), 39);
        QCOMPARE(f.left(11), QByteArray::fromHex("a5002450e02e110000000d"));
        QCOMPARE(f.mid(11), tail);
    }

    void cleaningLayout()
    {
        CleanForm page;
        QCOMPARE(page.objectName(), QStringLiteral("CleanForm"));
        // Relies on the title being the first label that findChildren returns, so a label created
        // ahead of it would break this check.
        QCOMPARE(page.findChildren<QLabel *>().first()->text(), QStringLiteral("清洁模式"));
        auto *picture = page.findChild<QLabel *>("labelPicture");
        // The parts stack without gaps across a width of 400: the picture ends at 70 + 201 = 271,
        // where the text starts, and the text ends at 271 + 54 = 325, where the button starts.
        QCOMPARE(picture->geometry(), QRect(65, 70, 270, 201));
        QVERIFY(!picture->pixmap().isNull());
        auto *text = page.findChild<QLabel *>("labelText");
        QCOMPARE(text->geometry(), QRect(0, 271, 400, 54));
        QVERIFY(text->text().startsWith(QStringLiteral("点击“清洗”按钮，发送清洗任务。\r\n")));
        QVERIFY(text->text().endsWith(QStringLiteral("直至检测图案与此图页面相似。")));
        QCOMPARE(Button(&page, "buttonClean")->geometry(), QRect(160, 325, 80, 26));
        QCOMPARE(Button(&page, "buttonClean")->text(), QStringLiteral("清洗"));
        page.show();
        QVERIFY(SaveScreenshot(&page, "toolbox-clean"));
    }

    void alignmentLayout()
    {
        AlignmentForm page;
        QCOMPARE(page.objectName(), QStringLiteral("AlignmentForm"));
        QCOMPARE(page.findChildren<QLabel *>().first()->text(), QStringLiteral("校准"));
        QCOMPARE(page.findChild<QLabel *>("labelIntro")->geometry(), QRect(0, 75, 400, 52));
        QCOMPARE(page.findChild<QLabel *>("labelHint")->geometry(), QRect(0, 75, 400, 26));
        QCOMPARE(page.findChild<QLabel *>("labelHint")->text(),
                 QStringLiteral("对照打印校准页面，选择校准样本中最符合图示图形的号码"));
        for (int k = 1; k <= 7; ++k) {
            // Rows are 35 apart, so row 1 sits at 110 and row 7 at 320. The pictures start 2
            // higher and are 22 tall against 18, which keeps them centred on the number and the
            // spin box.
            const int y = 110 + 35 * (k - 1);
            auto *number = page.findChild<QLabel *>(QString("labelNumber%1").arg(k));
            QCOMPARE(number->text(), QString("#%1").arg(k));
            QCOMPARE(number->geometry(), QRect(111, y, 16, 18));
            QCOMPARE(page.findChild<QLabel *>(QString("labelPicture%1").arg(k))->geometry(), QRect(143, y - 2, 64, 22));
            auto *box = page.findChild<QSpinBox *>(QString("spinValue%1").arg(k));
            QCOMPARE(box->geometry(), QRect(239, y, 50, 18));
            QCOMPARE(box->minimum(), -6);
            QCOMPARE(box->maximum(), 6);
            QCOMPARE(box->singleStep(), 1);
        }
        QCOMPARE(Back(&page)->geometry(), QRect(80, 360, 80, 26));
        QCOMPARE(Button(&page, "buttonPrint")->geometry(), QRect(240, 360, 80, 26));
        QCOMPARE(Button(&page, "buttonPrint")->text(), QStringLiteral("打印校准页"));
        // Same rectangle as the print button. The two overlap completely, so exactly one of them
        // may be shown at a time, which the phase checks enforce.
        QCOMPARE(Button(&page, "buttonFinish")->geometry(), QRect(240, 360, 80, 26));
        QCOMPARE(Button(&page, "buttonFinish")->text(), QStringLiteral("完成校准"));
        // No InitForm has run here, so the constructor alone has to leave the page in its print
        // phase.
        QVERIFY(PrintPhase(page));
        page.show();
        QVERIFY(SaveScreenshot(&page, "toolbox-alignment-print"));
    }

    void cleanAgainUntilThePrinterChanges()
    {
        usbemu::UsbPrinterEmu emu;
        const int dev = emu.AddDevice(Printer(kNone));
        CleanForm page;
        // Both entries carry serial SN1 and so reach the same emulated device, which lets a single
        // record show the frames sent before and after the printer is changed.
        Open(page, {kUsbPrinter, UsbPrinter("Second", "KR8850%20Pro", "SN1")});
        QPushButton *clean = Button(&page, "buttonClean");

        // Has to exist before the first click: the click is handled synchronously, so the whole
        // exchange of boxes is over by the time mouseClick returns.
        BoxAnswerer boxes;
        QTest::mouseClick(clean, Qt::LeftButton);
        QCOMPARE(boxes.texts(), (QStringList{kCleanQuestion, kCleanSent}));
        QCOMPARE(boxes.seen().at(0).buttons, (QStringList{"确  定", "取  消"}));
        QCOMPARE(clean->text(), QStringLiteral("重新清洗"));
        QTest::mouseClick(clean, Qt::LeftButton);
        Printers(&page)->setCurrentIndex(1);
        QCOMPARE(clean->text(), QStringLiteral("清洗"));
        QTest::mouseClick(clean, Qt::LeftButton);
        QTest::mouseClick(clean, Qt::LeftButton);
        page.InitForm();   // a new visit
        QCOMPARE(clean->text(), QStringLiteral("清洗"));
        QTest::mouseClick(clean, Qt::LeftButton);
        // Each change of printer and each new visit falls back to the first-time frame, and a
        // further click in between sends the repeat frame. Five clicks with a question and a
        // result box each give the 10 boxes counted below.
        QCOMPARE(Outs(emu, dev), (QList<QByteArray>{kClean, kCleanAgain, kClean, kCleanAgain, kClean}));
        QCOMPARE(boxes.seen().size(), 10);
    }

    void cancellingSendsNothing()
    {
        usbemu::UsbPrinterEmu emu;
        const int dev = emu.AddDevice(Printer(kNone));
        CleanForm clean;
        AlignmentForm align;
        Open(clean, {kUsbPrinter});
        Open(align, {kUsbPrinter});
        BoxAnswerer boxes;
        // One answer for each click below. The captions contain two spaces and must match the
        // button texts exactly.
        boxes.answer(QStringList{"取  消", "取  消"});
        QTest::mouseClick(Button(&clean, "buttonClean"), Qt::LeftButton);
        QTest::mouseClick(Button(&align, "buttonPrint"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), (QStringList{kCleanQuestion, kAlignQuestion}));
        QVERIFY(Outs(emu, dev).isEmpty());
        QCOMPARE(Button(&clean, "buttonClean")->text(), QStringLiteral("清洗"));
        QVERIFY(PrintPhase(align));
    }

    void usbResults_data()
    {
        // The fault travels through the table as an int and is cast back to the enum in
        // usbResults.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("failure");   // empty: sent
        QTest::newRow("answered") << int(kNone) << QString();
        QTest::newRow("taken without a reply counts as sent") << int(kNoReply) << QString();
        QTest::newRow("request not taken") << int(kOutStall) << kCommFailed;
        QTest::newRow("interface busy") << int(kClaimBusy) << kConnectFailed;
        QTest::newRow("no such printer") << int(kOtherSerial) << kConnectFailed;
    }

    void usbResults()
    {
        QFETCH(int, fault);
        QFETCH(QString, failure);
        usbemu::UsbPrinterEmu emu;
        emu.AddDevice(Printer(Fault(fault)));
        CleanForm clean;
        AlignmentForm align;
        Open(clean, {kUsbPrinter});
        Open(align, {kUsbPrinter});

        BoxAnswerer boxes;
        QTest::mouseClick(Button(&clean, "buttonClean"), Qt::LeftButton);
        QTest::mouseClick(Button(&align, "buttonPrint"), Qt::LeftButton);
        if (failure.isEmpty()) {
            QCOMPARE(boxes.texts(), (QStringList{kCleanQuestion, kCleanSent, kAlignQuestion, kAlignSent}));
            // The caption changes only after a request that counts as sent, so a failed first
            // cleaning is followed by another first-time frame and not by the repeat one.
            QCOMPARE(Button(&clean, "buttonClean")->text(), QStringLiteral("重新清洗"));
            QVERIFY(ValuePhase(align));
        } else {
            QCOMPARE(boxes.texts(), (QStringList{kCleanQuestion, failure, kAlignQuestion, failure}));
            QCOMPARE(Button(&clean, "buttonClean")->text(), QStringLiteral("清洗"));
            QVERIFY(PrintPhase(align));
        }
    }

    void selectionAndModelChecks()
    {
        usbemu::UsbPrinterEmu emu;
        const int dev = emu.AddDevice(Printer(kNone));
        CleanForm clean;
        AlignmentForm align;
        Open(clean, {});
        Open(align, {});
        BoxAnswerer boxes;
        QTest::mouseClick(Button(&clean, "buttonClean"), Qt::LeftButton);
        QTest::mouseClick(Button(&align, "buttonPrint"), Qt::LeftButton);
        // With an empty list the selection check comes before the question, so each page raises a
        // single box.
        QCOMPARE(boxes.texts(), (QStringList{"请选择一个打印机进行操作！", "请选择一个打印机进行操作！"}));

        // A USB printer of no known model: asked first, then refused.
        Open(clean, {UsbPrinter("Other", "KR6650", "SN1")});
        Open(align, {UsbPrinter("Other", "KR6650", "SN1")});
        boxes.clear();
        QTest::mouseClick(Button(&clean, "buttonClean"), Qt::LeftButton);
        QTest::mouseClick(Button(&align, "buttonPrint"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), (QStringList{kCleanQuestion, "不支持该打印机型号！", kAlignQuestion, "不支持该打印机型号！"}));
        // The emulated device does have the serial of this entry, so the empty record shows that
        // the model check stopped the request and not a failed search for the printer.
        QVERIFY(Outs(emu, dev).isEmpty());
        QCOMPARE(Button(&clean, "buttonClean")->text(), QStringLiteral("清洗"));
        QVERIFY(PrintPhase(align));
    }

    void networkPrintersOverUdp_data()
    {
        // Type 0 has to take the same UDP path as type 2. A silent printer is no failure here,
        // matching the USB case where the request is taken but no reply can be read.
        QTest::addColumn<int>("connectType");
        QTest::addColumn<bool>("answers");
        QTest::newRow("network, answered") << 2 << true;
        QTest::newRow("no connection type, answered") << 0 << true;
        QTest::newRow("network, silent counts as sent") << 2 << false;
    }

    void networkPrintersOverUdp()
    {
        QFETCH(int, connectType);
        QFETCH(bool, answers);
        UdpResponder printer(UdpResponder::UniqueLoopbackAddress(), [answers](const QByteArray &) {
            return answers ? UdpResponse::Reply("ok") : UdpResponse::Silent();
        });
        QVERIFY(printer.IsListening());
        PrinterEntry entry = NetPrinter("KR8850-Pro-NET", printer.Address());
        entry.connectType = connectType;
        CleanForm clean;
        Open(clean, {entry});
        BoxAnswerer boxes;
        QTest::mouseClick(Button(&clean, "buttonClean"), Qt::LeftButton);
        QTest::mouseClick(Button(&clean, "buttonClean"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), (QStringList{kCleanQuestion, kCleanSent, kCleanQuestion, kCleanSent}));
        // The second frame is the repeat one even in the silent row, so an unanswered request
        // still moves the page on to its next state.
        QCOMPARE(printer.Requests(), (QList<QByteArray>{kClean, kCleanAgain}));
    }

    void networkPrinterWithoutAnAddress()
    {
        CleanForm clean;
        AlignmentForm align;
        // The first address has an octet above 255 and the second is a host name. Both are refused
        // with the connection message, and only after the user has confirmed the question.
        Open(clean, {NetPrinter("Broken", "300.1.1.1")});
        Open(align, {NetPrinter("Broken", "printer.local")});
        BoxAnswerer boxes;
        QTest::mouseClick(Button(&clean, "buttonClean"), Qt::LeftButton);
        QTest::mouseClick(Button(&align, "buttonPrint"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), (QStringList{kCleanQuestion, kConnectFailed, kAlignQuestion, kConnectFailed}));
        QVERIFY(PrintPhase(align));
    }

    void alignmentRoundOverUdp()
    {
        UdpResponder printer(UdpResponder::UniqueLoopbackAddress(),
                             [](const QByteArray &) { return UdpResponse::Reply("ok"); });
        QVERIFY(printer.IsListening());
        AlignmentForm page;
        Open(page, {NetPrinter("KR7750-NET", printer.Address(), "KR7750")});
        BoxAnswerer boxes;
        QTest::mouseClick(Button(&page, "buttonPrint"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), (QStringList{kAlignQuestion, kAlignSent}));
        QVERIFY(ValuePhase(page));
        for (int k = 1; k <= 7; ++k)
            QCOMPARE(page.findChild<QSpinBox *>(QString("spinValue%1").arg(k))->value(), 0);
        // Uses both ends of the range and puts a non-zero value in row 7, so the frame checked
        // below covers both scale factors.
        SetValues(page, {-6, 0, 1, 0, 0, 0, 6});
        page.show();
        QVERIFY(SaveScreenshot(&page, "toolbox-alignment-values"));

        QTest::mouseClick(Button(&page, "buttonFinish"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), (QStringList{kAlignQuestion, kAlignSent, "已完成校准。"}));
        QVERIFY(PrintPhase(page));
        QCOMPARE(page.findChild<QSpinBox *>("spinValue1")->value(), -6);   // the boxes keep their numbers
        const QList<QByteArray> requests = printer.Requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0), kSheet);
        // Skips the 11 fixed bytes. -6 * 8 = -48 gives ffffffd0, 1 * 8 gives 00000008, and 6 * 512
        // = 3072 gives 00000c00.
        QCOMPARE(requests.at(1).mid(11), QByteArray::fromHex("ffffffd0" "00000000" "00000008" "00000000"
                                                             "00000000" "00000000" "00000c00"));

        // Opening the page again starts over, and the values start at 0.
        QTest::mouseClick(Button(&page, "buttonPrint"), Qt::LeftButton);
        QVERIFY(ValuePhase(page));
        // This box still held -6 after the finish, so the zero comes from the successful print and
        // not from the end of the previous round.
        QCOMPARE(page.findChild<QSpinBox *>("spinValue1")->value(), 0);
        // Called in the middle of the value phase: a new visit drops the unfinished round without
        // sending a finish request.
        page.InitForm();
        QVERIFY(PrintPhase(page));
    }

    void failedFinishStaysForAnotherTry()
    {
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = Printer(kNone);
        bool failFinish = true;
        // Captured by reference so that clearing the flag later changes the behaviour of a device
        // that has already been added.
        spec.responder = [&failFinish](const OutTransfer &out) {
            // Only the finish frame is 39 bytes long. The 10-byte sheet request passes, which lets
            // the page reach its value phase before the failure.
            if (out.data.size() == 39 && failFinish)
                return Reply::OutFault(Reply::Out::Stall);
            return Reply::With(QByteArray::fromHex("a5000350e02e"));
        };
        const int dev = emu.AddDevice(spec);
        AlignmentForm page;
        Open(page, {kUsbPrinter});
        BoxAnswerer boxes;
        QTest::mouseClick(Button(&page, "buttonPrint"), Qt::LeftButton);
        SetValues(page, {1, 1, 1, 1, 1, 1, 1});
        QTest::mouseClick(Button(&page, "buttonFinish"), Qt::LeftButton);
        QCOMPARE(boxes.texts().last(), kCommFailed);
        QVERIFY(ValuePhase(page));
        // The entered numbers must survive the failure, because the second click sends them again
        // without the user typing them in.
        QCOMPARE(page.findChild<QSpinBox *>("spinValue7")->value(), 1);

        failFinish = false;
        QTest::mouseClick(Button(&page, "buttonFinish"), Qt::LeftButton);
        QCOMPARE(boxes.texts().last(), QStringLiteral("已完成校准。"));
        QVERIFY(PrintPhase(page));
        // Only the first and last transfers are checked, so the result does not depend on whether
        // the stalled attempt was recorded.
        const QList<QByteArray> outs = Outs(emu, dev);
        QCOMPARE(outs.first(), kSheet);
        // Offset 35 is 11 fixed bytes plus six 4-byte values, which leaves row 7: 1 * 512 =
        // 00000200.
        QCOMPARE(outs.last().mid(35), QByteArray::fromHex("00000200"));
    }
};

// Supplies main with the application object the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestCleanAlignment)
#include "TestCleanAlignment.moc"
