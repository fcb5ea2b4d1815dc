// The document writers, checked with readers that are not ours: Qt's image
// readers for image files, poppler's pdfinfo and pdfimages for PDF.

#include "docwriters.h"
#include "installroot.h"
#include "libimageprocess.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vexa;

// Saves small generated pages through the docwriters functions and, in the last tests, through a
// Libimageprocess list, then reads the results back and compares names, sizes, resolutions and
// pixels. The writers ask for their pages one by one through a callback, where a null image stands
// for a page that cannot be produced. The tests share a save folder, emptied before each of them,
// and a work area below the test's install root, which is not emptied. Two rules run through the
// tests: a save that loses a page returns false but keeps the pages it could write, and a target
// that cannot be completed or replaced stays as it was, with no temporary file beside it.
Q_DECLARE_METATYPE(vexa::vexa_color_format)

namespace {

// A page with a few marks, so that image sizes and contents are checkable.
QImage page(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    // The marks are always drawn in RGB32 and converted at the end, so the same picture exists in
    // each format. The red block makes allGray() false for a colour page, which is how the stream
    // tests tell colour from gray.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(width / 10, height / 10, width / 3, height / 20, Qt::black);
    painter.fillRect(width / 2, height / 2, width / 4, height / 4, QColor(200, 30, 30));
    painter.end();
    return format == QImage::Format_RGB32 ? image : image.convertToFormat(format);
}

// The list is captured by value, so the source stays valid after a temporary list passed in is
// gone. QList::value() gives a null QImage for an index out of range, the same as for a page
// listed as QImage().
docwriters::PageSource pages(const QList<QImage> &images)
{
    return [images](int n) { return images.value(n); };
}

// Returns the program's standard output, or an empty string when it cannot start, runs longer than
// 30 seconds, crashes or exits with an error. Callers look for expected text in the result, so a
// missing tool fails the test instead of passing unnoticed.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class TestExport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_root;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString workArea() const { return m_root.filePath(QStringLiteral("scan/tmp")); }
    // Hidden entries and folders are listed too, so anything an export leaves in the work area
    // shows up here.
    QStringList workAreaEntries() const
    {
        return QDir(workArea()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Files in the save folder; a failed write must leave no temporary behind.
    QStringList savedFiles() const
    {
        // Folders are left out: a folder that blocks a target name has to be checked with isDir()
        // apart. Sorting by name lets the tests compare the result with a fixed list.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(workArea()));
        // From here on the export's work files are looked for under m_root, where
        // workAreaEntries() lists them.
        InstallRoot::SetRootForTests(m_root.path());
    }

    // Qt Test calls this before each test function and each data row; some tests also call it
    // between their halves. The folder is made again under the same path, so path() stays valid
    // and m_dir still removes it at the end. m_root is left alone, so a leftover in the work area
    // would show up in later tests as well.
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    void namesFilesByExtensionAndPage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("single");
        QTest::addColumn<QString>("second");
        // The columns are the path as given, the name of a lone page, and the name of the page
        // with index 1.
        QTest::newRow("bare") << "/d/scan" << "/d/scan.jpg" << "/d/scan_1.jpg";
        QTest::newRow("extension in upper case") << "/d/scan.JPG" << "/d/scan.JPG" << "/d/scan_1.JPG";
        // A different extension counts as part of the name: scan.png becomes scan.png.jpg, and the
        // page number goes before the last extension, as scan.png_1.jpg.
        QTest::newRow("other extension") << "/d/scan.png" << "/d/scan.png.jpg" << "/d/scan.png_1.jpg";
        // The dot in the folder's name must not be taken for the start of an extension.
        QTest::newRow("dots in folder") << "/d.v2/a" << "/d.v2/a.jpg" << "/d.v2/a_1.jpg";
    }

    void namesFilesByExtensionAndPage()
    {
        QFETCH(QString, path);
        QFETCH(QString, single);
        QFETCH(QString, second);
        QCOMPARE(docwriters::withExtension(path, "jpg"), single);
        QCOMPARE(docwriters::pageFileName(path, "jpg", 1), second);
    }

    void writesOnePageWithTheScanResolution_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << QByteArray("png");
        QTest::newRow("bmp") << QByteArray("bmp");
        QTest::newRow("jpg") << QByteArray("jpg");
    }

