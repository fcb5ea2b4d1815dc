// Timed runs of the scanner window (offscreen) against the stand-in scanner
// backend in a temporary install tree:
//
//   startup    process start to window shown, in fresh child processes
//   feeder     longest event-loop stall during a 10-page 300 dpi feeder job,
//              next to the page intake time of one such page
//   teardown   window destruction after a 50-page session
//   edit       one fine-angle step and one turn at 300 and 600 dpi
//   strip      rebuilding the thumbnail strip for 10, 50 and 200 pages
//   ocr        event-loop gaps of a 50 ms timer while OCR runs (tesseract)
//
//   bench_scanwindow [NAME...]     the named runs (all without a name)

#include "appstartup.h"
#include "installroot.h"
#include "mainwindow.h"
#include "pagegen.h"
#include "scantree.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Lets only critical and fatal messages through to stderr, so debug, info and warning output does
// not mix with the result lines. Qt still aborts the process after a fatal message has been
// printed here.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// A tree with a feeder scanner serving `pages` sheets of a 300 dpi text page.
std::unique_ptr<QTemporaryDir> MakeTree(int pages, const QImage &sheet)
{
    // The returned object owns the folder and deletes it when destroyed. Callers declare it before
    // the window, so the window goes first and never outlives its files.
    auto dir = std::make_unique<QTemporaryDir>();
    const QString root = dir->path();
    QDir().mkpath(root + "/scan/tmp");
    QDir().mkpath(root + "/cfg");
    QDir().mkpath(root + "/home");
    QFile list(root + "/cfg/printerlist.ini");
    list.open(QIODevice::WriteOnly);
    list.write("[Main]\nCount=0\n");
    list.close();
    fakesane::WriteSheet(root + "/scan/sheet.ppm", sheet);
    // One device whose flatbed and feeder sheets all name the same picture: a 50-page job adds 50
    // config lines but needs a single file on disk.
    QString config = "device fake:feeder Telmor \"Telmor KR6600\" mfp adf\nflatbed sheet.ppm\n";
    for (int i = 0; i < pages; ++i)
        config += "page sheet.ppm\n";
    fakesane::InstallBackend(root, config);
    // The install root and HOME are process-wide, so each new tree replaces the last one's. Both
    // have to be set before a MainWindow is constructed.
    InstallRoot::SetRootForTests(root);
    qputenv("HOME", QFile::encodeName(root + "/home"));
    return dir;
}

std::unique_ptr<MainWindow> OpenWindow()
{
    // The scanner box fills while the event loop runs, so the window comes back once an entry has
    // appeared or 20 s have passed.
    auto w = std::make_unique<MainWindow>();
    w->show();
    (void)QTest::qWaitFor([&] { return w->form()->cbx_scanners->count() > 0; }, 20000);
    return w;
}

// Runs a feeder job with the panel at `dpi`; the longest gap between two
// ticks of a 5 ms timer while it runs, in ms.
double FeederJob(MainWindow &w, const QString &dpi, double *jobSeconds, double *stallToResults = nullptr,
                 double *longestIntake = nullptr)
{
    Ui::MainWindow *ui = w.form();
    // Three boxes are set by position, so reordering their entries changes what is measured. The
    // resolution is looked up by its text; findText gives -1 for a text that is not there, which
    // leaves nothing selected.
    ui->cbx_scanSource->setCurrentIndex(1);
    ui->cbx_colorFormat->setCurrentIndex(0);
    ui->cbx_resolution->setCurrentIndex(ui->cbx_resolution->findText(dpi));
    ui->cbx_saveType->setCurrentIndex(0);
    QElapsedTimer gap;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // Ticks are delivered by the event loop under test: a handler that blocks for 80 ms delays the
    // next tick, and about 80 ms is recorded. An idle loop still shows roughly the 5 ms interval.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    // A feeder page's intake in the window runs from the progress restart at
    // the top of loadPic to the return of loadPicSignal's first receiver.
    QElapsedTimer intake;
    double intakeMax = 0;
    // With ticker as context, this connection and the two below end when ticker is destroyed. The
    // window outlives this call, and a later signal would otherwise write to locals that are gone.
    QObject::connect(&w, &MainWindow::sigScanProgressCtrlStart, &ticker, [&] { intake.start(); },
                     Qt::DirectConnection);
    // Receivers run in connection order, so this one reads the clock after those connected earlier
    // have returned. isValid() skips a page signalled before any progress start.
    QObject::connect(&w, &MainWindow::loadPicSignal, &ticker, [&] {
        if (intake.isValid())
            intakeMax = std::max(intakeMax, double(intake.nsecsElapsed()) / 1e6);
    });
    QElapsedTimer job;
    // The job ends with scanFinished(); building the results page follows.
    double jobStall = -1;
    // Freezes the maximum at the end of the job, so building the results page does not count. The
    // value -1 means the signal never came, and the overall maximum is returned instead.
    QObject::connect(&w, &MainWindow::scanFinished, &ticker, [&] { jobStall = longest; });
    job.start();
    gap.start();
    ticker.start();
    ui->pb_scan->click();
    (void)QTest::qWaitFor([&] { return ui->widget_imageProcess->isVisible(); }, 600000);
    ticker.stop();
    if (jobSeconds)
        *jobSeconds = double(job.nsecsElapsed()) / 1e9;
    // The last gap is still open, as no tick has closed it. If the longest closed gap is 40 ms and
    // the results page took 300 ms since the last tick, 300 is reported.
    if (stallToResults)
        *stallToResults = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
    if (longestIntake)
        *longestIntake = intakeMax;
    return jobStall >= 0 ? jobStall : longest;
}

