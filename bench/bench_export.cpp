// Export speed: 20 generated A4 pages at 300 dpi in the colour, gray and mono
// streams, written to every document format. One line per format with the
// time per page and the output size of each stream, then the references
// measured in the same run: tiffcp with the same compression on the produced
// TIFF, zip -0 -r against our packer on an OFD-like folder of the same JPEG
// pages, and writing those JPEG pages alone against the whole OFD export.
// Targets: TIFF within 1.5x tiffcp, the packer within 1.2x zip -0, the OFD
// export within 1.3x writing its JPEG pages.
//
// Usage: bench_export [pages]   (default 20)

#include "docwriters.h"
#include "installroot.h"
#include "minizip.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vexa;

namespace {

const int kWidth = 2480;
const int kHeight = 3508;
const int kDotsPerMetre = 11811;  // 300 dpi

struct Stream
{
    const char *name;
    QList<QImage> pages;
};

// A document-like page: lines of text, a table of boxes and a photo area.
QImage colourPage(int n)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(42);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 40));
    for (int line = 0; line < 40; ++line)
        painter.drawText(200, 260 + line * 60,
                         QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog %3")
                             .arg(n + 1)
                             .arg(line + 1)
                             .arg(line * 37 + n));
    QLinearGradient gradient(0, 2800, kWidth, kHeight);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 140, 40));
    painter.fillRect(200, 2800, kWidth - 400, 500, gradient);
    for (int box = 0; box < 12; ++box)
        painter.fillRect(240 + box * 170, 2860 + (box % 3) * 120, 120, 90, QColor::fromHsv(box * 30, 200, 220));
    painter.end();
    image.setDotsPerMeterX(kDotsPerMetre);
    image.setDotsPerMeterY(kDotsPerMetre);
    return image;
}

qint64 treeSize(const QString &path)
{
    if (QFileInfo(path).isFile())
        return QFileInfo(path).size();
    qint64 size = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        size += QFileInfo(it.next()).size();
    return size;
}

// The fastest of `runs` runs: the machine is shared, and the minimum is the
// figure least disturbed by other work. `prepare` runs untimed before each.
double millisOf(const std::function<bool()> &work, bool &ok, const std::function<void()> &prepare = {},
                int runs = 3)
{
    double best = 0;
    ok = true;
    for (int run = 0; run < runs; ++run) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        ok = work() && ok;
        const double ms = timer.nsecsElapsed() / 1e6;
        best = run == 0 ? ms : std::min(best, ms);
    }
    return best;
}

