/*
 * Tests the NetSecurityForm page by clicking its read and set buttons against an emulated USB
 * printer and comparing the frames sent, the message box texts and the combo box index. A test
 * sets up an emulated device, writes a printer list with Open, clicks, and then looks at the boxes
 * and the device's recorded OUT transfers. Frame building, reply checking and data parsing are
 * also called directly, without a device. The tests share one temporary install root, while the
 * page is rebuilt for each run, so no widget state passes from one data row to the next.
 */
#include "installroot.h"
#include "netsecurityform.h"
#include "toolboxtest.h"
#include "usbprinteremu.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <zlib.h>

using namespace toolboxtest;
using usbemu::DeviceSpec;
using usbemu::OutTransfer;
using usbemu::Reply;

namespace {

// The two commands differ only in their last byte. They sit at offsets 21 to 24 of a request,
// where the tests look for them with mid(21, 4).
const QByteArray kRead = QByteArray::fromHex("05000b01");
const QByteArray kSet = QByteArray::fromHex("05000b02");

// The CRC the frame carries, as four big-endian bytes.
QByteArray FrameCrc(const QByteArray &frame)
{
    // The sum starts at offset 8, so it leaves out the four magic bytes and the four bytes of the
    // CRC itself. The frame must be at least 8 bytes long, as a shorter one would turn the length
    // into a huge unsigned number; callers compare the size with 29 first.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(frame.constData() + 8), uInt(frame.size() - 8));
    QByteArray b(4, '\0');
    // The highest byte goes first: for a CRC of 0x12345678 the shifts 24, 16, 8 and 0 give 12 34
    // 56 78.
    for (int i = 0; i < 4; ++i)
        b[i] = char((crc >> (24 - 8 * i)) & 0xff);
    return b;
}

}  // namespace

