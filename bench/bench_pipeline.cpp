// Timed run of one scanned page through intake and the page pipeline, with
// every processing step on, for a generated A4 colour page (text and photo)
// at 300 and 600 dpi. Each configuration runs in a child process of its own
// so that its peak memory (ru_maxrss) is its own; the page file is made by
// another child beforehand so the generator's memory does not count. Then
// the whole program, timed from outside beside unpaper and ImageMagick on
// the same text page: user and system CPU, wall time, peak memory.
//
//   bench_pipeline                      all configurations, summary lines
//   bench_pipeline --whole              the whole-process comparison only
//   bench_pipeline --run DPI KIND DIR THREADS    one configuration (internal)
//   bench_pipeline --page DPI KIND DIR THREADS   the same without the breakdown
//   bench_pipeline --once DPI KIND DIR THREADS [PAGES]   one pass, every step on (internal; 0 pages: start-up only)
//   bench_pipeline --generate DPI KIND DIR       write the page file (internal)

#include "childusage.h"
#include "installroot.h"
#include "libimageprocess.h"
#include "pagegen.h"
#include "pixels.h"
#include "scanimage.h"
#include "vexascansdk.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr double kWallTarget300 = 0.25;
constexpr double kWallTarget600 = 0.6;
constexpr double kPeakTargetMB600 = 400;
// The kernel's share of the whole program's CPU time.
constexpr double kSysShareTarget = 10.0;
// Pages of the feeder batch run in one process.
constexpr int kBatchPages = 5;

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakMB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

Timing timed(const std::function<void()> &fn)
{
    QElapsedTimer timer;
    const double cpu0 = cpuSeconds();
    timer.start();
    fn();
    return Timing{double(timer.nsecsElapsed()) / 1e9, cpuSeconds() - cpu0};
}

void report(const char *stage, const Timing &t)
{
    std::printf("  %-34s wall %7.3f s  cpu %7.3f s\n", stage, t.wall, t.cpu);
}

// The first page file of a job in the tree at dir.
QString pageFile(const QString &dir)
{
    InstallRoot::SetRootForTests(dir);
    return QString::fromStdString(VexaPageFileName(InstallRoot::ScanPageFilePrefixStd(), 0));
}

int generate(int dpi, const QString &kind, const QString &dir)
{
    // Tilted by a known angle so the deskew step has work to do.
    const QImage page = kind == "photo" ? pagegen::PhotoPage(dpi, 3.0) : pagegen::TextPage(dpi, 2.0);
    const QString file = pageFile(dir);  // sets the install root
    QDir().mkpath(InstallRoot::ScanTmpDir());
    if (!pagegen::WriteRawPage(file, page))
        return 1;
    std::printf("%d %d\n", page.width(), page.height());
    return 0;
}

