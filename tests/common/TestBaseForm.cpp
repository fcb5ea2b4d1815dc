/*
 * Checks the base page of the printer tool through a minimal subclass that records each index the
 * device combo box reports. Tests write a printer list file under a temporary install root, call
 * InitForm to load it, then compare the box, the page's own list and the recorded reports. The
 * root is set once for the whole run and the list file stays between tests, so a test that loads
 * printers writes its own file first. The remaining tests call the page's static helpers without a
 * page: port lookup, address check, UDP exchange and message boxes, the last answered by a
 * BoxAnswerer set up before the box opens.
 */
#include "baseform.h"
#include "boxanswerer.h"
#include "installroot.h"
#include "udpresponder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>


using testsupport::BoxAnswerer;
using testsupport::SeenBox;

namespace {

// The smallest real page: it records what the combo box reports and the
// size of the printer list at that moment, and, when given a list of its
// own, every index it handled into that list, which outlives the page.
class ProbePage : public BaseForm
{
public:
    // Without an outer list the reports are kept only in the page. A test that deletes the page
    // passes one, since the page's own lists die with it.
    explicit ProbePage(QList<int> *handled = nullptr) : m_handled(handled) {}

    void InitForm() override { RefreshDeviceCombobox(); }
    // Stores the list size along with the index, which shows whether the printer list was already
    // reloaded when the box reported the change.
    void OnComboBoxDeviceChanged(int index) override
    {
        if (m_handled)
            m_handled->append(index);
        indices.append(index);
        listSizes.append(int(m_listPrinterInfo.size()));
    }

    QLabel *title() const { return m_labelTitle; }
    QLabel *printerName() const { return m_labelPrinterName; }
    QComboBox *combo() const { return m_comboBoxDevice; }
    QPushButton *back() const { return m_buttonBack; }
    const QList<stPrinterInfo> &printers() const { return m_listPrinterInfo; }
    bool current(stPrinterInfo &p) const { return CurrentPrinter(p); }

