// Start-up of the monitor: the "-hide" switch, the single-instance check
// over `ps -A` and the program's run from start to the tray's exit entry, or
// to the window's close on a desktop without a tray.
// Each scenario that runs the event loop to its end is its own test process.
#include "AppSetting.h"
#include "MonitorStartup.h"
#include "boxanswerer.h"
#include "VexaPrinterToolWidget.h"
#include "monitorrig.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <memory>
#include <vector>

using namespace monitorrig;
using testsupport::BoxAnswerer;
using testsupport::SeenBox;

namespace {

// Processes whose command column of `ps -A` shows a chosen name: symlinks
// to sleep, named as wanted.
class NamedSleepers
{
public:
    ~NamedSleepers()
    {
        for (auto &process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    bool start(const QString &name)
    {
        const QString link = m_dir.path() + QLatin1Char('/') + name;
        if (!QFileInfo::exists(link) && !QFile::link(QStringLiteral("/bin/sleep"), link))
            return false;
        auto process = std::make_unique<QProcess>();
        process->start(link, {QStringLiteral("300")});
        if (!process->waitForStarted(5000))
            return false;
        m_processes.push_back(std::move(process));
        return true;
    }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Longer than the 15 characters `ps` shows, unique to this process.
QString probeName()
{
    return QStringLiteral("mp%1-statusmonitor").arg(::getpid());
}

struct Argv
{
    explicit Argv(const QList<QByteArray> &args) : m_args(args)
    {
        for (QByteArray &arg : m_args)
            m_pointers.push_back(arg.data());
        m_pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_args.size()); }
    char **argv() { return m_pointers.data(); }

private:
    QList<QByteArray> m_args;
    std::vector<char *> m_pointers;
};

VexaPrinterToolWidget *monitorWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<VexaPrinterToolWidget *>(widget))
            return window;
    }
    return nullptr;
}

}  // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestMonitorStartup : public QObject
{
    Q_OBJECT
private slots:
    void checkIsHide_data();
    void checkIsHide();
    void checkIsRunningCountsTheNameInItsFirst15Characters();
    // One process each: they end the event loop.
    void upperCaseHideStartsInTheTrayOnly();
    void doubleDashHideShowsTheWindow();
    void hideWithoutATrayShowsTheWindow();
    void closingWithoutATrayRunsTheExitSequence();
    void secondInstanceShowsItsBoxAndReturnsZero();

private:
    bool runUntilExit(const QList<QByteArray> &args, bool &visible);
};

void TestMonitorStartup::checkIsHide_data()
{
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<bool>("hide");
    QTest::newRow("-hide") << QList<QByteArray>{"status-monitor", "-hide"} << true;
    QTest::newRow("-HIDE") << QList<QByteArray>{"status-monitor", "-HIDE"} << true;
    QTest::newRow("-HiDe after others") << QList<QByteArray>{"status-monitor", "x", "--y", "-HiDe"} << true;
    QTest::newRow("--hide") << QList<QByteArray>{"status-monitor", "--hide"} << false;
    QTest::newRow("hide") << QList<QByteArray>{"status-monitor", "hide"} << false;
    QTest::newRow("-hidden") << QList<QByteArray>{"status-monitor", "-hidden"} << false;
    QTest::newRow("program name only") << QList<QByteArray>{"-hide"} << false;
    QTest::newRow("no arguments") << QList<QByteArray>{"status-monitor"} << false;
}

void TestMonitorStartup::checkIsHide()
{
    QFETCH(QList<QByteArray>, args);
    QFETCH(bool, hide);
    Argv argv(args);
    QCOMPARE(CheckIsHide(argv.argc(), argv.argv()), hide);
}

void TestMonitorStartup::checkIsRunningCountsTheNameInItsFirst15Characters()
{
    const QString name = probeName();
    QCoreApplication::setApplicationName(name);
    NamedSleepers sleepers;
    QVERIFY(!CheckIsRunning());
    QVERIFY(sleepers.start(name));
    QVERIFY(!CheckIsRunning());   // one copy: the running program itself is the other line
    // The command column in another letter case, and nowhere else in the line: not counted.
    QVERIFY(sleepers.start(name.toUpper()));
    QVERIFY(!CheckIsRunning());
    QVERIFY(sleepers.start(name));
    QVERIFY(CheckIsRunning());
    QVERIFY(!QFileInfo::exists(InstallRoot::ToolDir() + QStringLiteral("/pslist.tmp")));
}

