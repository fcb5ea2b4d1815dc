// Idle cost of the status monitor: the real window with 10 printers in a
// temporary install root whose status records stay unchanged, so every
// second brings ten file-status queries and nothing else. After the rows
// show their records, the whole process's CPU time (all threads) and its
// voluntary context switches, the wakeups, are counted over the run.
// Target: CPU time at most 0.2 % of one core.
//
// Usage: bench_monitor_idle [seconds]   (default 60; runs offscreen)

#include "TrayNotifier.h"
#include "VexaPrinterToolWidget.h"
#include "installroot.h"
#include "statusrecords.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPrinters = 10;

struct Usage
{
    double cpuSeconds;
    long wakeups;
};

Usage Now()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {cpu, usage.ru_nvcsw};
}

class SilentNotifier : public TrayNotifier
{
public:
    void ShowMessage(const QString &, const QString &, QSystemTrayIcon::MessageIcon, int) override {}
};

void WriteTree(const QString &root)
{
    QDir(root).mkpath(QStringLiteral("cfg"));
    QSettings ini(InstallRoot::PrinterListFile(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Main/Count"), kPrinters);
    for (int i = 0; i < kPrinters; ++i) {
        const QString name = QStringLiteral("Telmor-%1").arg(i);
        ini.beginGroup(QStringLiteral("printer_%1").arg(i));
        ini.setValue(QStringLiteral("Name"), name);
        ini.setValue(QStringLiteral("Model"), QStringLiteral("KR7750"));
        ini.setValue(QStringLiteral("ConnectType"), 1);
        ini.setValue(QStringLiteral("Port"), QStringLiteral("Telmor/KR7750?serial=%1").arg(i));
        ini.setValue(QStringLiteral("URI"), QStringLiteral("usb://Telmor/KR7750?serial=%1").arg(i));
        ini.endGroup();
        QSaveFile record(InstallRoot::StatusRecordFile(name));
        if (!record.open(QIODevice::WriteOnly) || record.write(statusrecords::statusRecord(0, 8000 + i)) < 0
            || !record.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(record.fileName()));
            std::exit(2);
        }
    }
}

bool AllRowsShowTheirRecords(QTableWidget *table)
{
    if (table->rowCount() != kPrinters)
        return false;
    for (int row = 0; row < kPrinters; ++row) {
        const QTableWidgetItem *status = table->item(row, 3);
        if (!status || status->text() != QStringLiteral("就绪"))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    InstallRoot::SetRootForTests(dir.path());
    WriteTree(dir.path());

    VexaPrinterToolWidget window;
    window.SetTrayNotifier(std::make_unique<SilentNotifier>());
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableDeviceManage"));

    // Warm-up: until every row shows its record, then one quiet second more.
    QElapsedTimer warmup;
    warmup.start();
    while (!AllRowsShowTheirRecords(table)) {
        if (warmup.elapsed() > 20000) {
            std::fprintf(stderr, "the rows did not show their records within 20 s\n");
            return 2;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    app.exec();

    const Usage before = Now();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const Usage after = Now();
    const double elapsed = wall.elapsed() / 1000.0;

    const double cpu = after.cpuSeconds - before.cpuSeconds;
    const double percent = 100.0 * cpu / elapsed;
    const double wakeups = (after.wakeups - before.wakeups) / elapsed;
    std::printf("printers                %d\n", kPrinters);
    std::printf("measured                %.1f s\n", elapsed);
    std::printf("cpu time                %.1f ms (%.3f %% of one core; target <= 0.2 %%)\n", cpu * 1000.0, percent);
    std::printf("wakeups                 %.1f per second (voluntary context switches, all threads)\n", wakeups);
    std::printf("result                  %s\n", percent <= 0.2 ? "PASS" : "FAIL");
    return percent <= 0.2 ? 0 : 1;
}