int run(int dpi, const QString &kind, const QString &dir, int threads, bool breakdown)
{
    qInstallMessageHandler(quietMessages);
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    InstallRoot::SetRootForTests(dir);
    const QSize size = pagegen::A4Pixels(dpi);
    std::printf("%s page, %d dpi, %d x %d, %d thread%s\n", qPrintable(kind), dpi, size.width(), size.height(),
                threads, threads == 1 ? "" : "s");

    vexa::Libimageprocess store;
    store.setColorFormat(vexa::vexa_color_color);
    store.setDPI(unsigned(dpi));
    store.setQuality(70);
    store.setMedianBlur(true, vexa::MEDIAN_DEFAULT_VALUE);
    bool ok = true;
    const Timing intake = timed([&] { ok &= store.appendRGBDataImage(pageFile(dir).toStdString(), size.width(), size.height()); });
    report("intake (read, noise filter, store)", intake);

    // Switching the steps on one by one, each a pipeline re-run.
    report("+ background reset", timed([&] { ok &= store.setResetBGColor(0, true, 0xFFFFFFFF); }));
    report("+ deskew", timed([&] { ok &= store.setDeskew(0, true); }));
    report("+ automatic border removal", timed([&] { ok &= store.setElimBorder(0, true); }));
    const QRect crop(size.width() / 20, size.height() / 20, size.width() * 9 / 10, size.height() * 9 / 10);
    report("+ manual crop", timed([&] { ok &= store.setElimBorderRect(0, crop); }));
    store.setContract(0, 20);
    store.setBrightness(0, 10);
    store.setGamma(0, 12);
    report("+ rotation (right turn)", timed([&] { ok &= store.rote90Right(0); }));
    const Timing pipeline = timed([&] { ok &= store.setFineAngle(0, 1); });
    report("pipeline, every step on (fine angle)", pipeline);
    Timing show = timed([&] { store.endImage(store.getShowImage(0, 158, 224, vexa::vexa_color_color)); });
    report("strip picture 158 x 224", show);
    for (auto colour : {vexa::vexa_color_color, vexa::vexa_color_gray, vexa::vexa_color_mono}) {
        const char *names[] = {"save image, colour", "save image, gray", "save image, mono"};
        report(names[colour], timed([&] {
                   QImage *image = store.getSaveImage(0, colour);
                   ok &= image != nullptr;
                   store.endImage(image);
               }));
    }

    const double page = intake.wall + pipeline.wall;
    const double target = dpi >= 600 ? kWallTarget600 : kWallTarget300;
    std::printf("RESULT %s %d %d %.3f %.3f %.3f %.3f %.1f %d\n", qPrintable(kind), dpi, threads, intake.wall,
                pipeline.wall, page, intake.cpu + pipeline.cpu, peakMB(), ok ? 1 : 0);
    std::printf("  page (intake + pipeline) %.3f s wall, target %.2f s; peak %.0f MB\n", page, target, peakMB());
    if (!breakdown)
        return ok ? 0 : 1;
    // The steps one at a time on a freshly generated page (after the peak
    // memory above was taken), for the breakdown.
    std::printf(" breakdown, one step at a time:\n");
    QImage source = kind == "photo" ? pagegen::PhotoPage(dpi, 3.0) : pagegen::TextPage(dpi, 2.0);
    vexa::ScanImage probe;
    probe.setMedianBlur(true, vexa::MEDIAN_DEFAULT_VALUE);
    probe.setResetBGColor(true, 0xFFFFFFFF);
    probe.setDeskew(true);
    probe.setElimBorder(true);
    QByteArray jpeg;
    report("  noise filter", timed([&] { probe.handleMedianBlur(&source, vexa::MEDIAN_DEFAULT_VALUE); }));
    report("  encode JPEG q70 (source)", timed([&] { vexa::pixels::encodeJpeg(source, 70, jpeg); }));
    report("  decode JPEG (source)", timed([&] { vexa::pixels::readData(jpeg, source); }));
    report("  background reset", timed([&] { probe.handleResetBGColor(&source, 0xFFFFFFFF); }));
    const Timing deskew = timed([&] { probe.handleDeskew(&source); });
    report("  deskew estimate", deskew);
    std::printf("  %-34s %d degrees\n", "  skew found", probe.getSkewAngle());
    // The deskew step's share of a whole pipeline run with every step on.
    std::printf("DESKEW %.3f %.1f\n", deskew.wall, 100.0 * deskew.wall / pipeline.wall);
    report("  automatic border removal", timed([&] { probe.handleElimBorder(&source); }));
    report("  rotation by 1 degree", timed([&] { probe.handleRote(&source, 1, true); }));
    report("  rotation by 90 degrees", timed([&] { probe.handleRote(&source, 90, true); }));
    report("  encode JPEG q100 (processed)", timed([&] { vexa::pixels::encodeJpeg(source, 100, jpeg); }));
    report("  thumbnail", timed([&] { source = source.scaledToWidth(300, Qt::FastTransformation); }));
    return ok ? 0 : 1;
}

// One pass as a scan with every step chosen does it, for `pages` pages of a
// feeder batch (the page list keeps them all): the page file read, then
// noise filter, source JPEG, background reset, deskew, border removal and
// the processed page with its thumbnail.
int once(int dpi, const QString &dir, int threads, int pages)
{
    qInstallMessageHandler(quietMessages);
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    InstallRoot::SetRootForTests(dir);
    const QSize size = pagegen::A4Pixels(dpi);
    std::vector<std::unique_ptr<vexa::ScanImage>> list;
    for (int n = 0; n < pages; ++n) {
        // Read as the page list reads a scanner's page file.
        QImage page;
        if (!vexa::Libimageprocess::readRawPage(pageFile(dir).toStdString(), size.width(), size.height(), 3, page))
            return 1;
        auto scanned = std::make_unique<vexa::ScanImage>();
        scanned->setMedianBlur(true, vexa::MEDIAN_DEFAULT_VALUE);
        scanned->setResetBGColor(true, 0xFFFFFFFF);
        scanned->setDeskew(true);
        scanned->setElimBorder(true);
        if (!scanned->takeImage(std::move(page), unsigned(dpi), 70))
            return 1;
        list.push_back(std::move(scanned));
    }
    return 0;
}

