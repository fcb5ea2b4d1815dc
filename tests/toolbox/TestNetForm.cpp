/*
 * Drives the network settings page through its own widgets and calls while emulated USB printers
 * answer it. A test describes a device with a responder, opens the page on a printer list written
 * to a temporary root, clicks a button or calls the plain protocol directly, then checks the
 * edits, the message boxes and the bytes the device received. The device has to be added and the
 * page opened before the click. BaseForm's printer list and the install root are shared between
 * tests, while the page is new for each one.
 */
#include "installroot.h"
#include "netform.h"
#include "netwire.h"
#include "toolboxtest.h"
#include "usbprinteremu.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace toolboxtest;
using namespace netwire;
using usbemu::DeviceSpec;
using usbemu::OutTransfer;
using usbemu::Reply;

namespace {

// The order is that of NetForm's rows, so the index doubles as the row number. The texts are also
// part of the edits' object names, as in "edit_dns1_2".
const char *const kRows[] = {"ip", "mask", "gateway", "dns1", "dns2", "wins1", "wins2"};
const QByteArray kFamilyRead = QByteArray::fromHex("05000301");
const QByteArray kFamilyWrite = QByteArray::fromHex("05000402");
// A model outside the ZQ family, as the plain protocol serves it.
constexpr int kPlainPid = 0x1234;

// In a family frame the command is the four bytes from 21 on, behind the length at 16 and three
// fixed bytes at 18.
QByteArray Command(const QByteArray &frame)
{
    return frame.mid(21, 4);
}

// A family printer: answers the read with `data` and acknowledges writes.
Reply FamilyPrinter(const OutTransfer &out, const QByteArray &data)
{
    if (Command(out.data) == kFamilyRead)
        return Reply::With(usbemu::NpaReply(out.data, 0, data));
    // Whatever is not the read command gets return code 0 and no data, which the page takes as a
    // successful write.
    return Reply::With(usbemu::NpaReply(out.data, 0, QByteArray()));
}

// A printer of the plain protocol: the status item tells which bank its
// settings answer uses.
Reply PlainPrinter(const OutTransfer &out, const QByteArray &status, const QByteArray &source)
{
    // Requests are told apart by size: 14 bytes ask for the status, 28 for the settings, and the
    // rest is treated as a write. Family frames would be misread here, since their read request
    // has 28 bytes too.
    if (out.data.size() == 14)
        return Reply::With(PlainReply({PlainItem(0x6374, status)}));
    // The settings come back in the bank the status implies: an empty status gives ids from
    // 0x4010, any other from 0x4000.
    if (out.data.size() == 28)
        return Reply::With(PlainSettings(status.isEmpty() ? 0x4010 : 0x4000, source, kAddresses));
    return Reply::With(QByteArray::fromHex("a500045050e0b203"));
}

}  // namespace

class TestNetForm : public QObject
{
    Q_OBJECT
private:
    // One directory serves the whole class. Each Open replaces the printer list in it.
    QTemporaryDir m_root;
    std::unique_ptr<NetForm> m_page;

    // The page names its edits by row and part. The result is null if no edit has that name, so
    // renaming them breaks nearly every test here.
    QLineEdit *Edit(int row, int part) const
    {
        return m_page->findChild<QLineEdit *>(QStringLiteral("edit_%1_%2").arg(kRows[row]).arg(part));
    }
    QComboBox *Source() const { return m_page->findChild<QComboBox *>("comboBoxSource"); }
    // The printer list is recognised as the combo box that is not the source box. A third combo
    // box on the page would make this choice ambiguous.
    QComboBox *Printers() const
    {
        for (QComboBox *box : m_page->findChildren<QComboBox *>())
            if (box != Source())
                return box;
        return nullptr;
    }
    QPushButton *Button(const char *name) const { return m_page->findChild<QPushButton *>(name); }

