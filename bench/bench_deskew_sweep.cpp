// Deskew over many generated pages, each through the path a scanned page
// takes: the raw page file, the page list's intake with its JPEG round trip
// at the profile's quality, then deskew switched on. Prints the share of
// pages straightened (the correction is minus the whole degrees of the tilt,
// one off only within 0.15 degrees of a whole degree), the share left alone
// and the count of pages turned the wrong way, with every page that was not
// straightened.
//
//   bench_deskew_sweep [-n pages] [-first seed] [-j threads] [-v] [-save dir] [seed ...]
//
// Seeds given by name are run instead of the range; -v prints every page;
// -save writes each page that was not straightened as PNG into dir.

#include "installroot.h"
#include "randompages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

struct Result
{
    uint32_t seed = 0;
    randompages::PageRecipe recipe;
    bool ran = false;
    int correction = 0;
    randompages::Outcome outcome = randompages::Outcome::Wrong;
    QString error;
};

const char *OutcomeName(randompages::Outcome o)
{
    switch (o) {
    case randompages::Outcome::Straightened:
        return "straightened";
    case randompages::Outcome::LeftAlone:
        return "left alone";
    default:
        return "WRONG";
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Pages are drawn with fonts, which need the GUI application; no display.
    std::vector<char *> args(argv, argv + argc);
    char platform[] = "-platform", offscreen[] = "offscreen";
    args.insert(args.begin() + 1, {platform, offscreen});
    int qtArgc = int(args.size());
    QGuiApplication app(qtArgc, args.data());
    qInstallMessageHandler(quietMessages);

    int count = 500, threads = 8;
    uint32_t first = 1;
    bool verbose = false;
    QString saveDir;
    std::vector<uint32_t> seeds;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == "-n" && i + 1 < a.size())
            count = a[++i].toInt();
        else if (a[i] == "-first" && i + 1 < a.size())
            first = a[++i].toUInt();
        else if (a[i] == "-j" && i + 1 < a.size())
            threads = std::max(1, a[++i].toInt());
        else if (a[i] == "-v")
            verbose = true;
        else if (a[i] == "-save" && i + 1 < a.size())
            saveDir = a[++i];
        else
            seeds.push_back(a[i].toUInt());
    }
    if (seeds.empty())
        for (int i = 0; i < count; ++i)
            seeds.push_back(first + uint32_t(i));

    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    InstallRoot::SetRootForTests(root.path());
    QDir().mkpath(root.filePath("pages"));

    std::vector<Result> results(seeds.size());
    std::atomic<size_t> next{0};
    QMutex printLock;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < seeds.size(); i = next++) {
                Result &r = results[i];
                r.seed = seeds[i];
                r.recipe = randompages::Make(r.seed);
                const QImage page = randompages::Render(r.recipe);
                r.ran = randompages::DeskewThroughPageList(page, r.recipe, root.filePath("pages"), r.correction, &r.error);
                r.outcome = r.ran ? randompages::Judge(r.recipe.tilt, r.correction) : randompages::Outcome::Wrong;
                if (r.ran && r.outcome != randompages::Outcome::Straightened && !saveDir.isEmpty())
                    page.save(QStringLiteral("%1/seed-%2.png").arg(saveDir).arg(r.seed));
                if (verbose || r.outcome != randompages::Outcome::Straightened) {
                    QMutexLocker lock(&printLock);
                    std::printf("%-12s correction %+3d (expected %+3d)  %s%s\n", OutcomeName(r.outcome), r.correction,
                                randompages::ExpectedCorrection(r.recipe.tilt),
                                qPrintable(randompages::Describe(r.recipe)),
                                r.ran ? "" : qPrintable(QStringLiteral("  failed: ") + r.error));
                    std::fflush(stdout);
                }
            }
        });
    }
    for (std::thread &w : workers)
        w.join();

    int straight = 0, alone = 0, wrong = 0, failed = 0;
    for (const Result &r : results) {
        if (!r.ran)
            ++failed;
        else if (r.outcome == randompages::Outcome::Straightened)
            ++straight;
        else if (r.outcome == randompages::Outcome::LeftAlone)
            ++alone;
        else
            ++wrong;
    }
    const double n = double(results.size());
    std::printf("\n%zu pages (seeds %u..%u unless named), %.1f s wall with %d threads\n", results.size(),
                results.empty() ? 0u : results.front().seed, results.empty() ? 0u : results.back().seed,
                double(timer.elapsed()) / 1000.0, threads);
    std::printf("straightened  %4d  %5.1f %%\n", straight, 100.0 * straight / n);
    std::printf("left alone    %4d  %5.1f %%\n", alone, 100.0 * alone / n);
    std::printf("wrong turns   %4d\n", wrong);
    if (failed)
        std::printf("not run       %4d\n", failed);
    return failed ? 1 : 0;
}