// The whole program beside unpaper (defaults: deskew, filters, borders) and
// ImageMagick (`convert -deskew 40%`, JPEG out at quality 100) on the same
// text page, in turn, `runs` times each.
bool wholeProcess(const QString &self, int threads, int runs)
{
    const QString unpaper = QStandardPaths::findExecutable(QStringLiteral("unpaper"));
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    std::printf("\nWhole process, same text page, same run (median of %d runs each, in turn; %d threads):\n", runs,
                threads);
    PrintMemoryReturn();
    bool ok = true;
    for (int dpi : {300, 600}) {
        QTemporaryDir dir;
        QProcess gen;
        gen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gen.start(self, {"--generate", QString::number(dpi), "text", dir.path()});
        if (!gen.waitForFinished(-1) || gen.exitCode() != 0)
            return false;
        const QString raw = pageFile(dir.path());
        const QString keep = dir.filePath("page.rgb");
        const QString ppm = dir.filePath("page.ppm");
        QFile::copy(raw, keep);
        {
            // The same pixels for the outside tools: a PPM is a header and RGB rows.
            QFile in(keep), out(ppm);
            const QSize size = pagegen::A4Pixels(dpi);
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                return false;
            out.write(QByteArray("P6\n") + QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) +
                      "\n255\n");
            out.write(in.readAll());
        }
        const QStringList args = {QString::number(dpi), "text", dir.path(), QString::number(threads)};
        std::vector<ChildUsage> idle, single, batch, edits, unpaperRuns, magickRuns;
        for (int r = 0; r < runs; ++r) {
            QFile::remove(raw);
            QFile::copy(keep, raw);
            // The fixed cost in every figure below: the same start, no page.
            idle.push_back(RunChild(QStringList{self, "--once"} + args + QStringList{"0"}));
            single.push_back(RunChild(QStringList{self, "--once"} + args));
            batch.push_back(RunChild(QStringList{self, "--once"} + args + QStringList{QString::number(kBatchPages)}));
            QFile::remove(raw);
            QFile::copy(keep, raw);
            edits.push_back(RunChild(QStringList{self, "--page"} + args));
            if (!unpaper.isEmpty())
                unpaperRuns.push_back(RunChild({unpaper, "--overwrite", ppm, dir.filePath("unpaper.ppm")}));
            if (!convert.isEmpty())
                magickRuns.push_back(
                    RunChild({convert, ppm, "-deskew", "40%", "-quality", "100", dir.filePath("magick.jpg")}));
        }
        const ChildUsage ours = MedianUsage(single);
        const ChildUsage oursBatch = MedianUsage(batch);
        const ChildUsage oursEdits = MedianUsage(edits);
        std::printf(" A4 %d dpi:\n", dpi);
        PrintUsage("ours, start-up only (no page)", MedianUsage(idle));
        PrintUsage("ours, one pass, every step", ours);
        PrintUsage(qPrintable(QStringLiteral("ours, %1 pages in one process, one pass each").arg(kBatchPages)),
                   oursBatch);
        PrintUsage("ours, intake and every edit (as above)", oursEdits);
        if (!unpaperRuns.empty())
            PrintUsage("unpaper (defaults)", MedianUsage(unpaperRuns));
        if (!magickRuns.empty())
            PrintUsage("convert -deskew 40% (JPEG q100)", MedianUsage(magickRuns));
        for (const ChildUsage *u : {&ours, &oursBatch, &oursEdits}) {
            const double share = 100.0 * u->sys / std::max(1e-9, u->user + u->sys);
            std::printf("  %s: system time %.1f %% of cpu (target below %.0f %%, %s)\n",
                        u == &ours ? "one pass" : (u == &oursBatch ? "batch" : "every edit"), share, kSysShareTarget,
                        share < kSysShareTarget ? "met" : "MISSED");
            ok &= u->ok;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);  // text pages are painted with fonts
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "--generate")
        return generate(args[2].toInt(), args[3], args[4]);
    if (args.size() == 6 && (args[1] == "--run" || args[1] == "--page"))
        return run(args[2].toInt(), args[3], args[4], args[5].toInt(), args[1] == "--run");
    if ((args.size() == 6 || args.size() == 7) && args[1] == "--once")
        return once(args[2].toInt(), args[4], args[5].toInt(), args.size() == 7 ? args[6].toInt() : 1);
    if (args.size() == 2 && args[1] == "--whole")
        return wholeProcess(app.applicationFilePath(), QThreadPool::globalInstance()->maxThreadCount(), 5) ? 0 : 1;

    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    QStringList summary;
    bool allOk = true;
    for (int dpi : {300, 600}) {
        const double target = dpi >= 600 ? kWallTarget600 : kWallTarget300;
        double worstParallel = 0;
        double worstSingle = 0;
        double worstPeak = 0;
        QStringList details;
        for (const QString &kind : {QStringLiteral("text"), QStringLiteral("photo")}) {
            for (int t : {threads, 1}) {
                QTemporaryDir dir;
                QProcess gen;
                gen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                gen.start(app.applicationFilePath(), {"--generate", QString::number(dpi), kind, dir.path()});
                if (!gen.waitForFinished(-1) || gen.exitCode() != 0) {
                    std::fprintf(stderr, "page generation failed\n");
                    return 1;
                }
                // The machine may be shared: of two runs the faster one counts.
                QList<QByteArray> best;
                QList<QByteArray> bestDeskew;
                for (int repeat = 0; repeat < 2; ++repeat) {
                    QFile::copy(pageFile(dir.path()), pageFile(dir.path()) + ".keep");
                    QProcess child;
                    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                    child.start(app.applicationFilePath(),
                                {"--run", QString::number(dpi), kind, dir.path(), QString::number(t)});
                    child.waitForFinished(-1);
                    QFile::rename(pageFile(dir.path()) + ".keep", pageFile(dir.path()));
                    const QByteArray out = child.readAllStandardOutput();
                    QList<QByteArray> deskew;
                    for (const QByteArray &line : out.split('\n'))
                        if (line.startsWith("DESKEW "))
                            deskew = line.split(' ');
                    for (const QByteArray &line : out.split('\n')) {
                        if (!line.startsWith("RESULT "))
                            continue;
                        const QList<QByteArray> f = line.split(' ');
                        allOk &= f.size() == 10 && f[9] == "1";
                        if (f.size() == 10 && (best.isEmpty() || f[6].toDouble() < best[6].toDouble())) {
                            best = f;
                            bestDeskew = deskew;
                            std::fputs(out.constData(), stdout);
                        }
                    }
                }
                if (best.isEmpty()) {
                    allOk = false;
                    continue;
                }
                const double page = best[6].toDouble();
                const double peak = best[8].toDouble();
                (t == 1 ? worstSingle : worstParallel) = std::max(t == 1 ? worstSingle : worstParallel, page);
                worstPeak = std::max(worstPeak, peak);
                details << QString::asprintf(
                    "  %d dpi %-5s %2d thread%s: intake %.3f s + pipeline %.3f s = %.3f s wall, cpu %.3f s, "
                    "peak %.0f MB",
                    dpi, qPrintable(kind), t, t == 1 ? " " : "s", best[4].toDouble(), best[5].toDouble(), page,
                    best[7].toDouble(), peak);
                if (bestDeskew.size() == 3)
                    details.last() += QString::asprintf("; deskew step %.3f s (%.0f %% of the pipeline)",
                                                        bestDeskew[1].toDouble(), bestDeskew[2].toDouble());
            }
        }
        QString line = QString::asprintf(
            "SUMMARY A4 %d dpi: %.3f s wall per page (worst of text and photo, %d threads; target %.2f s, %s), "
            "single-thread %.3f s, peak %.0f MB",
            dpi, worstParallel, threads, target, worstParallel <= target ? "met" : "MISSED", worstSingle, worstPeak);
        if (dpi >= 600)
            line += QString::asprintf(" (target %.0f MB, %s)", kPeakTargetMB600,
                                      worstPeak <= kPeakTargetMB600 ? "met" : "MISSED");
        summary << line << details;
    }
    std::printf("\n");
    for (const QString &line : summary)
        std::printf("%s\n", qPrintable(line));
    allOk &= wholeProcess(app.applicationFilePath(), threads, 3);
    return allOk ? 0 : 1;
}