bool runTool(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool writeJpegPages(const QList<QImage> &pages, const QString &folder, int quality)
{
    QDir().mkpath(folder);
    for (int n = 0; n < pages.size(); ++n) {
        QImageWriter writer(QStringLiteral("%1/ofd%2.jpg").arg(folder).arg(n), "jpg");
        writer.setQuality(quality);
        if (!writer.write(pages[n]))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 20;

    QTemporaryDir work;
    InstallRoot::SetRootForTests(work.path());
    QDir().mkpath(InstallRoot::ScanTmpDir());

    QList<Stream> streams{{"colour", {}}, {"gray", {}}, {"mono", {}}};
    for (int n = 0; n < count; ++n) {
        const QImage colour = colourPage(n);
        streams[0].pages.append(colour);
        streams[1].pages.append(colour.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Indexed8));
        streams[2].pages.append(colour.convertToFormat(QImage::Format_Mono));
    }
    std::fprintf(stderr, "export of %d pages of %dx%d at 300 dpi; ms per page and output size per stream\n", count, kWidth,
                kHeight);

    struct Format
    {
        const char *name;
        std::function<bool(const docwriters::PageSource &, const QString &)> write;
    };
    const QList<Format> formats{
        {"jpg", [&](auto &s, auto &p) { return docwriters::writeImageFiles(count, s, p, "jpg", 100, 300); }},
        {"png", [&](auto &s, auto &p) { return docwriters::writeImageFiles(count, s, p, "png", 100, 300); }},
        {"bmp", [&](auto &s, auto &p) { return docwriters::writeImageFiles(count, s, p, "bmp", 100, 300); }},
        {"tif", [&](auto &s, auto &p) { return docwriters::writeTiff(count, s, p); }},
        {"pdf", [&](auto &s, auto &p) { return docwriters::writePdf(count, s, p, 300); }},
        {"ofd", [&](auto &s, auto &p) { return docwriters::writeOfd(count, s, p, 100, {300, 210, 297}); }},
    };

    for (const Format &format : formats) {
        std::fprintf(stderr, "%-4s", format.name);
        for (const Stream &stream : streams) {
            const QString folder = work.filePath(QStringLiteral("%1-%2").arg(format.name, stream.name));
            QDir().mkpath(folder);
            const QList<QImage> &pages = stream.pages;
            bool ok = false;
            const double ms = millisOf([&] { return format.write([&](int n) { return pages.value(n); }, folder + "/doc"); },
                                       ok);
            std::fprintf(stderr, "  %s %7.1f ms %8.2f MB%s", stream.name, ms / count, treeSize(folder) / 1048576.0,
                        ok ? "" : " FAILED");
        }
        std::fprintf(stderr, "\n");
    }

    // tiffcp re-encodes the produced TIFF with the compression we used.
    const char *const tiffCompression[] = {"lzw", "packbits", nullptr};
    std::fprintf(stderr, "ref tiffcp");
    for (int s = 0; s < 3; ++s) {
        const QString in = work.filePath(QStringLiteral("tif-%1/doc.tif").arg(streams[s].name));
        const QString out = work.filePath(QStringLiteral("tiffcp-%1.tif").arg(streams[s].name));
        QStringList arguments;
        if (tiffCompression[s])
            arguments << "-c" << tiffCompression[s];  // CCITT RLE has no -c name: tiffcp keeps it by default
        arguments << in << out;
        bool ok = false;
        const double ms = millisOf([&] { return runTool("tiffcp", arguments); }, ok);
        std::fprintf(stderr, "  %s %7.1f ms %8.2f MB%s", streams[s].name, ms / count, treeSize(out) / 1048576.0,
                    ok ? "" : " FAILED");
    }
    std::fprintf(stderr, "\n");

    // The packer and zip -0 on the same OFD-like folder of JPEG pages.
    for (int s = 0; s < 3; ++s) {
        const Stream &stream = streams[s];
        const QString folder = work.filePath(QStringLiteral("ofdlike-%1").arg(stream.name));
        const bool ok = writeJpegPages(stream.pages, folder + "/Doc_0/Res", 100);
        bool zipOk = false;
        const QString zipFile = work.filePath(QStringLiteral("ref-%1.zip").arg(stream.name));
        const double zipMs = millisOf([&] { return runTool("zip", {"-0", "-r", "-q", zipFile, "."}, folder); }, zipOk,
                                      [&] { QFile::remove(zipFile); });
        bool packOk = false;
        const QString packed = work.filePath(QStringLiteral("packed-%1.zip").arg(stream.name));
        const double packMs =
            millisOf([&] { return zip::zip_compress(folder.toStdString(), packed.toStdString(), true) == 0; }, packOk);
        // The OFD export against its JPEG pages alone, measured in turns so
        // that both see the same load.
        double ofdBest = 0, jpegBest = 0;
        bool pairOk = true;
        for (int turn = 0; turn < 5; ++turn) {
            bool a = false, b = false;
            const double j = millisOf([&] { return writeJpegPages(stream.pages, folder + "-again", 100); }, a, {}, 1);
            const double o = millisOf(
                [&] {
                    return docwriters::writeOfd(count, [&](int n) { return stream.pages.value(n); },
                                                work.filePath(QStringLiteral("pair-%1").arg(stream.name)), 100,
                                                {300, 210, 297});
                },
                b, {}, 1);
            jpegBest = turn == 0 ? j : std::min(jpegBest, j);
            ofdBest = turn == 0 ? o : std::min(ofdBest, o);
            pairOk = pairOk && a && b;
        }
        std::fprintf(stderr,
                     "ref %-6s jpeg pages %6.1f ms/page %7.2f MB, ofd export %6.1f ms/page (%.2fx)  zip -0 %6.1f ms  "
                     "packer %6.1f ms (%.2fx)%s\n",
                     stream.name, jpegBest / count, treeSize(folder) / 1048576.0, ofdBest / count, ofdBest / jpegBest,
                     zipMs, packMs, packMs / zipMs, ok && zipOk && packOk && pairOk ? "" : " FAILED");
    }
    return 0;
}