    // Joins the four parts of each row with dots. An emptied part shows up as two neighbouring
    // dots or a dot at the end.
    QStringList Shown() const
    {
        QStringList rows;
        for (int row = 0; row < NetForm::ROW_COUNT; ++row) {
            QStringList parts;
            for (int part = 0; part < 4; ++part)
                parts << Edit(row, part)->text();
            rows << parts.join('.');
        }
        return rows;
    }
    // The first edit of a row stands for all four, so a row with mixed states would go unnoticed.
    QList<bool> Enabled() const
    {
        QList<bool> rows;
        for (int row = 0; row < NetForm::ROW_COUNT; ++row)
            rows << Edit(row, 0)->isEnabled();
        return rows;
    }
    // InitForm reads the list, so it has to be written first. Calling this again on the same page
    // acts as a new visit with other printers.
    void Open(const QList<PrinterEntry> &printers)
    {
        QVERIFY(WritePrinterList(m_root.path(), printers));
        m_page->InitForm();
    }
    // The answerer must exist before the click, since the boxes open while the click is being
    // handled. It counts all boxes it has seen, so expectedBoxes is a total for that answerer and
    // not for the single click.
    void Click(const char *name, BoxAnswerer &boxes, int expectedBoxes)
    {
        QTest::mouseClick(Button(name), Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), expectedBoxes);
    }
    // The model is percent-encoded as in a device URI. Serial SN1 has to match the emulated
    // device, otherwise the page cannot connect.
    static QList<PrinterEntry> OneFamilyPrinter()
    {
        return {UsbPrinter("KR8850-Pro-USB", "KR8850%20Pro", "SN1")};
    }