    QList<int> indices;
    QList<int> listSizes;

private:
    QList<int> *m_handled;
};

// Writes cfg/printerlist.ini under the test install root with the given
// queue names (USB printers of the first model); an empty list removes it.
void WritePrinterList(const QString &root, const QStringList &names)
{
    // The old file goes first, so an empty name list leaves no file at all, which is a different
    // case from a file with Count=0.
    const QString path = root + "/cfg/printerlist.ini";
    QFile::remove(path);
    if (names.isEmpty())
        return;
    QString text = "[Main]\nCount=" + QString::number(names.size()) + "\n";
    for (int i = 0; i < names.size(); ++i) {
        const QString n = QString::number(i);
        // The serial number follows the position: the first queue gets SN0, the second SN1. Model
        // and port are the same for every queue whatever its name, and refreshSequence relies on
        // SN0 to recognise the first printer.
        text += "[printer_" + n + "]\nName=" + names.at(i) + "\nModel=KR8850 Pro\nConnectType=1\n"
                "Port=KR8850%20Pro?serial=SN" + n + "\nURI=usb://Telmor/KR8850%20Pro?serial=SN" + n + "\n";
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

}  // namespace

class TestBaseForm : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir(m_root.path()).mkpath("cfg"));
        // Has to come before any page loads its list, or the page would look for it under the real
        // install root.
        InstallRoot::SetRootForTests(m_root.path());
    }

    void cleanupTestCase() { InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot); }
    void cleanup() { BoxAnswerer::CloseModals(); }

    // The page is built but InitForm is not called: construction alone must leave the box and the
    // printer list empty and report no index.
    void pageGeometryAndTexts()
    {
        ProbePage page;
        QCOMPARE(page.objectName(), QStringLiteral("BaseForm"));
        QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(page.size(), QSize(400, 400));
        QCOMPARE(page.title()->geometry(), QRect(10, 10, 150, 26));
        QCOMPARE(page.title()->font().pointSize(), 15);
        QCOMPARE(page.printerName()->geometry(), QRect(35, 50, 115, 18));
        QCOMPARE(page.printerName()->text(), QStringLiteral("打印机名称"));
        QCOMPARE(page.combo()->geometry(), QRect(150, 50, 220, 20));
        QCOMPARE(page.combo()->count(), 0);
        QCOMPARE(page.back()->geometry(), QRect(160, 360, 80, 26));
        QCOMPARE(page.back()->text(), QStringLiteral("返回"));
        QVERIFY(page.printers().isEmpty());
        QVERIFY(page.indices.isEmpty());
    }

    // The signal's argument 0 stands for the home page. Going back must not count as a device
    // change.
    void backButtonAsksForTheHomePage()
    {
        ProbePage page;
        QSignalSpy spy(&page, &BaseForm::SgnChangeForm);
        QTest::mouseClick(page.back(), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 0);
        QVERIFY(page.indices.isEmpty());
    }

    void refreshSequence_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QList<int>>("indices");     // reported during the second refresh
        QTest::addColumn<QList<int>>("listSizes");   // the printer list's size at each report

        // Emptying a box that has a selection reports -1, and the first entry added then reports
        // 0; a box that was already empty has no selection to lose and skips the -1. The sizes
        // show that the list is reloaded before the box is emptied: going from two printers to
        // three, the -1 already sees 3.
        const QStringList two{"KR8850-Pro-A", "KR8850-Pro-B"};
        QTest::newRow("empty stays empty") << QStringList() << QStringList() << QList<int>() << QList<int>();
        QTest::newRow("empty to two") << QStringList() << two << QList<int>{0} << QList<int>{2};
        QTest::newRow("two to three")
            << two << (two + QStringList{"KR7750-C"}) << QList<int>{-1, 0} << QList<int>{3, 3};
        QTest::newRow("two to no list file") << two << QStringList() << QList<int>{-1} << QList<int>{0};
        QTest::newRow("Chinese queue name")
            << QStringList() << QStringList{QStringLiteral("澜拓打印机-KR7750")} << QList<int>{0}
            << QList<int>{1};
    }

    void refreshSequence()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QList<int>, indices);
        QFETCH(QList<int>, listSizes);

        ProbePage page;
        WritePrinterList(m_root.path(), before);
        page.InitForm();
        // Drops what the first refresh reported, so that only the second one is compared.
        page.indices.clear();
        page.listSizes.clear();

        WritePrinterList(m_root.path(), after);
        page.InitForm();
        QCOMPARE(page.indices, indices);
        QCOMPARE(page.listSizes, listSizes);
        QCOMPARE(page.combo()->count(), after.size());
        for (int i = 0; i < after.size(); ++i) {
            QCOMPARE(page.combo()->itemText(i), after.at(i));
            QCOMPARE(page.printers().at(i).strName, after.at(i));
        }
        // After a refresh the first printer is selected. With no printers the index is -1 and
        // CurrentPrinter returns false.
        QCOMPARE(page.combo()->currentIndex(), after.isEmpty() ? -1 : 0);
        stPrinterInfo current;
        QCOMPARE(page.current(current), !after.isEmpty());
        if (!after.isEmpty())
            QCOMPARE(current.strPort, QStringLiteral("KR8850%20Pro?serial=SN0"));
    }

    void teardownNeverReachesThePageHandler()
    {
        WritePrinterList(m_root.path(), {"A", "B"});
        QList<int> handled;
        auto *page = new ProbePage(&handled);
        // Loading reports 0 and the selection below reports 1, which gives the baseline {0, 1}
        // that must not grow during the teardown.
        page->InitForm();
        page->combo()->setCurrentIndex(1);
        QCOMPARE(handled, (QList<int>{0, 1}));
        // Children go after ~BaseForm: one whose end empties the combo box
        // (as a shared model going away would) must not reach the page. What
        // the box says meanwhile is heard by an observer outside the page.
        QObject observer;
        // Filled through the observer, which outlives the page, so this connection is still there
        // while the page's children are being destroyed.
        QList<int> emitted;
        QObject::connect(page->combo(), &QComboBox::currentIndexChanged, &observer,
                         [&emitted](int index) { emitted.append(index); });
        // The title's end empties the box while the box still exists. The -1 checked after the
        // delete proves that this really happened, without which the test would pass for nothing.
        QObject::connect(page->title(), &QObject::destroyed, page->combo(), &QComboBox::clear);
        delete page;
        // The box did report the change during the teardown ...
        QCOMPARE(emitted, QList<int>{-1});
        // ... and the page handled nothing more (a call would have reached a
        // half-destroyed page, whose handler is pure by then: a crash).
        QCOMPARE(handled, (QList<int>{0, 1}));
    }

    void servicesWorkWithoutAPage()
    {
        int vid = 0, pid = 0;
        QVERIFY(BaseForm::GetPrinterVidPid("KR7750?serial=X", vid, pid));
        QCOMPARE(vid, 0x300E);
        QCOMPARE(pid, 0x30A2);
        QVERIFY(BaseForm::IsIPValid("192.168.1.10"));
        QVERIFY(!BaseForm::IsIPValid("192.168.1.256"));
        // Every field starts with a non-empty or nonzero value, so the reset is visible in each of
        // them.
        stPrinterInfo info{"n", "t", 2, "p", "u"};
        BaseForm::InitStPrinterInfo(info);
        QVERIFY(info.strName.isEmpty() && info.enType.isEmpty() && info.strPort.isEmpty()
                && info.strURI.isEmpty());
        QCOMPARE(info.iConnectType, 0);
    }

    void udpThroughThePage()
    {
        // Echoes the request with one byte added: three bytes sent come back as four, with the '!'
        // at index 3. This tells a real reply from the request itself.
        UdpResponder printer(UdpResponder::UniqueLoopbackAddress(), [](const QByteArray &req) {
            return UdpResponse::Reply(req + "!");
        });
        QVERIFY(printer.IsListening());
        unsigned char request[3] = {0xA5, 1, 2};
        unsigned char reply[16] = {0};
        int received = 0;
        QCOMPARE(BaseForm::UDPSendRecvData(printer.Address(), request, 3, reply, sizeof reply,
                                           &received),
                 0);
        QCOMPARE(received, 4);
        QCOMPARE(reply[3], (unsigned char)'!');
        // 300 is no valid address part, so the call must return -1 rather than 0.
        QCOMPARE(BaseForm::UDPSendRecvData("300.1.1.1", request, 3, reply, sizeof reply, &received),
                 -1);
    }

    void okBox()
    {
        BoxAnswerer boxes;
        // The answer is queued first because the call that shows the box returns only once the box
        // is closed.
        boxes.answer(QMessageBox::Ok);
        QCOMPARE(BaseForm::ShowMessageBoxOk(QStringLiteral("设置成功！")), int(QMessageBox::Ok));
        QCOMPARE(boxes.seen().size(), 1);
        const SeenBox &box = boxes.seen().first();
        QCOMPARE(box.title, QStringLiteral("澜拓激光打印工具"));
        QCOMPARE(box.text, QStringLiteral("设置成功！"));
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确  定")});
        QCOMPARE(box.defaultButton, QMessageBox::Ok);
        QCOMPARE(box.icon, QMessageBox::Information);
    }

    void okCancelBox_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("Ok clicked") << "ok" << int(QMessageBox::Ok);
        QTest::newRow("Cancel clicked") << "cancel" << int(QMessageBox::Cancel);
        // Cancel is the default button, so a hasty Enter changes nothing and gives the same result
        // as Escape.
        QTest::newRow("Enter takes the default") << "enter" << int(QMessageBox::Cancel);
        QTest::newRow("Escape cancels") << "escape" << int(QMessageBox::Cancel);
    }

    void okCancelBox()
    {
        QFETCH(QString, answer);
        QFETCH(int, result);
        BoxAnswerer boxes;
        if (answer == "ok")
            boxes.answer(QMessageBox::Ok);
        else if (answer == "cancel")
            boxes.answer(QMessageBox::Cancel);
        else
            boxes.onDialog<QMessageBox>([answer](QMessageBox *box) {
                // The keys go to the box itself instead of a chosen button, so the box's own
                // default and escape handling decides the result.
                QTest::keyClick(box, answer == "enter" ? Qt::Key_Return : Qt::Key_Escape);
            });
        QCOMPARE(BaseForm::ShowMessageBoxOkCancel(QStringLiteral("确定要修改吗？")), result);
        QCOMPARE(boxes.seen().size(), 1);
        const SeenBox &box = boxes.seen().first();
        QCOMPARE(box.title, QStringLiteral("澜拓激光打印工具"));
        // Exactly these two buttons are expected; the captions are checked without regard to
        // order, which can differ with the platform's style.
        QCOMPARE(box.standardButtons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.buttons.size(), 2);
        QVERIFY(box.buttons.contains(QStringLiteral("确  定")));
        QVERIFY(box.buttons.contains(QStringLiteral("取  消")));
    }
};

QTEST_MAIN(TestBaseForm)
#include "TestBaseForm.moc"