class TestNetSecurityForm : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;
    std::unique_ptr<NetSecurityForm> m_page;

    QComboBox *Switch() const { return m_page->findChild<QComboBox *>("comboBoxSwitch"); }
    QPushButton *Button(const char *name) const { return m_page->findChild<QPushButton *>(name); }
    // Writes the list before InitForm, so the page starts from the printers of this test. A failed
    // QVERIFY leaves only this helper: the calling test is marked as failed but runs on.
    void Open(const QList<PrinterEntry> &printers)
    {
        QVERIFY(WritePrinterList(m_root.path(), printers));
        m_page->InitForm();
    }
    // The serial SN1 is what ties this entry to the emulated device; tests that want a failed
    // connection give the device the serial OTHER instead.
    static QList<PrinterEntry> FamilyPrinter()
    {
        return {UsbPrinter("KR7750-USB", "KR7750", "SN1", "KR7750")};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(UseTemporaryRoot(m_root));
        // Qt Test runs no test function after a failure here, so nothing is clicked outside the
        // mock environment.
        QVERIFY(usbemu::UsbPrinterEmu::InMockEnvironment());
    }
    void cleanupTestCase() { InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot); }
    void init() { m_page = std::make_unique<NetSecurityForm>(); }
    void cleanup() { m_page.reset(); }

    void layout()
    {
        QCOMPARE(m_page->objectName(), QStringLiteral("NetSecurityForm"));
        QCOMPARE(m_page->findChildren<QLabel *>().first()->text(), QStringLiteral("网络安全防护"));
        auto *label = m_page->findChild<QLabel *>("labelSwitch");
        QCOMPARE(label->text(), QStringLiteral("网络安全防护"));
        QCOMPARE(label->geometry(), QRect(35, 80, 115, 18));
        QCOMPARE(Switch()->geometry(), QRect(150, 80, 120, 20));
        // The item index doubles as the state value: 0 is off and 1 is on, and setMessages expects
        // the chosen index as the last byte of the request.
        QCOMPARE(Switch()->count(), 2);
        QCOMPARE(Switch()->itemText(0), QStringLiteral("关闭"));
        QCOMPARE(Switch()->itemText(1), QStringLiteral("开启"));
        QCOMPARE(Switch()->currentIndex(), 0);
        QCOMPARE(Button("buttonGet")->geometry(), QRect(80, 110, 80, 26));
        QCOMPARE(Button("buttonGet")->text(), QStringLiteral("读取"));
        QCOMPARE(Button("buttonSet")->geometry(), QRect(240, 110, 80, 26));
        QCOMPARE(Button("buttonSet")->text(), QStringLiteral("设置"));
    }

    void setFrames_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<char>("byte");
        QTest::newRow("on") << 1 << char(1);
        QTest::newRow("off") << 0 << char(0);
    }

    void setFrames()
    {
        QFETCH(int, state);
        QFETCH(char, byte);
        unsigned char frame[1024] = {};
        int n = 0;
        stNetSec wanted;
        wanted.state = state;
        QVERIFY(NetSecurityForm::GenCmd_SetNetSec(wanted, frame, &n));
        const QByteArray f = Bytes(frame, n);
        QCOMPARE(n, 29);
        QCOMPARE(f.left(4), QByteArray("KPMV"));
        QCOMPARE(f.mid(4, 4), FrameCrc(f));
        // Nine fixed bytes from offset 12 put the command at 21, and three more after it put the
        // state byte at 28, the last of 29. Bytes 8 to 11 are compared with no fixed value here;
        // they count only through the CRC.
        QCOMPARE(f.mid(12, 16), QByteArray::fromHex("00000000000b50a101") + kSet + QByteArray::fromHex("560001"));
        QCOMPARE(f.at(28), byte);
    }

    void setReplyCheck_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        const QByteArray good = usbemu::NpaReply(QByteArray(29, '\0'), 0, QByteArray());
        QTest::newRow("29 bytes, code 0") << good << 0;
        QTest::newRow("28 bytes") << good.left(28) << 4;
        QTest::newRow("empty") << QByteArray() << 4;
        QByteArray magic = good;
        magic[3] = 'X';
        QTest::newRow("wrong magic") << magic << 2;
        QByteArray code = good;
        code[28] = '\x1a';
        QTest::newRow("return code 0x1a") << code << 5;
        QByteArray crc = good;
        // Flipping all bits makes the byte differ whatever the CRC was. The row expects 0, so a
        // mismatch here must not be reported as an error.
        crc[5] = char(crc[5] ^ 0xff);
        QTest::newRow("wrong CRC counts as success") << crc << 0;
    }

    void setReplyCheck()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        QCOMPARE(NetSecurityForm::CheckRecData(reinterpret_cast<const unsigned char *>(reply.constData()),
                                               int(reply.size())),
                 code);
    }

    void readShowsTheSwitch_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("index");
        QTest::newRow("1: on") << QByteArray("\x01", 1) << 1;
        // The explicit length matters: without it the QByteArray constructor would stop at the
        // zero byte and give empty data.
        QTest::newRow("0: off") << QByteArray("\x00", 1) << 0;
        QTest::newRow("5: off, no message") << QByteArray("\x05", 1) << 0;
    }

    void readShowsTheSwitch()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, index);
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A2, "SN1");
        // The reply is built from the request just received, because one built from other bytes is
        // refused, as the "serial of another request" row of readFailures shows.
        spec.responder = [data](const OutTransfer &out) { return Reply::With(usbemu::NpaReply(out.data, 0, data)); };
        const int dev = emu.AddDevice(spec);
        Open(FamilyPrinter());
        // Starts from the opposite choice, so the later index check passes only if the read moved
        // the box. It has to follow Open, since InitForm sets the index back to 0.
        Switch()->setCurrentIndex(1 - index);

        BoxAnswerer boxes;
        QTest::mouseClick(Button("buttonGet"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(Switch()->currentIndex(), index);
        const QByteArray request = emu.RecordOf(dev).outs.at(0).data;
        // Checked first because at(28) and FrameCrc below rely on the full length.
        QCOMPARE(request.size(), 29);
        QCOMPARE(request.mid(21, 4), kRead);
        QCOMPARE(request.at(28), '\0');
        QCOMPARE(request.mid(4, 4), FrameCrc(request));

        // A new visit shows "关闭" until the next read.
        m_page->InitForm();
        QCOMPARE(Switch()->currentIndex(), 0);
        m_page->show();
        QVERIFY(SaveScreenshot(m_page.get(), "toolbox-netsecurity"));
    }

    void readFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("no reply read") << 0 << "与打印机通信失败，请检查打印机状态并重新尝试！";
        QTest::newRow("seven bytes") << 1 << "未知错误！";
        QTest::newRow("return code 1") << 2 << "获取状态失败: 返回消息格式校验不通过!";
        QTest::newRow("serial of another request") << 3 << "获取状态失败: 返回消息格式校验不通过!";
        QTest::newRow("no data part") << 4 << "获取状态失败: NPA指令返回消息数据获取失败!";
        QTest::newRow("no such printer") << 5 << "连接打印机失败，请检查连接状态！";
    }

    void readFailures()
    {
        QFETCH(int, fault);
        QFETCH(QString, text);
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A2, fault == 5 ? "OTHER" : "SN1");
        spec.responder = [fault](const OutTransfer &out) {
            const QByteArray on("\x01", 1);
            switch (fault) {
            // The request is accepted but reading the answer stalls, unlike a stalled OUT, where
            // the request itself is refused.
            case 0: { Reply r; r.stallIn = true; return r; }
            case 1: return Reply::With(usbemu::NpaReply(out.data, 0, on).left(7));
            case 2: return Reply::With(usbemu::NpaReply(out.data, 1, on));
            case 3: return Reply::With(usbemu::NpaReply(QByteArray(29, '\x7f'), 0, on));
            default: return Reply::With(usbemu::NpaReply(out.data, 0, QByteArray()));
            }
        };
        emu.AddDevice(spec);
        Open(FamilyPrinter());
        // InitForm leaves the box at 0, so 1 is chosen here to show that a failed read neither
        // clears nor resets it.
        Switch()->setCurrentIndex(1);
        BoxAnswerer boxes;
        QTest::mouseClick(Button("buttonGet"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{text});
        QCOMPARE(Switch()->currentIndex(), 1);
    }

    void setMessages_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("off done") << 0 << 0 << "网络安全防护关闭,打印机网络可开启!";
        QTest::newRow("on done") << 1 << 0 << "网络安全防护开启成功，打印机网络已关闭!";
        QTest::newRow("28-byte reply") << 1 << 1 << "返回消息长度错误!";
        QTest::newRow("wrong magic") << 1 << 2 << "返回消息格式校验不通过!";
        QTest::newRow("return code 0x1a") << 1 << 3 << "设置失败！返回数据：0X1A";
        QTest::newRow("wrong CRC is success") << 0 << 4 << "网络安全防护关闭,打印机网络可开启!";
        QTest::newRow("request not taken") << 1 << 5 << "与打印机通信失败，请检查打印机状态并重新尝试！";
        QTest::newRow("no reply read") << 1 << 6 << "与打印机通信失败，请检查打印机状态并重新尝试！";
        QTest::newRow("no such printer") << 1 << 7 << "连接打印机失败，请检查连接状态！";
    }

    void setMessages()
    {
        QFETCH(int, choice);
        QFETCH(int, fault);
        QFETCH(QString, text);
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A1, fault == 7 ? "OTHER" : "SN1");
        spec.responder = [fault](const OutTransfer &out) {
            // Starts from a good reply, so each fault below spoils one thing only. The return code
            // is byte 28, the last one, so left(28) in case 1 cuts off exactly that byte.
            QByteArray reply = usbemu::NpaReply(out.data, 0, QByteArray());
            switch (fault) {
            case 1: reply = reply.left(28); break;
            case 2: reply[0] = 'k'; break;
            case 3: reply[28] = '\x1a'; break;
            case 4: reply[4] = char(reply[4] ^ 0x55); break;
            case 5: return Reply::OutFault(Reply::Out::Stall);
            case 6: { Reply r; r.stallIn = true; return r; }
            default: break;
            }
            return Reply::With(reply);
        };
        const int dev = emu.AddDevice(spec);
        Open({UsbPrinter("KR8850-Pro-USB", "KR8850%20Pro", "SN1")});
        Switch()->setCurrentIndex(choice);

        BoxAnswerer boxes;
        QTest::mouseClick(Button("buttonSet"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{text});
        QCOMPARE(Switch()->currentIndex(), choice);   // the set never changes the box
        // Fault 7 is left out as well, because the page reports there that it could not connect,
        // and outs.at(0) needs a recorded transfer.
        if (fault != 5 && fault != 7) {   // a stalled OUT delivers nothing
            const QByteArray request = emu.RecordOf(dev).outs.at(0).data;
            QCOMPARE(request.mid(21, 4), kSet);
            QCOMPARE(int(request.at(28)), choice);
        }
    }

    void gates_data()
    {
        QTest::addColumn<QList<PrinterEntry>>("printers");
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QString>("text");
        // Both buttons must refuse the same three printer lists with the same texts, which makes
        // six rows.
        for (const char *button : {"buttonGet", "buttonSet"}) {
            const QByteArray b(button);
            QTest::newRow(b + ": no printer") << QList<PrinterEntry>() << b << "请选择一个打印机进行操作！";
            QTest::newRow(b + ": network printer")
                << QList<PrinterEntry>{NetPrinter("KR7750-NET", "127.0.0.1", "KR7750")} << b
                << "请选择通过USB连接的打印机进行操作！";
            QTest::newRow(b + ": printer outside the family")
                << QList<PrinterEntry>{UsbPrinter("Other", "KR6650", "SN1", "KR6650")} << b << "不支持该打印机型号！";
        }
    }

    void gates()
    {
        QFETCH(QList<PrinterEntry>, printers);
        QFETCH(QByteArray, button);
        QFETCH(QString, text);
        usbemu::UsbPrinterEmu emu;
        // A device with the serial SN1 is present in every row, so the empty record at the end
        // shows that the page held back, not that there was nothing to write to.
        const int dev = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A2, "SN1"));
        Open(printers);
        BoxAnswerer boxes;
        QTest::mouseClick(Button(button.constData()), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{text});
        QVERIFY(emu.RecordOf(dev).outs.empty());
    }

    void setWithNoChoiceSaysUnknownOption()
    {
        Open(FamilyPrinter());
        // Index -1 is Qt's value for no selection. The printer entry is a supported one, so the
        // box that appears is about the option and not about the printer.
        Switch()->setCurrentIndex(-1);
        BoxAnswerer boxes;
        QTest::mouseClick(Button("buttonSet"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"未知选项"});
    }

    void emptyDataPartReadsOff()
    {
        const unsigned char zeroArea[4] = {};
        stNetSec netSec;
        // Preset to 1 so that the 0 expected below must have been written by the parser, even
        // though it returns false for a length of 0.
        netSec.state = 1;
        QVERIFY(!NetSecurityForm::ParseRecvData_NetSec(zeroArea, 0, netSec));
        QCOMPARE(netSec.state, 0);
        // A byte of 9 still parses successfully but gives state 2, distinct from both off and on.
        const unsigned char other[1] = {9};
        QVERIFY(NetSecurityForm::ParseRecvData_NetSec(other, 1, netSec));
        QCOMPARE(netSec.state, 2);
    }
};

// QTEST_MAIN creates the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestNetSecurityForm)
#include "TestNetSecurityForm.moc"