// The parent holds the clock, so process creation and library loading count too; it stops at the
// child's first output. Of the five sorted times, index 2 is the median and the first is the best.
void Startup(const QString &self)
{
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        QProcess child;
        QElapsedTimer t;
        t.start();
        child.start(self, {"--startup-child"});
        child.waitForReadyRead(30000);
        times << double(t.nsecsElapsed()) / 1e6;
        child.waitForFinished(30000);
    }
    std::sort(times.begin(), times.end());
    std::printf("startup: process start to window shown: median %.0f ms, best %.0f ms (target <= 500 ms)\n",
                times[times.size() / 2], times.first());
}

int StartupChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    auto tree = MakeTree(1, fakesane::TextPage(0, QSize(425, 550)));
    MainWindow w;
    w.show();
    app.setStyleSheet(ScannerAppStyleSheet());
    QCoreApplication::processEvents();
    std::printf("shown\n");
    // Stdout is a pipe here and therefore buffered: without the flush the line would leave only at
    // exit, and the parent would time the window's destruction as well.
    std::fflush(stdout);
    return 0;
}

void Feeder()
{
    const QImage sheet = pagegen::TextPage(300, 0);
    auto tree = MakeTree(10, sheet);
    auto w = OpenWindow();
    double seconds = 0;
    double withResults = 0;
    double inWindow = 0;
    const double stall = FeederJob(*w, "300 dpi", &seconds, &withResults, &inWindow);
    // Counted from the window's own list, so a job that delivered fewer than ten sheets shows in
    // the printed line.
    const int pages = w->pageList().getImageCount();
    // One page's intake on its own: the raw file the job writes, taken in.
    QImage rgb = sheet.convertToFormat(QImage::Format_RGB888);
    const QString file = tree->path() + "/scan/tmp/bench.rgb";
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    // Written row by row because QImage pads rows to four bytes: a 425-pixel row has 1275 bytes of
    // pixels in a 1276-byte line, and the padding must stay out of the raw file.
    for (int y = 0; y < rgb.height(); ++y)
        out.write(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    out.close();
    vexa::Libimageprocess list;
    list.setDPI(300);
    QElapsedTimer t;
    t.start();
    list.appendRGBDataImage(QFile::encodeName(file).toStdString(), rgb.width(), rgb.height());
    const double intake = double(t.nsecsElapsed()) / 1e6;
    std::printf("feeder: %d pages at 300 dpi in %.1f s; longest event-loop stall %.0f ms during the job, %.0f ms "
                "up to the results page shown; page intake: %.0f ms alone (page pipeline), longest %.0f ms in the "
                "window (with its thumbnail, beside the scanning thread); target stall <= longest intake + 50 = %.0f ms\n",
                pages, seconds, stall, withResults, intake, inWindow, inWindow + 50);
}

void Teardown()
{
    auto tree = MakeTree(50, pagegen::TextPage(150, 0));
    auto w = OpenWindow();
    FeederJob(*w, "150 dpi", nullptr);
    // Read before the reset, since the page list goes away with the window.
    const int pages = w->pageList().getImageCount();
    QElapsedTimer t;
    t.start();
    w.reset();
    std::printf("teardown: %d-page session at 150 dpi, window destroyed in %.0f ms (target <= 1000 ms)\n", pages,
                double(t.nsecsElapsed()) / 1e6);
}

void Edit()
{
    for (int dpi : {300, 600}) {
        QImage page = pagegen::TextPage(dpi, 2);
        vexa::Libimageprocess list;
        list.setDPI(unsigned(dpi));
        list.appendImage(&page);
        QElapsedTimer t;
        t.start();
        list.setFineAngle(0, 1);
        // Fetching the strip picture is part of the timed step; endImage takes the picture back.
        list.endImage(list.getShowImage(0, 158, 224, vexa::vexa_color_color));
        const double fine = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        // Turns the page whose fine angle was just set, so swapping the two steps would change
        // both figures.
        list.rote90Right(0);
        list.endImage(list.getShowImage(0, 158, 224, vexa::vexa_color_color));
        const double turn = double(t.nsecsElapsed()) / 1e6;
        std::printf("edit: %d dpi: fine-angle step %.0f ms, turn %.0f ms (each re-runs the page pipeline)\n", dpi,
                    fine, turn);
    }
}

void Strip()
{
    auto tree = MakeTree(1, fakesane::TextPage(0, QSize(425, 550)));
    auto w = OpenWindow();
    QImage page = pagegen::TextPage(75, 0);
    for (int count : {10, 50, 200}) {
        // One window serves all three counts. Without emptying it, the second round would hold 60
        // pages instead of 50.
        w->pageList().clearList();
        w->initUIData();
        for (int i = 0; i < count; ++i)
            w->pageList().appendImage(&page);
        QElapsedTimer t;
        t.start();
        w->showScanResultSlot();
        const double first = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        w->showScanResultSlot();
        const double again = double(t.nsecsElapsed()) / 1e6;
        std::printf("strip: %d pages: first build %.0f ms (decodes each thumbnail), rebuild %.0f ms "
                    "(target <= 500 ms for 200 pages)\n",
                    count, first, again);
    }
}

void Ocr()
{
    auto tree = MakeTree(1, pagegen::TextPage(300, 0));
    QDir().mkpath(tree->path() + "/bin");
    QDir().mkpath(tree->path() + "/data");
    // Puts the system's tesseract and its language data into the temporary tree, under the names
    // used there.
    QFile::link("/usr/bin/tesseract", tree->path() + "/bin/telmorocr");
    QFile::link("/usr/share/tesseract-ocr/5/tessdata", tree->path() + "/data/telmortessdata");
    auto w = OpenWindow();
    FeederJob(*w, "300 dpi", nullptr);
    // Replaces the save dialog with a function that returns at once, so nothing waits for an
    // answer in an unattended run.
    MainWindow::fileDialogs().saveFileName = [](const QString &, const QString &) { return QString(); };
    QElapsedTimer gap;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The interval includes the timer's own 50 ms, so a 100 ms reading means a tick about 50
        // ms late.
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    QElapsedTimer run;
    run.start();
    gap.start();
    ticker.start();
    // The wait below ends at once if the state is already Idle, so this slot has to leave the
    // window busy when it returns.
    w->on_pb_ocr_clicked();
    (void)QTest::qWaitFor([&] { return w->busyState() == MainWindow::Idle; }, 600000);
    ticker.stop();
    std::printf("ocr: one 300 dpi page recognised in %.1f s; a 50 ms timer's longest interval %.0f ms "
                "(target: no gap over 100 ms)\n",
                double(run.nsecsElapsed()) / 1e9, longest);
}

}  // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so this comes first. Child
    // processes inherit both variables, which also holds OpenMP programs started from here to one
    // thread.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("OMP_THREAD_LIMIT", "1");
    // Tested before the application object below exists: StartupChild creates its own, and a
    // process may have only one.
    if (argc > 1 && QByteArray(argv[1]) == "--startup-child")
        return StartupChild(argc, argv);
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    // Runs open and close windows in turn; closing the last one must not ask the application to
    // quit between them.
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList runs = app.arguments().mid(1);
    if (runs.isEmpty())
        runs = {"startup", "feeder", "teardown", "edit", "strip", "ocr"};
    // Runs go in the order given, and a repeated name runs again. An unknown name matches no
    // branch and prints nothing.
    for (const QString &run : runs) {
        if (run == "startup")
            Startup(app.applicationFilePath());
        else if (run == "feeder")
            Feeder();
        else if (run == "teardown")
            Teardown();
        else if (run == "edit")
            Edit();
        else if (run == "strip")
            Strip();
        else if (run == "ocr")
            Ocr();
        // Makes each result visible as soon as its run ends, even when the output goes to a file
        // or pipe.
        std::fflush(stdout);
    }
    return 0;
}