    void writesOnePageWithTheScanResolution()
    {
        QFETCH(QByteArray, format);
        QVERIFY(docwriters::writeImageFiles(1, pages({page(170, 220)}), path("scan"), format.constData(), 100, 200));
        QCOMPARE(savedFiles(), QStringList{"scan." + format});
        const QImage back(path("scan." + format));
        QCOMPARE(back.size(), QSize(170, 220));
        // 200 dpi is 7873 dots per metre; JPEG keeps whole dots per inch only.
        if (format == "jpg")
            QCOMPARE(qRound(back.dotsPerMeterX() * 0.0254), 200);
        else
            QCOMPARE(back.dotsPerMeterX(), 7873);
        // Both axes must carry the same resolution, or viewers would show the page stretched.
        QCOMPARE(back.dotsPerMeterX(), back.dotsPerMeterY());
    }

    void pngPagesAreCompressedLosslessly()
    {
        const QImage original = page(1000, 1400);
        QVERIFY(docwriters::writeImageFiles(1, pages({original}), path("scan"), "png", 100, 300));
        // The pixels alone are 1000 x 1400 x 3 bytes, about 4 MB. Qt's PNG writer takes quality
        // 100 as no compression, so handing the 100 from the call above straight to it would break
        // this limit.
        QVERIFY2(QFileInfo(path("scan.png")).size() < 100 * 1024, "a mostly white page compresses well");
        // The reader may choose another pixel format, and QImages of different formats do not
        // compare equal, so the page is brought back to RGB32 first.
        QCOMPARE(QImage(path("scan.png")).convertToFormat(QImage::Format_RGB32), original);
    }

    void writesOneFilePerPageAndGoesOnAfterAFailedPage()
    {
        // With more than one page, each name gets its index, counted from 0, and the upper-case
        // extension of the given path is kept.
        QVERIFY(docwriters::writeImageFiles(2, pages({page(100, 140), page(90, 60)}), path("scan.JPG"), "jpg", 90, 200));
        QCOMPARE(savedFiles(), (QStringList{"scan_0.JPG", "scan_1.JPG"}));
        QCOMPARE(QImage(path("scan_1.JPG")).size(), QSize(90, 60));

        // Empties the save folder, or the files of the first half would appear in the list below.
        init();
        // Page 1 cannot be produced: pages 0 and 2 are still written, the save fails.
        QVERIFY(!docwriters::writeImageFiles(3, pages({page(100, 140), QImage(), page(60, 60)}), path("p"), "png", 100,
                                             200));
        // Names follow the page's index, not the number of files written: after the failed page 1
        // the next file is still p_2.png.
        QCOMPARE(savedFiles(), (QStringList{"p_0.png", "p_2.png"}));
    }

    void aFailedImageFileLeavesNothingAndKeepsAnEarlierFile()
    {
        // A folder with the target's name cannot be replaced by a file, so the write fails at its
        // target although the page itself is good.
        QVERIFY(QDir().mkpath(path("scan.png")));
        QVERIFY(!docwriters::writeImageFiles(1, pages({page(50, 50)}), path("scan"), "png", 100, 200));
        QVERIFY(QFileInfo(path("scan.png")).isDir());
        // savedFiles() skips the blocking folder, so an empty list means that no temporary file
        // was left.
        QCOMPARE(savedFiles(), QStringList());

        QVERIFY(docwriters::writeImageFiles(1, pages({page(50, 50)}), path("good"), "png", 100, 200));
        // The page is missing but the target exists: the earlier 50 x 50 image must survive, which
        // the next line reads back.
        QVERIFY(!docwriters::writeImageFiles(1, pages({QImage()}), path("good"), "png", 100, 200));
        QCOMPARE(QImage(path("good.png")).size(), QSize(50, 50));
        QCOMPARE(savedFiles(), QStringList{"good.png"});
        // A save without pages is a failure and creates no file.
        QVERIFY(!docwriters::writeImageFiles(0, pages({}), path("none"), "png", 100, 200));
        QCOMPARE(savedFiles(), QStringList{"good.png"});
    }

