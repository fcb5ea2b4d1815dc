// The monitor window built in-process against a temporary install root:
// scaling to the desktop, the table's cells from real status records, tray
// messages (through a recording notifier), hiding and the tray entries.
#include "AppSetting.h"
#include "TrayNotifier.h"
#include "UtilLog.h"
#include "VexaPrinterToolWidget.h"
#include "boxanswerer.h"
#include "monitorrig.h"
#include "offscreendesktop.h"
#include "statusrecords.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

using namespace monitorrig;
using namespace statusrecords;

namespace {

struct Message
{
    QString title;
    QString text;
    QSystemTrayIcon::MessageIcon icon;
    int msecs;
};

// The window takes ownership of the notifier, so the messages go to a list the test owns and can
// still read afterwards. That list must outlive the window.
class RecordingNotifier : public TrayNotifier
{
public:
    explicit RecordingNotifier(QList<Message> *messages) : m_messages(messages) {}
    void ShowMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int msecs) override
    {
        m_messages->append({title, text, icon, msecs});
    }

private:
    QList<Message> *m_messages;
};

QString cell(QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Each pair is an item number and its raw bytes, as in {29, 00005A}.
QByteArray zq(const QList<QPair<uint16_t, QByteArray>> &items)
{
    return zqRecord(items);
}

}  // namespace

class TestMonitorWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scalesWithTheDesktop();
    void emptyListGivesAnEmptyTable();
    void cellsShowEachPrintersRecord();
    void shrinkingAndGrowingListKeepsItsWorkers();
    void closingHidesAndTheTrayBringsItBack();
    void settingEntryShowsTheSettingsWindow();
    void debugLogIsOffAndKeepsTheMonitorsName();

private:
    void saveScreenshot(QWidget *widget, const QString &name);

    std::unique_ptr<InstallTree> m_tree;
    std::unique_ptr<VexaPrinterToolWidget> m_window;
    // Declared after m_window and so destroyed before it; cleanup() resetting the window first
    // keeps the notifier's pointer valid.
    QList<Message> m_messages;
};

// Only the tree is made here. Each test builds the window itself, after writing the files the
// window should find.
void TestMonitorWindow::init()
{
    m_tree = std::make_unique<InstallTree>();
    m_messages.clear();
}

void TestMonitorWindow::cleanup()
{
    // The window goes before the tree, since it reads the tree's files for as long as it lives.
    m_window.reset();
    m_tree.reset();
}

