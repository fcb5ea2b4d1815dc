// Deskew side by side on the same tilted 300 dpi page, rendered and turned by
// ImageMagick (body text on an A4 sheet, on white and with the scanner's dark
// lid around the sheet): the page pipeline's deskew step (estimate and turn),
// `convert -deskew 40%` and `unpaper` with its defaults, each with its wall
// time and the residual tilt it leaves. The residual is measured on each
// result twice: by ImageMagick's deskew angle of the middle of the page, and
// by this system's text search (tenths of a degree), so that neither tool is
// judged by its own meter alone.
//
//   bench_deskew [tilt]      tilt in degrees, 3.5 by default

#include "imagedata.h"
#include "imagehelper.h"
#include "installroot.h"
#include "magickpages.h"
#include "scanimage.h"
#include "skewmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Wall seconds of one outside program run; negative when it fails.
double runTool(const QString &program, const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// The text search's tilt of a page file in degrees (lines descending to the
// right positive).
double ourMeter(const QString &file)
{
    const QImage page = QImage(file).convertToFormat(QImage::Format_RGB32);
    if (page.isNull())
        return NAN;
    const QByteArray gray = ImageHelper::GrayLevels(page);
    ImageData data;
    data.Load(reinterpret_cast<const unsigned char *>(gray.constData()), unsigned(page.width()),
              unsigned(page.height()), 1);
    SkewManager manager;
    double angle = 0;
    manager.GetSkewAngle(true, data, angle, 0);
    return angle * 180 / 3.141592653589793;
}

void row(const char *who, double seconds, const QString &what, const QString &file)
{
    if (seconds < 0) {
        std::printf("  %-22s failed\n", who);
        return;
    }
    std::printf("  %-22s %7.3f s  %-15s residual tilt %+.2f degrees (ImageMagick's meter), %+.1f (ours)\n", who,
                seconds, qPrintable(what), magickpages::MeasuredTextTilt(file), ourMeter(file));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const double tilt = argc > 1 ? std::atof(argv[1]) : 3.5;
    const QString convert = magickpages::Convert();
    const QString unpaper = QStandardPaths::findExecutable(QStringLiteral("unpaper"));
    if (convert.isEmpty() || unpaper.isEmpty()) {
        std::fprintf(stderr, "convert (imagemagick) and unpaper are needed: scripts/setup.sh\n");
        return 1;
    }
    QTemporaryDir dir;
    InstallRoot::SetRootForTests(dir.path());
    const int dpi = 300;
    const QSize a4(210, 297);
    const QString straight = dir.filePath("straight.png");
    QString error;
    if (!magickpages::RunAll({magickpages::TextPage("DejaVu-Serif", dpi, a4, straight)}, &error)) {
        std::fprintf(stderr, "page generation failed: %s\n", qPrintable(error));
        return 1;
    }
    bool ok = true;
    for (bool lid : {false, true}) {
        const QString page = dir.filePath(lid ? "lid.png" : "white.png");
        if (!magickpages::RunAll({magickpages::Tilted(straight, dpi, a4, tilt, lid, page)}, &error)) {
            std::fprintf(stderr, "page generation failed: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("A4 text page, %d dpi, DejaVu Serif 11 pt, tilted %+.1f degrees, %s (measured %+.2f)\n", dpi, tilt,
                    lid ? "dark lid around the sheet" : "white", magickpages::MeasuredTextTilt(page));

        // Ours: the deskew estimate and the turn, on the page as intake
        // decodes it (the pipeline's file writes are not counted).
        QImage image(page);
        image = image.convertToFormat(QImage::Format_RGB32);
        image.setDotsPerMeterX(int(dpi * 39.37));
        image.setDotsPerMeterY(int(dpi * 39.37));
        vexa::ScanImage probe;
        probe.setDeskew(true);
        QElapsedTimer timer;
        timer.start();
        probe.handleDeskew(&image);
        probe.handleRote(&image, probe.getSkewAngle(), true);
        const double ours = double(timer.nsecsElapsed()) / 1e9;
        const QString oursFile = dir.filePath("ours.png");
        ok &= image.save(oursFile);
        row("deskew step (ours)", ours, QStringLiteral("correction %1").arg(probe.getSkewAngle()), oursFile);

        const QString magickFile = dir.filePath("magick.png");
        const double magick = runTool(convert, {page, "-deskew", "40%", magickFile});
        row("convert -deskew 40%", magick, QString(), magickFile);

        // unpaper reads and writes PNM only.
        const QString in = dir.filePath("in.ppm"), out = dir.filePath("unpaper.ppm");
        ok &= runTool(convert, {page, in}) >= 0;
        QFile::remove(out);
        const double unpaperTime = runTool(unpaper, {"--overwrite", in, out});
        row("unpaper (defaults)", unpaperTime, QString(), out);
        ok &= magick >= 0 && unpaperTime >= 0;
    }
    return ok ? 0 : 1;
}