    void pdfPagesHaveTheScannedSizeAndResolution()
    {
        // A4 at 300 dpi, a gray half page and a black-and-white strip.
        const QList<QImage> images{page(2480, 3508), page(1240, 1754, QImage::Format_Grayscale8),
                                   page(600, 300, QImage::Format_Mono)};
        QVERIFY(docwriters::writePdf(3, pages(images), path("doc.PDF"), 300));
        QCOMPARE(savedFiles(), QStringList{"doc.PDF"});

        const QString info = run("pdfinfo", {"-f", "1", "-l", "3", path("doc.PDF")});
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+3\\n")), qPrintable(info));
        // Points are pixels * 72 / dpi: 2480 * 72 / 300 = 595.2 and 3508 * 72 / 300 = 841.9; the
        // 600 x 300 strip gives 144 x 72. The checks below allow less than one point of rounding.
        const QStringList expectedPoints{"595.2 x 841.9", "297.6 x 420.9", "144 x 72"};
        for (int n = 0; n < 3; ++n) {
            // pdfinfo counts pages from 1, hence n + 1.
            const QRegularExpression size(QStringLiteral("Page\\s+%1 size:\\s+([0-9.]+) x ([0-9.]+) pts").arg(n + 1));
            const QRegularExpressionMatch m = size.match(info);
            QVERIFY2(m.hasMatch(), qPrintable(info));
            const QStringList want = expectedPoints[n].split(" x ");
            QVERIFY2(qAbs(m.captured(1).toDouble() - want[0].toDouble()) < 1.0, qPrintable(info));
            QVERIFY2(qAbs(m.captured(2).toDouble() - want[1].toDouble()) < 1.0, qPrintable(info));
        }

        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
        const QStringList list = run("pdfimages", {"-list", path("doc.PDF")}).split('\n', Qt::SkipEmptyParts).mid(2);
        // The two heading lines were dropped by mid(2), so three lines mean one image per page. If
        // pdfimages failed the list is empty, and the test stops here before list[n] is indexed.
        QCOMPARE(list.size(), 3);
        const QList<QSize> sizes{{2480, 3508}, {1240, 1754}, {600, 300}};
        for (int n = 0; n < 3; ++n) {
            // Runs of blanks are squeezed so that columns can be picked by index. "object ID"
            // takes two fields, 10 and 11, which puts x-ppi at 12 and y-ppi at 13. value() gives
            // an empty string for a missing field, so a short line fails the comparison instead of
            // reading past the end.
            const QStringList f = list[n].simplified().split(' ');
            QCOMPARE(f.value(0).toInt(), n + 1);
            QCOMPARE(QSize(f.value(3).toInt(), f.value(4).toInt()), sizes[n]);
            QVERIFY2(qAbs(f.value(12).toInt() - 300) <= 1 && qAbs(f.value(13).toInt() - 300) <= 1, qPrintable(list[n]));
        }
        // The black-and-white page stays one bit per pixel.
        const QStringList mono = list[2].simplified().split(' ');
        QCOMPARE(mono.value(5), QStringLiteral("gray"));
        QCOMPARE(mono.value(7), QStringLiteral("1"));
        // pdftoppm writes its result to a file, mono.png, without a page number because of
        // -singlefile. Its output text is not needed; if it fails, the null image below has the
        // wrong size.
        run("pdftoppm", {"-r", "300", "-f", "3", "-l", "3", "-png", "-singlefile", path("doc.PDF"), path("mono")});
        const QImage rendered(path("mono.png"));
        QCOMPARE(rendered.size(), QSize(600, 300));
        QCOMPARE(qGray(rendered.pixel(5, 5)), 255);
        // The black bar of a 600 x 300 page covers x 60 to 259 and y 30 to 44, so (70, 35) lies in
        // it while (5, 5) is background. Together they catch a one-bit image with black and white
        // swapped.
        QCOMPARE(qGray(rendered.pixel(70, 35)), 0);
    }