private slots:
    void initTestCase()
    {
        // The root must be redirected before the first Open, because that call writes the printer
        // list below it.
        QVERIFY(UseTemporaryRoot(m_root));
        // Without the mock environment the tests would look for real USB devices, so the run stops
        // here.
        QVERIFY(usbemu::UsbPrinterEmu::InMockEnvironment());
    }
    void cleanupTestCase() { InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot); }
    // A new page per test clears the remembered interface flags along with the edits.
    void init() { m_page = std::make_unique<NetForm>(); }
    void cleanup() { m_page.reset(); }

    void layoutAndResetState()
    {
        QCOMPARE(m_page->objectName(), QStringLiteral("NetForm"));
        QCOMPARE(m_page->size(), QSize(400, 400));
        QVERIFY(m_page->findChildren<QLabel *>().size() >= 2);
        // findChildren lists children in the order they were added, so the title has to remain the
        // first label created.
        auto *title = m_page->findChildren<QLabel *>().first();
        QCOMPARE(title->text(), QStringLiteral("网络配置"));
        auto *source = m_page->findChild<QLabel *>("labelSource");
        QCOMPARE(source->text(), QStringLiteral("IP获取方式"));
        QCOMPARE(source->geometry(), QRect(35, 80, 115, 18));
        QCOMPARE(Source()->geometry(), QRect(150, 80, 120, 20));
        QCOMPARE(Source()->itemText(0), QStringLiteral("DHCP"));
        QCOMPARE(Source()->itemText(1), QStringLiteral("静态"));
        const QStringList rowTexts{"IP地址", "子网掩码", "网关地址", "主DNS服务器", "辅助DNS服务器",
                                   "主WINS服务器", "辅助WINS服务器"};
        for (int row = 0; row < NetForm::ROW_COUNT; ++row) {
            // Rows are 30 pixels apart: row 0 sits at 110 and row 6 at 290, above the buttons at
            // 320.
            const int y = 110 + 30 * row;
            // The row labels are looked up by their text, and a wrong caption therefore shows up
            // as a label not found.
            QLabel *label = nullptr;
            for (QLabel *l : m_page->findChildren<QLabel *>())
                if (l->text() == rowTexts.at(row))
                    label = l;
            QVERIFY(label);
            QCOMPARE(label->geometry(), QRect(35, y, 115, 18));
            for (int part = 0; part < 4; ++part) {
                // Parts start 60 pixels apart, so part 3 runs from 330 to 380 and ends inside the
                // 400-pixel page.
                QCOMPARE(Edit(row, part)->geometry(), QRect(150 + 60 * part, y, 50, 20));
                QVERIFY(Edit(row, part)->validator());
            }
        }
        QCOMPARE(Button("buttonGet")->geometry(), QRect(80, 320, 80, 26));
        QCOMPARE(Button("buttonGet")->text(), QStringLiteral("读取"));
        QCOMPARE(Button("buttonSet")->geometry(), QRect(240, 320, 80, 26));
        QCOMPARE(Button("buttonSet")->text(), QStringLiteral("设置"));
        // Focus order: printers, source, the edits row by row, read, write, back.
        QWidget *w = Printers();
        QCOMPARE(w->nextInFocusChain(), static_cast<QWidget *>(Source()));
        w = Source();
        for (int row = 0; row < NetForm::ROW_COUNT; ++row)
            for (int part = 0; part < 4; ++part) {
                w = w->nextInFocusChain();
                QCOMPARE(w, static_cast<QWidget *>(Edit(row, part)));
            }
        QCOMPARE(w->nextInFocusChain(), static_cast<QWidget *>(Button("buttonGet")));
        QCOMPARE(Button("buttonGet")->nextInFocusChain(), static_cast<QWidget *>(Button("buttonSet")));
        QCOMPARE(qobject_cast<QPushButton *>(Button("buttonSet")->nextInFocusChain())->text(),
                 QStringLiteral("返回"));

        QCOMPARE(Shown(), QStringList(7, "0.0.0.0"));
        QCOMPARE(Source()->currentIndex(), 0);
        QCOMPARE(Enabled(), QList<bool>(7, false));
    }

    // The validator judges each keystroke and drops the one that would take the number out of
    // range. "256" keeps "25" because the 6 is refused, and "+5" keeps "5" because the sign is.
    void editsTakeOnlyNumbersUpTo255_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("255") << "255" << "255";
        QTest::newRow("0") << "0" << "0";
        QTest::newRow("leading zeros") << "010" << "010";
        QTest::newRow("256 stops at 25") << "256" << "25";
        QTest::newRow("300 stops at 30") << "300" << "30";
        QTest::newRow("999 stops at 99") << "999" << "99";
        QTest::newRow("four digits") << "1925" << "192";
        QTest::newRow("no plus sign") << "+5" << "5";
        QTest::newRow("no minus sign") << "-1" << "1";
        QTest::newRow("no letters") << "a7" << "7";
    }

    void editsTakeOnlyNumbersUpTo255()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Source()->setCurrentIndex(1);
        // The first and the last row stand for all of them. Row 6 can be disabled even with a
        // static source, and a disabled edit takes no keys, hence the explicit enabling.
        for (int row : {0, 6}) {
            QLineEdit *edit = Edit(row, 1);
            edit->setEnabled(true);
            edit->clear();
            QTest::keyClicks(edit, typed);
            QCOMPARE(edit->text(), shown);
        }
    }

    void familyReadShowsThePrinterSettings()
    {
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A1, "SN1");
        spec.responder = [](const OutTransfer &out) { return FamilyPrinter(out, FamilyData("Static", kAddresses)); };
        const int dev = emu.AddDevice(spec);
        Open(OneFamilyPrinter());

        BoxAnswerer boxes;
        Click("buttonGet", boxes, 0);
        QCOMPARE(Shown(), kAddresses);
        QCOMPARE(Source()->currentIndex(), 1);
        // The two WINS rows stay disabled for a family printer even when the source is static.
        QCOMPARE(Enabled(), (QList<bool>{true, true, true, true, true, false, false}));
        // Family replies set the interface flag to 0, and that is what the page remembers under
        // the printer's name.
        QCOMPARE(m_page->RememberedIfaceFlag("KR8850-Pro-USB"), 0);
        const auto outs = emu.RecordOf(dev).outs;
        QCOMPARE(int(outs.size()), 1);
        // A read carries no data, so the frame is its 28-byte header alone.
        QCOMPARE(outs.at(0).data.size(), 28);
        QCOMPARE(outs.at(0).data.left(4), QByteArray("KPMV"));
        QCOMPARE(Command(outs.at(0).data), kFamilyRead);
        // The page is shown just for the screenshot. The checks above work on a hidden page.
        m_page->show();
        QVERIFY(SaveScreenshot(m_page.get(), "toolbox-net"));
    }

    // The family parser returns false when WINS texts are empty, yet the page shows no box and
    // takes over the five addresses it got. The WINS rows keep the zeros from opening.
    void familyReadKeepsRowsThePrinterLeftEmpty()
    {
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A2, "SN1");
        const QStringList noWins = kAddresses.mid(0, 5) + QStringList{"", ""};
        spec.responder = [noWins](const OutTransfer &out) { return FamilyPrinter(out, FamilyData("DHCP", noWins)); };
        emu.AddDevice(spec);
        Open({UsbPrinter("KR7750-USB", "KR7750", "SN1", "KR7750")});

        BoxAnswerer boxes;
        Click("buttonGet", boxes, 0);
        QCOMPARE(Shown(), (kAddresses.mid(0, 5) + QStringList{"0.0.0.0", "0.0.0.0"}));
        QCOMPARE(Source()->currentIndex(), 0);
        QCOMPARE(Enabled(), QList<bool>(7, false));
    }

    // Every failure ends with the same closing box. A box naming the cause comes before it when
    // the connection, the transfer or the reply's size is at fault. A return code other than 0 or
    // a missing data part gives the closing box alone.
    void familyReadFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QStringList>("texts");
        const QString failed = QStringLiteral("获取打印机网络信息失败！");
        QTest::newRow("no reply read") << 0 << QStringList{"与打印机通信失败，请检查打印机状态并重新尝试！", failed};
        QTest::newRow("seven bytes") << 1 << QStringList{"未知错误！", failed};
        QTest::newRow("return code 1") << 2 << QStringList{failed};
        QTest::newRow("no data part") << 3 << QStringList{failed};
        QTest::newRow("no such printer") << 4 << QStringList{"连接打印机失败，请检查连接状态！", failed};
        QTest::newRow("request not taken") << 5 << QStringList{"与打印机通信失败，请检查打印机状态并重新尝试！", failed};
    }

    void familyReadFailures()
    {
        QFETCH(int, fault);
        QFETCH(QStringList, texts);
        usbemu::UsbPrinterEmu emu;
        // Fault 4 gives the device another serial, so the printer in the list has no counterpart
        // on the bus.
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A1, fault == 4 ? "OTHER" : "SN1");
        spec.responder = [fault](const OutTransfer &out) {
            switch (fault) {
            case 0: { Reply r; r.stallIn = true; return r; }
            // The reply is valid until it is cut to 7 bytes, so its size is the one thing wrong
            // with it.
            case 1: return Reply::With(usbemu::NpaReply(out.data, 0, FamilyData("Static", kAddresses)).left(7));
            case 2: return Reply::With(usbemu::NpaReply(out.data, 1, FamilyData("Static", kAddresses)));
            case 3: return Reply::With(usbemu::NpaReply(out.data, 0, QByteArray()));
            case 5: return Reply::OutFault(Reply::Out::Stall);
            default: return Reply::With(usbemu::NpaReply(out.data, 0, FamilyData("Static", kAddresses)));
            }
        };
        emu.AddDevice(spec);
        Open(OneFamilyPrinter());
        // Both values differ from the state after opening. If they are still there after the
        // failed read, the page has neither reset nor half filled the form.
        Source()->setCurrentIndex(1);
        Edit(0, 3)->setText("7");

        BoxAnswerer boxes;
        Click("buttonGet", boxes, int(texts.size()));
        QCOMPARE(boxes.texts(), texts);
        for (const SeenBox &box : boxes.seen()) {
            QCOMPARE(box.title, QStringLiteral("澜拓激光打印工具"));
            QCOMPARE(box.buttons, QStringList{"确  定"});
            QCOMPARE(box.icon, QMessageBox::Information);
        }
        QCOMPARE(Shown().first(), QStringLiteral("0.0.0.7"));
        QCOMPARE(Source()->currentIndex(), 1);
    }

    void gates_data()
    {
        QTest::addColumn<QList<PrinterEntry>>("printers");
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QString>("text");
        const QList<PrinterEntry> none;
        const QList<PrinterEntry> net{NetPrinter("KR8850-Pro-NET", "127.0.0.1")};
        // The URI names KR6650, while the last argument is a supported model. The refusal shows
        // that the table lookup goes by the URI's model.
        const QList<PrinterEntry> unknown{UsbPrinter("Other", "KR6650", "SN1", "KR8850 Pro")};
        // The reverse case: KR7750 is in the table, but the last argument contains no name that
        // isNetworkSupported accepts.
        const QList<PrinterEntry> noNetwork{UsbPrinter("NoNet", "KR7750", "SN1", "Telmor KR6650")};
        for (const char *button : {"buttonGet", "buttonSet"}) {
            const QByteArray b(button);
            QTest::newRow(b + ": no printer") << none << b << "请选择一个打印机进行操作！";
            QTest::newRow(b + ": network printer") << net << b << "请选择通过USB连接的打印机进行操作！";
            QTest::newRow(b + ": model not in the table") << unknown << b << "不支持该打印机型号！";
        }
        // Writing has no such row, because the write button does not check this capability.
        QTest::newRow("read: no network settings") << noNetwork << QByteArray("buttonGet") << "该机型不支持网络设置！";
    }

    void gates()
    {
        QFETCH(QList<PrinterEntry>, printers);
        QFETCH(QByteArray, button);
        QFETCH(QString, text);
        usbemu::UsbPrinterEmu emu;
        // A matching device is present, so an empty record means the page stopped by itself and
        // not for lack of a printer.
        const int dev = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A2, "SN1"));
        Open(printers);
        BoxAnswerer boxes;
        Click(button.constData(), boxes, 1);
        QCOMPARE(boxes.texts(), QStringList{text});
        QVERIFY(emu.RecordOf(dev).outs.empty());
    }

    // Uses the printer entry that the read button refuses. The write must still send exactly one
    // frame.
    void writeWorksWithoutTheNetworkCapability()
    {
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A2, "SN1");
        spec.responder = [](const OutTransfer &out) { return FamilyPrinter(out, QByteArray()); };
        const int dev = emu.AddDevice(spec);
        Open({UsbPrinter("NoNet", "KR7750", "SN1", "Telmor KR6650")});
        BoxAnswerer boxes;
        Click("buttonSet", boxes, 1);
        QCOMPARE(boxes.texts(), QStringList{"设置成功，请等待打印机完成重连！"});
        QCOMPARE(int(emu.RecordOf(dev).outs.size()), 1);
    }

    // The data starts with 02 because a printer that was never read has interface flag 0. The
    // source item ends in 03 for DHCP and 01 for static.
    void familyWriteSendsWhatTheFormShows_data()
    {
        QTest::addColumn<bool>("staticSource");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("right after opening: DHCP, zeros, first byte 2")
            << false << QByteArray::fromHex("02" "4000000103");
        QTest::newRow("static") << true << QByteArray::fromHex("02" "4000000101");
    }

    void familyWriteSendsWhatTheFormShows()
    {
        QFETCH(bool, staticSource);
        QFETCH(QByteArray, head);
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A1, "SN1");
        spec.responder = [](const OutTransfer &out) { return FamilyPrinter(out, QByteArray()); };
        const int dev = emu.AddDevice(spec);
        Open(OneFamilyPrinter());
        // Seven addresses of four bytes, all zero as after opening. The static row changes the
        // first and the last byte of the IP address.
        QByteArray addresses = QByteArray(4 * 7, '\0');
        if (staticSource) {
            Source()->setCurrentIndex(1);
            Edit(0, 0)->clear();
            QTest::keyClicks(Edit(0, 0), "1925");   // the validator stops at 192
            QCOMPARE(Edit(0, 0)->text(), QStringLiteral("192"));
            Edit(0, 3)->setText("9");
            addresses[0] = char(192);
            addresses[3] = char(9);
        }

        BoxAnswerer boxes;
        Click("buttonSet", boxes, 1);
        QCOMPARE(boxes.texts(), QStringList{"设置成功，请等待打印机完成重连！"});
        const auto outs = emu.RecordOf(dev).outs;
        QCOMPARE(int(outs.size()), 1);
        const QByteArray frame = outs.at(0).data;
        QCOMPARE(Command(frame), kFamilyWrite);
        const QByteArray data = frame.mid(28);
        QCOMPARE(data.size(), 62);
        QCOMPARE(data.left(6), head);
        // Address items follow the six head bytes at intervals of eight. Row 0 has its id and
        // length at 6 and its value at 10; row 6 has its value at 58, which ends the data at 62.
        for (int row = 0; row < 7; ++row) {
            QCOMPARE(data.mid(6 + 8 * row, 4), QByteArray::fromHex("40") + char(row + 1) + QByteArray::fromHex("0004"));
            QCOMPARE(data.mid(10 + 8 * row, 4), addresses.mid(4 * row, 4));
        }
    }

    // Disabled rows are sent too, so an empty part in one of them has to stop the write just as in
    // an enabled row.
    void writeRefusesAnEmptiedEditAlsoWhenDisabled_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("ip") << 0;
        QTest::newRow("wins2, disabled") << 6;
    }

    void writeRefusesAnEmptiedEditAlsoWhenDisabled()
    {
        QFETCH(int, row);
        usbemu::UsbPrinterEmu emu;
        const int dev = emu.AddDevice(DeviceSpec::Printer(0x300E, 0x30A1, "SN1"));
        Open(OneFamilyPrinter());
        Source()->setCurrentIndex(1);
        QCOMPARE(Edit(row, 2)->isEnabled(), row != 6);
        // clear() works on a disabled edit as well, and the validator does not prevent it. That is
        // how an empty part can reach the write.
        Edit(row, 2)->clear();
        BoxAnswerer boxes;
        Click("buttonSet", boxes, 1);
        QCOMPARE(boxes.texts(), QStringList{"不正确的地址格式！"});
        QVERIFY(emu.RecordOf(dev).outs.empty());
    }

    // A failed write gives a single box naming the cause, where a failed read adds a closing one.
    // A busy interface and a missing printer give the same text.
    void writeFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("no such printer") << 0 << "连接打印机失败，请检查连接状态！";
        QTest::newRow("request not taken") << 1 << "与打印机通信失败，请检查打印机状态并重新尝试！";
        QTest::newRow("no reply read") << 2 << "与打印机通信失败，请检查打印机状态并重新尝试！";
        QTest::newRow("interface busy") << 3 << "连接打印机失败，请检查连接状态！";
    }

    void writeFailures()
    {
        QFETCH(int, fault);
        QFETCH(QString, text);
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, 0x30A1, fault == 0 ? "OTHER" : "SN1");
        if (fault == 3)
            spec.claim = usbemu::ClaimBehaviour::BusyNoDriver;
        // Fault 1 refuses the request itself; fault 2 takes it and stalls the answer. For faults 0
        // and 3 the connection fails first, so this is not reached.
        spec.responder = [fault](const OutTransfer &) {
            if (fault == 1)
                return Reply::OutFault(Reply::Out::Stall);
            Reply r;
            r.stallIn = true;
            return r;
        };
        emu.AddDevice(spec);
        Open(OneFamilyPrinter());
        BoxAnswerer boxes;
        Click("buttonSet", boxes, 1);
        QCOMPARE(boxes.texts(), QStringList{text});
    }

    void sourceSwitchEnablesTheEditsButTheFamilyWinsRows()
    {
        Open(OneFamilyPrinter());
        Source()->setCurrentIndex(1);
        QCOMPARE(Enabled(), (QList<bool>{true, true, true, true, true, false, false}));
        Source()->setCurrentIndex(0);
        QCOMPARE(Enabled(), QList<bool>(7, false));
        // No printer known: nothing to hold the WINS rows back.
        Open({UsbPrinter("Other", "KR6650", "SN1")});
        Source()->setCurrentIndex(1);
        QCOMPARE(Enabled(), QList<bool>(7, true));
    }

    // The status read first decides the id bank for both the settings request and the later write.
    // The write has one id more than the read, ending in 0f. The gap inside one hex text does no
    // harm, since fromHex skips characters that are not hex digits.
    void plainReadAndWriteFollowTheStatusBank_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("ifaceFlag");
        QTest::addColumn<QByteArray>("readIds");
        QTest::addColumn<QByteArray>("writeIds");
        QTest::newRow("status item set: 0x400x")
            << QByteArray("ct") << 1 << QByteArray::fromHex("40004001400240034004400540064007")
            << QByteArray::fromHex("400040014002400340044005400640074 00f");
        QTest::newRow("status item empty: 0x401x")
            << QByteArray() << 0 << QByteArray::fromHex("40104011401240134014401540164017")
            << QByteArray::fromHex("40104011401240134014401540164017401f");
    }

    void plainReadAndWriteFollowTheStatusBank()
    {
        QFETCH(QByteArray, status);
        QFETCH(int, ifaceFlag);
        QFETCH(QByteArray, readIds);
        QFETCH(QByteArray, writeIds);
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, kPlainPid, "SN1");
        spec.responder = [status](const OutTransfer &out) { return PlainPrinter(out, status, "Static"); };
        const int dev = emu.AddDevice(spec);
        Open(OneFamilyPrinter());
        // The list is filled when the page opens, so it must not be asked for earlier: first()
        // needs at least one entry.
        const stPrinterInfo printer = BaseForm::GetPrinterInfo().first();

        BoxAnswerer boxes;
        // Called directly with a product id outside the family, as the button would take the
        // family path for this printer. The vendor and product ids have to match the emulated
        // device.
        m_page->ReadNetInfoPlain(printer, 0x300E, kPlainPid);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(Shown(), kAddresses);
        QCOMPARE(Source()->currentIndex(), 1);
        QCOMPARE(m_page->RememberedIfaceFlag(printer.strName), ifaceFlag);

        m_page->WriteNetInfo(printer, 0x300E, kPlainPid, false);
        QCOMPARE(boxes.texts(), QStringList{"设置成功，请等待打印机完成重连！"});
        const auto outs = emu.RecordOf(dev).outs;
        // One status request, one settings request and one write. The write relies on the
        // remembered flag and does not ask for the status again.
        QCOMPARE(int(outs.size()), 3);
        QCOMPARE(outs.at(0).data, QByteArray::fromHex("a5000b50e0b20200000100016374"));
        QCOMPARE(outs.at(1).data, QByteArray::fromHex("a5001950e0b2020000010008") + readIds);
        const QByteArray write = outs.at(2).data;
        QCOMPARE(write.size(), 75);
        QByteArray ids;
        // These are the places of the nine ids in the 75-byte frame: the source at 9, the
        // addresses from 14 to 62 in steps of 8, and the closing item at 70.
        for (int at : {9, 14, 22, 30, 38, 46, 54, 62, 70})
            ids += write.mid(at, 2);
        QCOMPARE(ids, writeIds);
        // The source item starts at 9, so its value follows 2 id bytes and 2 length bytes at 13.
        // In the same way the first address, whose item starts at 14, has its value at 18.
        QCOMPARE(write.mid(13, 1), QByteArray::fromHex("01"));
        QCOMPARE(write.mid(18, 4), QByteArray::fromHex("c0a80114"));
    }

    void plainReadFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("status not answered") << 0 << QStringList{"获取打印机联网方式失败！"};
        QTest::newRow("settings not answered") << 1 << QStringList{"与打印机通信失败，请检查打印机状态并重新尝试！"};
        QTest::newRow("settings unreadable") << 2 << QStringList{"获取数据失败，请稍后重试！"};
        QTest::newRow("status of seven bytes") << 3 << QStringList{"获取打印机联网方式失败！"};
    }

    void plainReadFailures()
    {
        QFETCH(int, fault);
        QFETCH(QStringList, texts);
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = DeviceSpec::Printer(0x300E, kPlainPid, "SN1");
        // Faults 0 and 3 spoil the status answer, fault 1 the settings answer. Fault 2 sends a
        // readable packet whose lower-case "static" the plain parser rejects.
        spec.responder = [fault](const OutTransfer &out) {
            Reply stall;
            stall.stallIn = true;
            if (out.data.size() == 14) {
                if (fault == 0)
                    return stall;
                if (fault == 3)
                    return Reply::With(PlainReply({PlainItem(0x6374, "ct")}).left(7));
            }
            if (out.data.size() == 28 && fault == 1)
                return stall;
            return PlainPrinter(out, "ct", fault == 2 ? "static" : "Static");
        };
        emu.AddDevice(spec);
        Open(OneFamilyPrinter());
        BoxAnswerer boxes;
        m_page->ReadNetInfoPlain(BaseForm::GetPrinterInfo().first(), 0x300E, kPlainPid);
        QCOMPARE(boxes.texts(), texts);
        QCOMPARE(Shown(), QStringList(7, "0.0.0.0"));
        // In faults 1 and 2 the status had already announced bank 1, yet the flag stays 0. It is
        // remembered only once the settings have been read as well.
        QCOMPARE(m_page->RememberedIfaceFlag("KR8850-Pro-USB"), 0);
    }

    void theFlagBelongsToThePrinterItWasReadFrom()
    {
        usbemu::UsbPrinterEmu emu;
        // Both devices share vendor and product id, so the serial alone decides which one a
        // request reaches.
        DeviceSpec a = DeviceSpec::Printer(0x300E, kPlainPid, "SNA");
        a.responder = [](const OutTransfer &out) { return PlainPrinter(out, "ct", "DHCP"); };
        DeviceSpec b = DeviceSpec::Printer(0x300E, kPlainPid, "SNB");
        const int devA = emu.AddDevice(a);
        const int devB = emu.AddDevice(b);
        Open({UsbPrinter("A", "KR8850%20Pro", "SNA"), UsbPrinter("B", "KR8850%20Pro", "SNB")});
        const QList<stPrinterInfo> printers = BaseForm::GetPrinterInfo();

        BoxAnswerer boxes;
        m_page->ReadNetInfoPlain(printers.at(0), 0x300E, kPlainPid);
        QCOMPARE(m_page->RememberedIfaceFlag("A"), 1);
        QCOMPARE(Shown(), kAddresses);

        // Another printer: the form resets, B was never read.
        Printers()->setCurrentIndex(1);
        QCOMPARE(Shown(), QStringList(7, "0.0.0.0"));
        m_page->WriteNetInfo(printers.at(1), 0x300E, kPlainPid, false);
        // Bytes 9 and 10 hold the first item id. B has no remembered flag, so the write uses the
        // 0x401x bank, although A was read with flag 1 just before.
        QCOMPARE(emu.RecordOf(devB).outs.back().data.mid(9, 2), QByteArray::fromHex("4010"));

        // Back to A: its flag stayed, also over a new visit of the page.
        m_page->InitForm();
        QCOMPARE(Printers()->currentIndex(), 0);
        m_page->WriteNetInfo(printers.at(0), 0x300E, kPlainPid, false);
        // The id 0x4000 shows that the write took A's own flag, not the one used for B in between.
        QCOMPARE(emu.RecordOf(devA).outs.back().data.mid(9, 2), QByteArray::fromHex("4000"));
        QCOMPARE(m_page->RememberedIfaceFlag("A"), 1);
    }
};

// QTEST_MAIN creates the QApplication that these widgets need. The LZ5 tests manage without one.
QTEST_MAIN(TestNetForm)
#include "TestNetForm.moc"