// Runs the program as main does; a timer notes the window's visibility and
// takes the tray's exit entry.
bool TestMonitorStartup::runUntilExit(const QList<QByteArray> &args, bool &visible)
{
    // The scenarios of this binary run side by side: a name of this process
    // alone keeps them from seeing each other as a running copy.
    QCoreApplication::setApplicationName(probeName());
    InstallTree tree;
    tree.writePrinterList({usbPrinter(QStringLiteral("Telmor-A"))});
    bool seen = false;
    QTimer::singleShot(800, [&] {
        VexaPrinterToolWidget *window = monitorWindow();
        if (!window)
            return QCoreApplication::exit(7);
        seen = true;
        visible = window->isVisible();
        window->findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
    });
    Argv argv(args);
    const int result = RunStatusMonitor(*qApp, argv.argc(), argv.argv());
    return seen && result == 0 && !monitorWindow();
}

void TestMonitorStartup::upperCaseHideStartsInTheTrayOnly()
{
    VexaPrinterToolWidget::SetTrayAvailableForTests(true);
    bool visible = true;
    QVERIFY(runUntilExit({"status-monitor", "-HIDE"}, visible));
    QVERIFY(!visible);
}

void TestMonitorStartup::doubleDashHideShowsTheWindow()
{
    bool visible = false;
    QVERIFY(runUntilExit({"status-monitor", "--hide"}, visible));
    QVERIFY(visible);
}

void TestMonitorStartup::hideWithoutATrayShowsTheWindow()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this desktop has a tray");
    bool visible = false;
    QVERIFY(runUntilExit({"status-monitor", "-hide"}, visible));
    QVERIFY(visible);
}

void TestMonitorStartup::closingWithoutATrayRunsTheExitSequence()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this desktop has a tray");
    QCoreApplication::setApplicationName(probeName());
    InstallTree tree;
    tree.writePrinterList({usbPrinter(QStringLiteral("Telmor-A"))});
    bool seen = false;
    bool windowShown = true;
    bool trayShown = true;
    bool settingsShown = true;
    QTimer::singleShot(800, [&] {
        VexaPrinterToolWidget *window = monitorWindow();
        if (!window)
            return QCoreApplication::exit(7);
        seen = true;
        window->findChild<QAction *>(QStringLiteral("actionSetting"))->trigger();
        window->close();
        windowShown = window->isVisible();
        trayShown = window->findChild<QSystemTrayIcon *>()->isVisible();
        settingsShown = window->SettingDialog()->isVisible();
    });
    // A close that only hid the window would leave the loop running.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(7); });
    Argv argv({"status-monitor"});
    QCOMPARE(RunStatusMonitor(*qApp, argv.argc(), argv.argv()), 0);
    QVERIFY(seen);
    QVERIFY(!windowShown);
    QVERIFY(!trayShown);
    QVERIFY(!settingsShown);
    QVERIFY(!monitorWindow());
}

void TestMonitorStartup::secondInstanceShowsItsBoxAndReturnsZero()
{
    const QString name = probeName();
    QCoreApplication::setApplicationName(name);
    NamedSleepers sleepers;
    QVERIFY(sleepers.start(name));
    QVERIFY(sleepers.start(name));

    BoxAnswerer boxes;
    bool windowDuringBox = true;
    boxes.onDialog<QMessageBox>([&](QMessageBox *box) {
        windowDuringBox = monitorWindow() != nullptr;
        box->buttons().first()->click();
    });
    InstallTree tree;
    Argv argv({"status-monitor"});
    QCOMPARE(RunStatusMonitor(*qApp, argv.argc(), argv.argv()), 0);
    QCOMPARE(boxes.seen().size(), 1);
    const SeenBox &box = boxes.seen().first();
    QCOMPARE(box.title, QStringLiteral("澜拓激光打印机助手"));
    QCOMPARE(box.text, QStringLiteral("澜拓激光打印机助手已经处于运行中！"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("确  定")});
    QVERIFY(!windowDuringBox);
    QVERIFY(!monitorWindow());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestMonitorStartup test;
    // A plain run leaves out the scenarios: after the first exit every
    // later event loop of the process would return at once.
    if (argc == 1)
        return QTest::qExec(&test, {QString::fromLocal8Bit(argv[0]), QStringLiteral("checkIsHide"),
                                    QStringLiteral("checkIsRunningCountsTheNameInItsFirst15Characters")});
    return QTest::qExec(&test, argc, argv);
}

#include "TestMonitorStartup.moc"