    void pdfGoesOnAfterAFailedPageAndRefusesBadTargets()
    {
        // The save reports failure because of the null page in the middle, yet the document is
        // kept with its two good pages.
        QVERIFY(!docwriters::writePdf(3, pages({page(200, 100), QImage(), page(100, 100)}), path("doc"), 200));
        QVERIFY2(run("pdfinfo", {path("doc.pdf")}).contains(QRegularExpression("Pages:\\s+2\\n")),
                 "the pages that could be produced are kept");

        init();
        QVERIFY(!docwriters::writePdf(0, pages({}), path("none"), 200));
        // When no page at all can be produced, no document is made, unlike the partial one above.
        QVERIFY(!docwriters::writePdf(1, pages({QImage()}), path("none"), 200));
        QVERIFY(QDir().mkpath(path("folder.pdf")));
        QVERIFY(!docwriters::writePdf(1, pages({page(10, 10)}), path("folder"), 200));
        // The writer does not create a missing folder; Libimageprocess::save() does, as
        // saveRefusesAnEmptyPathOrAnUnusableFolder() shows.
        QVERIFY(!docwriters::writePdf(1, pages({page(10, 10)}), path("missing/doc"), 200));
        QCOMPARE(savedFiles(), QStringList());
        QVERIFY(QFileInfo(path("folder.pdf")).isDir());
    }

    void tiffStoresEachPageByItsFormat()
    {
        QImage colour = page(300, 400);
        // The detour through Grayscale8 gives an indexed image whose palette holds grays. It must
        // be stored as a gray page, which the min-is-black check below confirms.
        QImage gray = page(200, 100).convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Indexed8);
        QImage mono = page(160, 80, QImage::Format_Mono);
        for (QImage *image : {&colour, &gray, &mono}) {
            // writeTiff() takes no resolution, so it has to come from the images: 11811 * 0.0254 =
            // 299.999, which tiffinfo shows as 300.
            image->setDotsPerMeterX(11811);  // 300 dpi
            image->setDotsPerMeterY(11811);
        }
        QVERIFY(docwriters::writeTiff(3, pages({colour, gray, mono}), path("doc.TIF")));
        QCOMPARE(savedFiles(), QStringList{"doc.TIF"});