// A failed QVERIFY in here marks the test as failed but returns only from this helper; the calling
// test carries on.
void TestMonitorWindow::saveScreenshot(QWidget *widget, const QString &name)
{
    const QPixmap shot = widget->grab();
    QVERIFY(!shot.isNull());
    // Output only: a build tree this user cannot write does not fail the test.
    const QString file = QStringLiteral(VEXA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    if (!QDir().mkpath(QStringLiteral(VEXA_SCREENSHOT_DIR)) || !shot.save(file))
        qWarning("screenshot not saved: %s", qPrintable(file));
}

// One run checks one desktop width, because the screen is fixed before the application starts. Any
// width without a row in the table skips the test.
void TestMonitorWindow::scalesWithTheDesktop()
{
    struct Layout
    {
        int desktop;
        QSize window;
        QRect table;
        QList<int> columns;
        QRect settings;      // size at the window's own scale
        QRect checkBox;
        QRect ok;
        QRect cancel;
    };
    // Sizes grow with the desktop width over 1920 and are cut to whole pixels. At 2560 the factor
    // is 4/3: the table's 20 becomes 26.67 and then 26, its 560 becomes 746, and the 85 column
    // becomes 113. At 1921 the fraction vanishes, so the values equal those for 1920.
    const QList<Layout> layouts = {
        {1920, {600, 300}, {20, 20, 560, 260}, {120, 150, 85, 185}, {0, 0, 400, 300}, {70, 60, 200, 25},
         {70, 250, 80, 25}, {250, 250, 80, 25}},
        {1921, {600, 300}, {20, 20, 560, 260}, {120, 150, 85, 185}, {0, 0, 400, 300}, {70, 60, 200, 25},
         {70, 250, 80, 25}, {250, 250, 80, 25}},
        {2560, {800, 400}, {26, 26, 746, 346}, {160, 200, 113, 246}, {0, 0, 533, 400}, {93, 80, 266, 33},
         {93, 333, 106, 33}, {333, 333, 106, 33}},
        {3840, {1200, 600}, {40, 40, 1120, 520}, {240, 300, 170, 370}, {0, 0, 800, 600}, {140, 120, 400, 50},
         {140, 500, 160, 50}, {500, 500, 160, 50}},
    };
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const Layout *expected = nullptr;
    for (const Layout &layout : layouts) {
        if (layout.desktop == desktop.width())
            expected = &layout;
    }
    if (!expected)
        QSKIP("run with --desktop 1920x1080, 1921x1080, 2560x1440 or 3840x2160");

    m_window = std::make_unique<VexaPrinterToolWidget>();
    QCOMPARE(m_window->size(), expected->window);
    // Minimum and maximum both equal the size, so the user cannot resize the window.
    QCOMPARE(m_window->minimumSize(), expected->window);
    QCOMPARE(m_window->maximumSize(), expected->window);
    // Centred with integer division: on a desktop 1921 wide, (1921 - 600) / 2 gives 660.
    QCOMPARE(m_window->pos(), QPoint((desktop.width() - expected->window.width()) / 2,
                                     (desktop.height() - expected->window.height()) / 2));
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
    auto *table = m_window->findChild<QTableWidget *>(QStringLiteral("tableDeviceManage"));
    QVERIFY(table);
    QCOMPARE(table->geometry(), expected->table);
    // The fourth column is left out because it stretches over whatever width the first three
    // leave.
    for (int column = 0; column < 3; ++column)
        QCOMPARE(table->columnWidth(column), expected->columns[column]);
    QVERIFY(table->horizontalHeader()->stretchLastSection());

    AppSetting *settings = m_window->SettingDialog();
    QCOMPARE(settings->size(), expected->settings.size());
    // Uses the dialog's own size, which the line before has already checked.
    QCOMPARE(settings->pos(), QPoint((desktop.width() - settings->width()) / 2, (desktop.height() - settings->height()) / 2));
    QCOMPARE(settings->findChild<QCheckBox *>(QStringLiteral("checkBoxAutoStart"))->geometry(), expected->checkBox);
    QCOMPARE(settings->findChild<QPushButton *>(QStringLiteral("pushButtonOK"))->geometry(), expected->ok);
    QCOMPARE(settings->findChild<QPushButton *>(QStringLiteral("pushButtonCancel"))->geometry(), expected->cancel);
}

void TestMonitorWindow::emptyListGivesAnEmptyTable()
{
    m_window = std::make_unique<VexaPrinterToolWidget>();
    auto *table = m_window->findChild<QTableWidget *>(QStringLiteral("tableDeviceManage"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("澜拓激光打印机助手"));
    QVERIFY(QFile::exists(QStringLiteral(":/Icon/Resource/Telmor.png")));
    QVERIFY(!m_window->windowIcon().isNull());
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("打印机名称"));
    QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("状态"));
    // A fixed wait, because an empty table is true from the start: a waiting comparison would pass
    // at once and miss a row or thread that turns up later.
    QTest::qWait(700);
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(m_window->StatusThreadCount(), 0);
}