        const QString info = run("tiffinfo", {path("doc.TIF")});
        // Each page has its own directory in a TIFF file. Splitting at the heading and dropping
        // the text before the first one leaves one entry per page, in page order.
        const QStringList directories = info.split("TIFF Directory at offset").mid(1);
        QCOMPARE(directories.size(), 3);
        const QStringList sizes{"Image Width: 300 Image Length: 400", "Image Width: 200 Image Length: 100",
                                "Image Width: 160 Image Length: 80"};
        // The compression depends on the pixels: LZW for colour, PackBits for gray, CCITT RLE for
        // one bit.
        const QStringList schemes{"LZW", "PackBits", "CCITT RLE"};
        for (int n = 0; n < 3; ++n) {
            const QString &d = directories[n];
            QVERIFY2(d.contains(sizes[n]), qPrintable(d));
            QVERIFY2(d.contains("Compression Scheme: " + schemes[n]), qPrintable(d));
            QVERIFY2(d.contains("Resolution: 300, 300 pixels/inch"), qPrintable(d));
        }
        QVERIFY2(directories[0].contains("Photometric Interpretation: RGB color"), qPrintable(directories[0]));
        QVERIFY2(directories[1].contains("Photometric Interpretation: min-is-black"), qPrintable(directories[1]));
        QVERIFY2(directories[2].contains("Photometric Interpretation: min-is-white"), qPrintable(directories[2]));
        QVERIFY2(directories[2].contains("Bits/Sample: 1"), qPrintable(directories[2]));
    }

    void tiffGoesOnAfterAFailedPageAndRefusesBadTargets()
    {
        QVERIFY(!docwriters::writeTiff(3, pages({page(20, 20), QImage(), page(30, 30)}), path("doc")));
        // run() returns nothing if tiffinfo reports an error, so a count of 2 also shows that the
        // file could be read.
        QCOMPARE(run("tiffinfo", {path("doc.tif")}).count("TIFF Directory at offset"), 2);

        init();
        QVERIFY(!docwriters::writeTiff(0, pages({}), path("none")));
        QVERIFY(!docwriters::writeTiff(2, pages({QImage(), QImage()}), path("none")));
        QVERIFY(QDir().mkpath(path("folder.tif")));
        QVERIFY(!docwriters::writeTiff(1, pages({page(10, 10)}), path("folder")));
        QVERIFY(!docwriters::writeTiff(1, pages({page(10, 10)}), path("missing/doc")));
        QCOMPARE(savedFiles(), QStringList());
        QVERIFY(QFileInfo(path("folder.tif")).isDir());
    }

    void ofdPackagesOnePagePerImage()
    {
        const QList<QImage> images{page(620, 877), page(310, 200, QImage::Format_Mono), page(100, 100)};
        QStringList seenDuringExport;
        // This source spies on the writer: being called for page n is the moment to look at what
        // the writer has stored for the pages before it.
        const docwriters::PageSource source = [&](int n) {
            // When page n is asked for, pages 0 .. n-1 wait in a private folder.
            const QStringList folders = workAreaEntries();
            // Nothing is recorded for page 0, before which no page can have been stored. If the
            // folder were missing or not alone, the entry would be lacking and the comparison
            // after the export would fail.
            if (n > 0 && folders.size() == 1) {
                const QString folder = QDir(workArea()).filePath(folders[0]);
                // The mask keeps Qt's permission bits, one hex digit each for owner, current user,
                // group and others. 7700 means full access for the owner and the current user and
                // none for group and others.
                seenDuringExport << QString::number(QFileInfo(folder).permissions() & 0x7777, 16)
                                 + ":" + QDir(folder).entryList(QDir::Files, QDir::Name).join(',');
            }
            return images.value(n);
        };
        QVERIFY(docwriters::writeOfd(3, source, path("doc"), 90, {300, 210, 297}));
        QCOMPARE(seenDuringExport, (QStringList{"7700:ofd0.jpg", "7700:ofd0.jpg,ofd1.jpg"}));
        // The private folder must be gone once the export has ended.
        QCOMPARE(workAreaEntries(), QStringList());
        QCOMPARE(savedFiles(), QStringList{"doc.ofd"});

        // unzip -tq checks the archive's checksums; run() gives an empty string if it finds an
        // error.
        QVERIFY(!run("unzip", {"-tq", path("doc.ofd")}).isEmpty());
        const QStringList entries = run("unzip", {"-Z1", path("doc.ofd")}).split('\n', Qt::SkipEmptyParts);
        // The image numbers go up by four per page, 2, 6, 10, while the page folders count from 0,
        // so Page_2 is the third page.
        for (const char *entry : {"OFD.xml", "Doc_0/Document.xml", "Doc_0/DocumentRes.xml", "Doc_0/Res/image_2.jpg",
                                  "Doc_0/Res/image_6.jpg", "Doc_0/Res/image_10.jpg",
                                  "Doc_0/Pages/Page_2/Context.xml"})
            QVERIFY2(entries.contains(QLatin1String(entry)), qPrintable(entries.join(' ')));
        // run() would decode the output as UTF-8 and damage the JPEG bytes, so this process is run
        // by hand and its raw output is used.
        QProcess unzip;
        unzip.start("unzip", {"-p", path("doc.ofd"), "Doc_0/Res/image_6.jpg"});
        QVERIFY(unzip.waitForFinished(30000));
        const QImage second = QImage::fromData(unzip.readAllStandardOutput(), "jpg");
        QCOMPARE(second.size(), QSize(310, 200));
        QVERIFY(second.allGray());
    }

    void ofdGoesOnAfterAFailedPageAndRefusesBadTargets()
    {
        QVERIFY(!docwriters::writeOfd(3, pages({page(50, 50), QImage(), page(60, 60)}), path("doc"), 90, {300, 210, 297}));
        // Each page in the package has one Context.xml, so the count is the number of pages.
        QCOMPARE(run("unzip", {"-Z1", path("doc.ofd")}).count("Context.xml"), 2);

        init();
        QVERIFY(!docwriters::writeOfd(0, pages({}), path("none"), 90, {300, 210, 297}));
        QVERIFY(!docwriters::writeOfd(1, pages({QImage()}), path("none"), 90, {300, 210, 297}));
        QVERIFY(QDir().mkpath(path("folder.ofd")));
        QVERIFY(!docwriters::writeOfd(1, pages({page(10, 10)}), path("folder"), 90, {300, 210, 297}));
        QVERIFY(!docwriters::writeOfd(1, pages({page(10, 10)}), path("missing/doc"), 90, {300, 210, 297}));
        QCOMPARE(savedFiles(), QStringList());
        QVERIFY(QFileInfo(path("folder.ofd")).isDir());
        // The refused exports must clean up the work area too, not only the save folder.
        QCOMPARE(workAreaEntries(), QStringList());
    }

    // A full disk, here a file-size limit, reached part-way through or in the
    // very last bytes of the document.
    void aDocumentThatCannotBeCompletedKeepsTheEarlierOne_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("nearTheEnd");
        for (const char *format : {"jpg", "png", "bmp", "tif", "pdf", "ofd"}) {
            QTest::addRow("%s, half way", format) << QString::fromLatin1(format) << false;
            QTest::addRow("%s, in the last bytes", format) << QString::fromLatin1(format) << true;
        }
    }

    void aDocumentThatCannotBeCompletedKeepsTheEarlierOne()
    {
        QFETCH(QString, format);
        QFETCH(bool, nearTheEnd);
        const QByteArray writer = format.toLatin1();
        // Writes one image in the row's format, with base given without extension; jpg, png and
        // bmp fall through to writeImageFiles().
        const auto write = [&](const QImage &image, const QString &base) {
            const docwriters::PageSource source = pages({image});
            if (format == "tif")
                return docwriters::writeTiff(1, source, base);
            if (format == "pdf")
                return docwriters::writePdf(1, source, base, 200);
            if (format == "ofd")
                return docwriters::writeOfd(1, source, base, 90, {200, 210, 297});
            return docwriters::writeImageFiles(1, source, base, writer.constData(), 90, 200);
        };
        // Noise does not compress, so the document is as large as its pixels.
        QImage noisy(400, 400, QImage::Format_RGB32);
        // The fixed seed gives the same noise, and so the same document size, on each run.
        QRandomGenerator random(382);
        for (int y = 0; y < noisy.height(); ++y)
            for (int x = 0; x < noisy.width(); ++x)
                noisy.setPixel(x, y, random.generate() | 0xFF000000u);

        const QString target = path("doc." + format);
        QVERIFY(write(page(30, 30), path("doc")));
        const QByteArray earlier = testsupport::readAll(target);
        QVERIFY(!earlier.isEmpty());
        // Writes the large document once without a limit, only to learn its full size. The file is
        // removed again so that savedFiles() at the end lists nothing but the document under test.
        QVERIFY(write(noisy, path("probe")));
        const qint64 full = QFileInfo(path("probe." + format)).size();
        QVERIFY(QFile::remove(path("probe." + format)));
        // Keeps the limits well above the earlier document: even full / 2 is more than twice its
        // size, so it is the new document that runs into the limit.
        QVERIFY(full > 4 * earlier.size());

        bool written = true;
        {
            // The limit exists only inside this block. With full - 16 nearly the whole document
            // fits, so the failure comes in the last bytes, where a writer that ignores the result
            // of its final flush or close would still report success.
            testsupport::FileSizeLimit limit(rlim_t(nearTheEnd ? full - 16 : full / 2));
            QVERIFY(limit.ok());
            written = write(noisy, path("doc"));
        }
        QVERIFY(!written);
        // The earlier document must be the same byte for byte, not merely present.
        QCOMPARE(testsupport::readAll(target), earlier);
        QCOMPARE(savedFiles(), QStringList{"doc." + format});
        QCOMPARE(workAreaEntries(), QStringList());
    }

    // The page list's save: streams, names and formats.

    void saveRefusesAnEmptyPathOrAnUnusableFolder()
    {
        Libimageprocess list;
        QImage image = page(40, 40);
        QVERIFY(list.appendImage(&image));
        QVERIFY(!list.save(QString()));
        // Creates an empty plain file. No folder can be made below it, so the next save has an
        // unusable path.
        QVERIFY(QFile(path("file")).open(QIODevice::WriteOnly));
        QVERIFY(!list.save(path("file/sub/scan")));
        QCOMPARE(savedFiles(), QStringList{"file"});
        // Missing folders are created by the list's save, and without a chosen format the page is
        // written as jpg.
        QVERIFY(list.save(path("new/folder/scan")));
        QVERIFY(QFileInfo::exists(path("new/folder/scan.jpg")));
    }

    void saveWritesEachSelectedStream_data()
    {
        // The enum can be a column type because of the Q_DECLARE_METATYPE at the top.
        QTest::addColumn<vexa_color_format>("store");
        QTest::addColumn<QString>("streams");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("result");
        const vexa_color_format colour = vexa_color_color, gray = vexa_color_gray, mono = vexa_color_mono;
        // A file entry is the name, a colon and the kind of pixels expected in it. With no stream
        // chosen, the page is written as stored, without a suffix.
        QTest::newRow("colour store, no stream") << colour << "" << 1 << QStringList{"P.png:c"} << true;
        QTest::newRow("colour store, one stream") << colour << "m" << 1 << QStringList{"P.png:m"} << true;
        QTest::newRow("colour store, colour and mono")
            << colour << "cm" << 1 << QStringList{"P_color.png:c", "P_mono.png:m"} << true;
        // The stream's suffix comes before the page number, and one stream's pages are complete
        // before the next stream starts.
        QTest::newRow("colour store, two pages, colour and mono")
            << colour << "cm" << 2
            << QStringList{"P_color_0.png:c", "P_color_1.png:c", "P_mono_0.png:m", "P_mono_1.png:m"} << true;
        QTest::newRow("colour store, all streams")
            << colour << "cgm" << 1 << QStringList{"P_color.png:c", "P_gray.png:g", "P_mono.png:m"} << true;
        // A stream with more than the store holds is dropped: a gray store has no colour to give,
        // so nothing is left to write and the save fails.
        QTest::newRow("gray store, colour only") << gray << "c" << 1 << QStringList{} << false;
        // Colour is dropped and gray alone remains, so the name gets no suffix although two
        // streams were chosen.
        QTest::newRow("gray store, colour and gray") << gray << "cg" << 1 << QStringList{"P.png:g"} << true;
        QTest::newRow("gray store, gray and mono")
            << gray << "gm" << 1 << QStringList{"P_gray.png:g", "P_mono.png:g"} << true;
        QTest::newRow("mono store, gray and mono") << mono << "gm" << 1 << QStringList{"P.png:m"} << true;
        QTest::newRow("mono store, colour and gray") << mono << "cg" << 1 << QStringList{} << false;
    }

    // Kinds of pixels read back: c colour, g gray levels, m one bit.
    void saveWritesEachSelectedStream()
    {
        QFETCH(vexa_color_format, store);
        QFETCH(QString, streams);
        QFETCH(int, pages);
        QFETCH(QStringList, files);
        QFETCH(bool, result);
        Libimageprocess list;
        list.setImageFormat(vexa_image_png);
        list.setColorFormat(store);
        list.setMultiColorOutColor(streams.contains('c'));
        list.setMultiColorOutGray(streams.contains('g'));
        list.setMultiColorOutMono(streams.contains('m'));
        for (int n = 0; n < pages; ++n) {
            QImage image = page(80 + n * 10, 60);
            QVERIFY(list.appendImage(&image));
        }
        QStringList expectedNames;
        for (const QString &file : files)
            expectedNames << file.section(':', 0, 0);
        // The names announced before the save are the files it writes, in order.
        QStringList announced;
        for (const QString &file : list.saveFileNames(path("P")))
            announced << QFileInfo(file).fileName();
        // For the rows that fail, the announced list must be empty as well.
        QCOMPARE(announced, expectedNames);
        QCOMPARE(list.save(path("P")), result);
        // The folder listing is sorted by name, and the color, gray, mono suffixes sort in the
        // order of the streams, so one list serves for both comparisons.
        QCOMPARE(savedFiles(), expectedNames);
        for (const QString &file : files) {
            const QImage back(path(file.section(':', 0, 0)));
            const QChar kind = file.section(':', 1)[0];
            QVERIFY2(kind == 'm' ? back.depth() == 1 : back.depth() >= 8, qPrintable(file));
            // Relies on the red block drawn by page(): a colour file must contain non-gray pixels,
            // a gray or mono file none.
            QVERIFY2(back.allGray() == (kind != 'c'), qPrintable(file));
        }
    }

    void saveFailsWhenAnyStreamFailsButWritesTheOthers()
    {
        Libimageprocess list;
        list.setImageFormat(vexa_image_png);
        list.setMultiColorOutColor(true);
        list.setMultiColorOutMono(true);
        QImage image = page(50, 50);
        QVERIFY(list.appendImage(&image));
        // A folder under the colour file's name makes that stream fail, while the mono stream
        // written after it must still succeed.
        QVERIFY(QDir().mkpath(path("P_color.png")));
        QVERIFY(!list.save(path("P")));
        QVERIFY(QFileInfo(path("P_color.png")).isDir());
        QCOMPARE(QImage(path("P_mono.png")).size(), QSize(50, 50));
    }

    void saveGivesASinglePageTheStoreResolution()
    {
        Libimageprocess list;
        list.setImageFormat(vexa_image_png);
        // page() sets no resolution on its images, so the value read back below has to come from
        // the list.
        list.setDPI(200);
        QImage image = page(50, 50);
        QVERIFY(list.appendImage(&image));
        QVERIFY(list.save(path("scan")));
        QCOMPARE(QImage(path("scan.png")).dotsPerMeterX(), 7873);
    }

    void saveWritesDocumentsOfEveryPage_data()
    {
        // The format travels as an int, since only the colour format is declared as a metatype
        // here, and is cast back in the test.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("tif") << int(vexa_image_tif) << "a.TIF";
        QTest::newRow("pdf") << int(vexa_image_pdf) << "a.pdf";
        QTest::newRow("ofd") << int(vexa_image_ofd) << "a.ofd";
    }

    void saveWritesDocumentsOfEveryPage()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        Libimageprocess list;
        list.setImageFormat(vexa_image_format(format));
        list.setDPI(200);
        for (const QSize &size : {QSize(1654, 2339), QSize(400, 300), QSize(300, 400)}) {
            QImage image = page(size.width(), size.height());
            QVERIFY(list.appendImage(&image));
        }
        // The list may keep files of its own in the work area, so the state before the save is
        // noted and compared afterwards instead of expecting an empty folder.
        const QStringList pageFiles = workAreaEntries();
        // A document format gives one name however many pages there are. The TIFF row passes a
        // name that already ends in .TIF, the others a bare one that gets its extension added.
        QCOMPARE(list.saveFileNames(path(format == vexa_image_tif ? "a.TIF" : "a")), QStringList{path(name)});
        QVERIFY(list.save(path(format == vexa_image_tif ? "a.TIF" : "a")));
        QCOMPARE(savedFiles(), QStringList{name});
        QCOMPARE(workAreaEntries(), pageFiles);  // nothing of the export stays behind
        if (format == vexa_image_tif) {
            QCOMPARE(run("tiffinfo", {path(name)}).count("TIFF Directory at offset"), 3);
        } else if (format == vexa_image_pdf) {
            // 1654 x 2339 pixels at 200 dpi: 595.4 x 842 points, an image of 200 ppi.
            const QString info = run("pdfinfo", {"-f", "1", "-l", "1", path(name)});
            QVERIFY2(info.contains(QRegularExpression("Pages:\\s+3\\n")), qPrintable(info));
            // 1654 * 72 / 200 = 595.4 and 2339 * 72 / 200 = 842.0; the pattern accepts the whole
            // points on either side of a small rounding difference.
            QVERIFY2(info.contains(QRegularExpression("Page\\s+1 size:\\s+59[56](\\.\\d+)? x 84[12](\\.\\d+)? pts")),
                     qPrintable(info));
            // Entries 0 and 1 are the heading, so entry 2 is the first page's image.
            const QStringList first =
                run("pdfimages", {"-list", path(name)}).split('\n', Qt::SkipEmptyParts).value(2).simplified().split(' ');
            // A width of 1654 at 200 ppi shows that the page was embedded with its own pixels, not
            // scaled.
            QCOMPARE(first.value(3), QStringLiteral("1654"));
            QCOMPARE(first.value(12), QStringLiteral("200"));
        } else {
            QCOMPARE(run("unzip", {"-Z1", path(name)}).count("Context.xml"), 3);
        }
    }
};

QTEST_MAIN(TestExport)
#include "TestExport.moc"