// Five printers cover a warning, a second record format, an error, printing with a warning, and no
// record at all. The rows follow the order of the written list, so the row numbers below match it.
void TestMonitorWindow::cellsShowEachPrintersRecord()
{
    const Printer ready = usbPrinter(QStringLiteral("Telmor-Ready"));
    const Printer network = {QStringLiteral("KR7750-Net"), QStringLiteral("KR7750"), 2, QStringLiteral("192.168.1.20"),
                             QStringLiteral("telmorsocket://192.168.1.20")};
    // Its third field is 0 and its last is empty, yet with an address present the second column
    // must still show it as a network printer.
    const Printer unset = {QStringLiteral("Telmor-Error"), QString(), 0, QStringLiteral("10.0.0.7"), QString()};
    const Printer printing = usbPrinter(QStringLiteral("Telmor-Printing"));
    const Printer silent = usbPrinter(QStringLiteral("Telmor-NoRecord"));

    // Reused for two printers: each write takes the bytes of that moment, so the later changes do
    // not reach the first record.
    StandardRecord warned;
    warned.status = 0;
    warned.warnings = {0x110D};
    // Toner is in hundredths of a percent: 7550 shows as 75.50%, and 1 as 0.01%.
    warned.supplies = {toner(7550)};
    QVERIFY(InstallTree::writeRecord(ready.name, warned.bytes()));
    // Item 29 ends in 5A, which is 90, and the toner cell shows 90.00%; item 7 holds 02, and the
    // status cell shows the printing text.
    QVERIFY(InstallTree::writeRecord(network.name, zq({{7, QByteArray::fromHex("02")}, {29, QByteArray::fromHex("00005A")}})));
    StandardRecord failing;
    failing.status = 2;
    // Two errors and a warning together: the status cell must show a single error text, without
    // the warning.
    failing.errors = {0x1106, 0x1200};
    failing.warnings = {0x110D};
    failing.supplies = {toner(1)};
    QVERIFY(InstallTree::writeRecord(unset.name, failing.bytes()));
    // The warning from before is still set. With status 16 it appears in brackets after the
    // printing text, while the first printer, with status 0, shows only the ready text.
    warned.status = 16;
    warned.supplies = {toner(10000)};
    QVERIFY(InstallTree::writeRecord(printing.name, warned.bytes()));
    // Written after the records, so they are already in place when the window learns of the
    // printers.
    m_tree->writePrinterList({ready, network, unset, printing, silent});

    m_window = std::make_unique<VexaPrinterToolWidget>();
    // Swapped in before the test first runs the event loop, so the messages raised while it waits
    // below are recorded.
    m_window->SetTrayNotifier(std::make_unique<RecordingNotifier>(&m_messages));
    m_window->show();
    auto *table = m_window->findChild<QTableWidget *>(QStringLiteral("tableDeviceManage"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 5, 5000);
    QCOMPARE(m_window->StatusThreadCount(), 5);
    QCOMPARE(cell(table, 0, 1), QStringLiteral("USB"));
    QCOMPARE(cell(table, 1, 1), QStringLiteral("网络(192.168.1.20)"));
    QCOMPARE(cell(table, 2, 1), QStringLiteral("网络(10.0.0.7)"));

    // Waits for the status cell and then reads the toner cell without waiting, so the toner must
    // be in place by the time the status shows.
    QTRY_COMPARE_WITH_TIMEOUT(cell(table, 0, 3), QStringLiteral("就绪"), 5000);
    QCOMPARE(cell(table, 0, 2), QStringLiteral("75.50%"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(table, 1, 3), QStringLiteral("正在打印"), 5000);
    QCOMPARE(cell(table, 1, 2), QStringLiteral("90.00%"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(table, 2, 3), QStringLiteral("前盖已打开"), 5000);
    QCOMPARE(cell(table, 2, 2), QStringLiteral("0.01%"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(table, 3, 3), QStringLiteral("正在打印(碳粉不足)"), 5000);
    QCOMPARE(cell(table, 3, 2), QStringLiteral("100.00%"));
    // No record was written for this printer: its row keeps zero toner and the off-line text.
    QCOMPARE(cell(table, 4, 2), QStringLiteral("0.00%"));
    QCOMPARE(cell(table, 4, 3), QStringLiteral("脱机"));
    saveScreenshot(m_window.get(), QStringLiteral("status-monitor-printers"));

    // One message per printer with an error or warning: the error alone for
    // the printer that has both.
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 3, 3000);
    // Keyed by title because the printers have their own threads and their messages may come in
    // any order. Three messages under three different titles also prove that no printer sent two.
    QHash<QString, Message> byTitle;
    for (const Message &message : m_messages)
        byTitle.insert(message.title, message);
    QCOMPARE(byTitle.size(), 3);
    QCOMPARE(byTitle[ready.name].text, QStringLiteral("碳粉不足"));
    QCOMPARE(byTitle[ready.name].icon, QSystemTrayIcon::Warning);
    QCOMPARE(byTitle[unset.name].text, QStringLiteral("前盖已打开"));
    QCOMPARE(byTitle[unset.name].icon, QSystemTrayIcon::Critical);
    QCOMPARE(byTitle[unset.name].msecs, 3000);
    QCOMPARE(byTitle[printing.name].icon, QSystemTrayIcon::Warning);

    // A toner change alone raises the message again.
    failing.supplies = {toner(2)};
    QVERIFY(InstallTree::writeRecord(unset.name, failing.bytes()));
    QTRY_COMPARE_WITH_TIMEOUT(cell(table, 2, 2), QStringLiteral("0.02%"), 5000);
    // Not waited for: the fourth message must already be recorded when the new toner value is
    // visible.
    QCOMPARE(m_messages.size(), 4);
    QCOMPARE(m_messages.last().title, unset.name);
}

// Takes the list from three printers to one and back to three in another order. The thread count
// stays at three, and each row must show the printer now in its place.
void TestMonitorWindow::shrinkingAndGrowingListKeepsItsWorkers()
{
    const QList<Printer> three = {usbPrinter(QStringLiteral("Telmor-A")), usbPrinter(QStringLiteral("Telmor-B")),
                                  usbPrinter(QStringLiteral("Telmor-C"))};
    for (const Printer &p : three)
        QVERIFY(InstallTree::writeRecord(p.name, statusRecord(0, 5000)));
    m_tree->writePrinterList(three);
    m_window = std::make_unique<VexaPrinterToolWidget>();
    m_window->SetTrayNotifier(std::make_unique<RecordingNotifier>(&m_messages));
    auto *table = m_window->findChild<QTableWidget *>(QStringLiteral("tableDeviceManage"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(table, 2, 3), QStringLiteral("就绪"), 6000);

    // The remaining printer moves from row 1 to row 0, so the worker for row 0 has to switch from
    // the first printer to this one.
    m_tree->writePrinterList({three[1]});
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 6000);
    QCOMPARE(cell(table, 0, 0), three[1].name);
    // The record file has not changed since the start, so a rebuilt row must be filled from it
    // even without a new write.
    QTRY_COMPARE_WITH_TIMEOUT(cell(table, 0, 3), QStringLiteral("就绪"), 5000);
    QCOMPARE(m_window->StatusThreadCount(), 3);

    // A late signal for a vanished row changes nothing.
    m_window->SlotUpdatePrinterStatus(2);
    QCOMPARE(table->rowCount(), 1);

    // A new order as well as a new length: the printer in row 0 moves to row 2, and the last of
    // the three comes first.
    m_tree->writePrinterList({three[2], three[0], three[1]});
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, 6000);
    QCOMPARE(m_window->StatusThreadCount(), 3);
    for (int row = 0; row < 3; ++row)
        QTRY_COMPARE_WITH_TIMEOUT(cell(table, row, 3), QStringLiteral("就绪"), 5000);
    QCOMPARE(cell(table, 0, 0), three[2].name);
}

void TestMonitorWindow::closingHidesAndTheTrayBringsItBack()
{
    // With a tray (this desktop has none; the exit without one is a scenario
    // of TestMonitorStartup).
    VexaPrinterToolWidget::SetTrayAvailableForTests(true);
    // Built after the override is set, so the window is made as on a desktop with a tray.
    m_window = std::make_unique<VexaPrinterToolWidget>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    saveScreenshot(m_window.get(), QStringLiteral("status-monitor-empty"));
    // A false result means the close was refused; the window only hides and the program would run
    // on.
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isHidden());

    // A click that asks for the context menu must not bring the window back; a plain click does.
    m_window->SlotActivatedTrayIcon(QSystemTrayIcon::Context);
    QVERIFY(m_window->isHidden());
    m_window->SlotActivatedTrayIcon(QSystemTrayIcon::Trigger);
    QVERIFY(m_window->isVisible());

    m_window->showMinimized();
    m_window->findChild<QAction *>(QStringLiteral("actionShow"))->trigger();
    // Waited for, because the change of window state may arrive through the event loop.
    QTRY_VERIFY(!m_window->isMinimized());
    QVERIFY(m_window->isVisible());
    // An empty value ends the override, which belongs to the class and not to this window, so it
    // would otherwise carry over to later tests.
    VexaPrinterToolWidget::SetTrayAvailableForTests(std::nullopt);
}

void TestMonitorWindow::settingEntryShowsTheSettingsWindow()
{
    m_window = std::make_unique<VexaPrinterToolWidget>();
    AppSetting *settings = m_window->SettingDialog();
    QVERIFY(settings->isHidden());
    // Without a parent it is a top-level window of its own, which Qt does not hide along with the
    // monitor window.
    QVERIFY(!settings->parent());
    m_window->findChild<QAction *>(QStringLiteral("actionSetting"))->trigger();
    QVERIFY(settings->isVisible());
    QCOMPARE(settings->windowTitle(), QStringLiteral("设置"));
    saveScreenshot(settings, QStringLiteral("status-monitor-settings"));
    // Its close button only hides it; it lives as long as the window.
    QVERIFY(!settings->close());
    QVERIFY(settings->isHidden());

    // The firmware updater is missing here: nothing happens, nothing shows.
    testsupport::BoxAnswerer boxes;
    // The answerer above exists before the trigger, so a box that did open would be listed in
    // seen() and named in the failure text.
    m_window->findChild<QAction *>(QStringLiteral("actionUpdateFW"))->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY2(boxes.seen().isEmpty(), qPrintable(boxes.describe()));
}

void TestMonitorWindow::debugLogIsOffAndKeepsTheMonitorsName()
{
    m_window = std::make_unique<VexaPrinterToolWidget>();
    QVERIFY(!UtilLogDetail::Enabled());
    // Should someone switch it on, the file carries the monitor's prefix.
    SetLogEnable(true);
    WriteStringLog(__FILE__, __LINE__, __FUNCTION__, QStringLiteral("probe"));
    // Switched off again because the setting is not tied to the window and would stay on for
    // whatever runs next.
    SetLogEnable(false);
    const QStringList logs = QDir(InstallRoot::ToolDir()).entryList({QStringLiteral("*.log")}, QDir::Files);
    // The install tree is new for each test, so the single log file must come from the probe
    // above.
    QCOMPARE(logs.size(), 1);
    QVERIFY2(logs.first().startsWith(QLatin1String("log_tool_")), qPrintable(logs.first()));
}

// Written out instead of using Qt's macro because the desktop has to be set up from the arguments
// first.
int main(int argc, char **argv)
{
    // Must come before the QApplication, which chooses its platform and reads the screens as it is
    // constructed.
    offscreendesktop::apply(argc, argv);
    QApplication app(argc, argv);
    TestMonitorWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestMonitorWindow.moc"
