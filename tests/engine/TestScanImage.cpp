/*
 * Checks ScanImage, the page JPEG code and the page memory against independently computed results.
 * Generated noise, solid or tilted pages go through the fast code, and the outcome is compared
 * with per-pixel reference functions, with what Qt itself decodes, or with bytes read back from
 * the page's files. Page files live under a temporary root that is set before the first test and
 * emptied after each one. The size of the global thread pool and the released page memory outlive
 * a single test, so tests that change the pool put it back, and tests on memory reuse pick their
 * sizes with care.
 */
#include "installroot.h"
#include "pagegen.h"
#include "pagejpeg.h"
#include "pixels.h"
#include "scanimage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <unistd.h>

#include <cstdio>
#include <jpeglib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using vexa::ScanImage;

namespace {

// Plain per-pixel forms of the tone formulas, written straight from their
// definitions, to hold the fast code to the same values.
int refClamp(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The gamma value is in tenths, so 10 is the identity and the exponent is 1 / (gamma / 10). With
// gamma 20 the exponent is 0.5, and level 64 gives 255 * sqrt(64 / 255) + 0.5 = 128.25, cut to
// 128. The power is never negative, so only the upper end needs a limit.
void refGamma(QImage &img, int gamma)
{
    if (gamma == 10)
        return;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            auto f = [gamma](int v) {
                return std::min(255, int(255 * std::pow(v / 255.0, 1 / (gamma * 0.1)) + 0.5));
            };
            img.setPixel(x, y, qRgba(f(qRed(p)), f(qGreen(p)), f(qBlue(p)), qAlpha(p)));
        }
}

// Works in two passes: the first finds the mean of each channel over the whole image, the second
// moves each value. Contrast stretches the distance from the mean, brightness scales the mean
// itself, both in percent around 1. Alpha is carried over unchanged.
void refContrastBrightness(QImage &img, int contrast, int brightness)
{
    if (contrast == 0 && brightness == 0)
        return;
    double sr = 0, sg = 0, sb = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            sr += qRed(p);
            sg += qGreen(p);
            sb += qBlue(p);
        }
    const double n = double(img.width()) * img.height();
    // The means are cut to whole levels before use, and the two terms of the formula are cut
    // separately. With mean 3, value 4 and both settings at 50 this gives int(4.5) + int(1.5) = 5,
    // where adding first would give 6. Fast code that merges the steps would fail the exact
    // comparison.
    const int mr = int(sr / n), mg = int(sg / n), mb = int(sb / n);
    const double c = 1 + contrast * 0.01, b = 1 + brightness * 0.01;
    auto f = [c, b](int v, int m) { return refClamp(int(m * b) + int((v - m) * c)); };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            img.setPixel(x, y, qRgba(f(qRed(p), mr), f(qGreen(p), mg), f(qBlue(p), mb), qAlpha(p)));
        }
}

// The order green, red, blue and the fused multiply-adds, which round once per step, are part of
// the definition. The sum is cut, not rounded, so a difference in the last bit near a whole number
// moves the result by a full level.
int refWeighted(int r, int g, int b, double rw, double gw, double bw)
{
    double t = g * gw;
    t = std::fma(r, rw, t);
    t = std::fma(b, bw, t);
    return refClamp(int(t));
}

// The type numbers are those the tests cast to vexa::GrayType: 0 the largest channel, 1 the
// average cut to a whole level, anything else the weighted sum. All three channels get the same
// level and alpha stays.
void refGray(QImage &img, int type)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            int v;
            if (type == 0)
                v = std::max({qRed(p), qGreen(p), qBlue(p)});
            else if (type == 1)
                v = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
            else
                v = refWeighted(qRed(p), qGreen(p), qBlue(p), 0.3, 0.59, 0.11);
            img.setPixel(x, y, qRgba(v, v, v, qAlpha(p)));
        }
}

// An image that is already gray goes straight to the threshold. Weighting it again could push a
// level just under its whole number and so across the gate. One coloured pixel is enough to send
// the whole image through the weighted gray first.
void refMono(QImage &img, int gate)
{
    bool gray = true;
    for (int y = 0; y < img.height() && gray; ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) {
                gray = false;
                break;
            }
        }
    if (!gray)
        refGray(img, 2);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            // By now the three channels are equal, so blue stands for all of them. The comparison
            // is strict: at gate 128, level 128 turns black and 129 turns white.
            const int v = qBlue(p) > gate ? 255 : 0;
            img.setPixel(x, y, qRgba(v, v, v, qAlpha(p)));
        }
}

// The seed fixes the pixels, so a failure can be repeated and two calls with the same arguments
// give the same image. The noise is drawn as 32-bit ARGB, alpha included, and then converted to
// the wanted format.
QImage noiseImage(int w, int h, QImage::Format format, quint32 seed)
{
    QImage img(w, h, QImage::Format_ARGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = rng.generate();
    }
    return img.convertToFormat(format);
}

// The exact colours of every 8-bit triple whose weighted level is a whole
// number, where the double evaluation can fall just below it.
QImage allGrayBoundaryColours()
{
    // The level is tested in whole hundredths, which is exact. For example r 0, g 1, b 31 gives 59
    // + 341 = 400, so the true level is exactly 4, while the same sum in doubles may come out a
    // hair lower. The bound on i keeps the pixel position inside the 65536 places of the image.
    QImage img(256, 256, QImage::Format_RGB32);
    int i = 0;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256 && i < 256 * 256; ++b)
                if ((30 * r + 59 * g + 11 * b) % 100 == 0) {
                    img.setPixel(i % 256, i / 256, qRgb(r, g, b));
                    ++i;
                }
    return img;
}

// A baseline JPEG with 4:2:0 sampling and the restart interval of a page
// file (one row of 16 x 16 blocks), but with one scan per component.
QByteArray componentScansJpeg(const QImage &image)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // The library allocates this buffer and enlarges it as it writes, so pointer and size are
    // final only after jpeg_finish_compress. The caller owns the memory and has to free it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
    // Matches how an RGB32 image lies in memory on a little-endian machine: blue, green, red and a
    // filler byte. It must be set before jpeg_set_defaults, which derives the file's colour space
    // from it.
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    // Set after jpeg_set_defaults, which clears the restart interval and the scan list. For a
    // width of 333 this is 348 / 16 = 21. In a scan with one component the interval counts single
    // 8 x 8 blocks, so 21 covers only half of the 42 luma blocks in a row.
    info.restart_interval = (unsigned(image.width()) + 15) / 16;
    static jpeg_scan_info scans[3];
    for (int c = 0; c < 3; ++c) {
        scans[c] = jpeg_scan_info();
        scans[c].comps_in_scan = 1;
        scans[c].component_index[0] = c;
        // A spectral range of 0 to 63 puts all coefficients of the component into its one scan,
        // which keeps the file sequential and not progressive.
        scans[c].Se = 63;
    }
    info.scan_info = scans;
    info.num_scans = 3;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // This constructor copies the bytes, so the library's buffer can be freed right after it.
    const QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QImage solidImage(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

}  // namespace

// Qt Test runs each private slot as a test, and one that has a partner ending in _data once for
// every row of that partner. A failed QVERIFY or QCOMPARE returns from the function it stands in,
// which is why settings shared between tests are restored by a guard or before the checks.
class TestScanImage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

    // Has to name the same folder that InstallRoot derives from the test root. The test of the
    // three page files checks this against a real page's path.
    QString workDir() const { return m_root.path() + "/scan/tmp"; }
    // Hidden and system entries are listed too, so leftovers such as dot files or dangling links
    // also count when a test expects an exact number of files or none.
    QStringList workFiles() const { return QDir(workDir()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

private slots:
    // The root must be redirected before the first ScanImage is made, because a page picks its
    // file names in the work folder when it is constructed.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InstallRoot::SetRootForTests(m_root.path());
    }

    // Runs after every test and after every data row, and removes the folder itself, not just its
    // files. A test that puts something there before a page has stored its image must create the
    // folder first.
    void cleanup() { QDir(workDir()).removeRecursively(); }

    void toneOperationsMatchThePlainFormulas_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("contrast");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("gamma");
        // 0 leaves the colours as they are, 1 makes weighted gray, 2 makes black and white at gate
        // 128.
        QTest::addColumn<int>("colour");
        QTest::newRow("thumbnail, tone and gray") << int(QImage::Format_RGB32) << 158 << 224 << 35 << -20 << 17 << 1;
        QTest::newRow("thumbnail, mono") << int(QImage::Format_RGB32) << 158 << 224 << -60 << 40 << 4 << 2;
        QTest::newRow("large, parallel rows") << int(QImage::Format_RGB32) << 900 << 700 << 80 << 10 << 33 << 1;
        QTest::newRow("large, mono") << int(QImage::Format_ARGB32) << 640 << 900 << 0 << -100 << 10 << 2;
        // A row holds 301 * 3 = 903 bytes and is padded to 904, so code that takes the row length
        // for width times 3 would drift by one byte per row.
        QTest::newRow("24-bit") << int(QImage::Format_RGB888) << 301 << 207 << 100 << 100 << 50 << 1;
        // Contrast -100 makes the contrast factor 0, so each value collapses to the mean of its
        // channel. Gamma 1 is the steepest setting, with an exponent of 10.
        QTest::newRow("contrast -100") << int(QImage::Format_RGB32) << 50 << 40 << -100 << 0 << 1 << 0;
    }

    void toneOperationsMatchThePlainFormulas()
    {
        QFETCH(int, format);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, contrast);
        QFETCH(int, brightness);
        QFETCH(int, gamma);
        QFETCH(int, colour);
        // Both versions start from this one image. QImage copies share their pixels until one of
        // them is written to, so the work on fast leaves the original as it was for plain.
        const QImage original = noiseImage(width, height, QImage::Format(format), quint32(width * 31 + gamma));
        QImage fast = original;
        ScanImage::handleContractAndBrightness(&fast, contrast, brightness);
        ScanImage::handleGamma(&fast, gamma);
        if (colour == 1)
            ScanImage::handleGray(&fast, vexa::gray_weighted, 0.3, 0.59, 0.11);
        else if (colour == 2)
            ScanImage::handleMono(&fast, 128);

        // The order of the steps must be the same as above: each one cuts or limits its values, so
        // swapping two of them changes the result.
        QImage plain = original;
        refContrastBrightness(plain, contrast, brightness);
        refGamma(plain, gamma);
        if (colour == 1)
            refGray(plain, 2);
        else if (colour == 2)
            refMono(plain, 128);
        QCOMPARE(fast.format(), plain.format());
        QVERIFY(fast == plain);
    }

    void grayTypesMatchThePlainFormulas_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("largest channel") << 0;
        QTest::newRow("average") << 1;
        QTest::newRow("weighted") << 2;
    }

    void grayTypesMatchThePlainFormulas()
    {
        QFETCH(int, type);
        // Noise covers ordinary values on a larger page, while the boundary colours hit the
        // weighted sums where one different rounding step shows as a different level.
        for (const QImage &original : {noiseImage(700, 500, QImage::Format_RGB32, 7), allGrayBoundaryColours()}) {
            QImage fast = original;
            ScanImage::handleGray(&fast, vexa::GrayType(type), 0.3, 0.59, 0.11);
            QImage plain = original;
            refGray(plain, type);
            QVERIFY(fast == plain);
        }
    }

    void weightedGrayWithOtherWeightsUsesThemInThatOrder()
    {
        QImage img = solidImage(4, 4, qRgb(10, 200, 30));
        ScanImage::handleGray(&img, vexa::gray_weighted, 0.212671, 0.71516, 0.072169);
        // The expected level is 147, from 2.13 + 143.03 + 2.17. With the red and blue weights
        // swapped the sum would be about 150.1, so a mix-up of the weights cannot pass.
        QCOMPARE(qRed(img.pixel(0, 0)), refWeighted(10, 200, 30, 0.212671, 0.71516, 0.072169));
        QImage other = solidImage(2, 2, qRgb(1, 2, 3));
        // A type number with no formula behind it leaves the pixels unchanged.
        ScanImage::handleGray(&other, vexa::GrayType(7), 0.3, 0.59, 0.11);
        QCOMPARE(other.pixel(0, 0), qRgb(1, 2, 3));
    }

    void toneEdgeCases()
    {
        QImage img = solidImage(2, 1, qRgb(64, 64, 64));
        img.setPixel(1, 0, qRgb(128, 128, 128));
        QImage brighter = img;
        ScanImage::handleGamma(&brighter, 20);
        QCOMPARE(qRed(brighter.pixel(0, 0)), 128);
        QImage darker = img;
        // Gamma 5 means an exponent of 2: level 128 gives 255 * (128 / 255)^2 + 0.5 = 64.75, cut
        // to 64.
        ScanImage::handleGamma(&darker, 5);
        QCOMPARE(qRed(darker.pixel(1, 0)), 64);
        QImage same = img;
        ScanImage::handleGamma(&same, 10);
        ScanImage::handleContractAndBrightness(&same, 0, 0);
        QVERIFY(same == img);

        QImage means = solidImage(2, 1, qRgb(190, 190, 190));
        means.setPixel(1, 0, qRgb(210, 210, 210));  // mean 200
        // Brightness -100 scales the mean to 0 and leaves only the distance from it: 210 - 200 =
        // 10, and 190 - 200 = -10, which is limited to 0.
        ScanImage::handleContractAndBrightness(&means, 0, -100);
        QCOMPARE(qRed(means.pixel(1, 0)), 10);
        QCOMPARE(qRed(means.pixel(0, 0)), 0);

        QImage max = solidImage(1, 1, qRgb(10, 200, 30));
        ScanImage::handleGray(&max, vexa::gray_max_channel, 0.3, 0.59, 0.11);
        QCOMPARE(max.pixel(0, 0), qRgb(200, 200, 200));
        QImage white = solidImage(1, 1, qRgb(255, 255, 255));
        ScanImage::handleGray(&white, vexa::gray_average, 0.3, 0.59, 0.11);
        QCOMPARE(white.pixel(0, 0), qRgb(255, 255, 255));

        QImage gate = solidImage(2, 1, qRgb(128, 128, 128));
        // One level on each side of the decision at gate 128 shows that the gate value itself
        // still counts as black.
        gate.setPixel(1, 0, qRgb(129, 129, 129));
        ScanImage::handleMono(&gate, 128);
        QCOMPARE(gate.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(gate.pixel(1, 0), qRgb(255, 255, 255));

        // Formats without 3 or 4 bytes per pixel are left alone.
        QImage indexed = solidImage(3, 3, qRgb(1, 2, 3)).convertToFormat(QImage::Format_Indexed8);
        const QImage before = indexed;
        ScanImage::handleGamma(&indexed, 30);
        ScanImage::handleMono(&indexed, 128);
        QVERIFY(indexed == before);
        // A null image must be ignored. There is no result to compare, the calls only have to
        // return.
        ScanImage::handleGamma(nullptr, 30);
        ScanImage::handleMono(nullptr, 128);
        QCOMPARE(vexa::clamp(-3), 0);
        QCOMPARE(vexa::clamp(300), 255);
    }

    void checkBytesPerPixel_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bytes");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32) << 4;
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << 4;
        QTest::newRow("premultiplied") << int(QImage::Format_ARGB32_Premultiplied) << 4;
        QTest::newRow("RGB888") << int(QImage::Format_RGB888) << 3;
        // One byte per pixel is reported as 0 as well: the result says whether the pixel
        // operations can handle the format, and is not its true size.
        QTest::newRow("gray8") << int(QImage::Format_Grayscale8) << 0;
        QTest::newRow("mono") << int(QImage::Format_Mono) << 0;
    }

    void checkBytesPerPixel()
    {
        QFETCH(int, format);
        QFETCH(int, bytes);
        // The pixels are never filled in because only the format is looked at.
        const QImage img(4, 4, QImage::Format(format));
        QCOMPARE(ScanImage::checkBytesPerPixel(&img), bytes);
        QCOMPARE(ScanImage::checkBytesPerPixel(nullptr), 0);
    }

    void keepAspectRatio_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("result");
        // A width of 0 gives no ratio to work with, so the whole box comes back.
        QTest::newRow("no width") << QSize(0, 100) << QSize(640, 480) << QSize(640, 480);
        // The height limits here: 300 * 200 / 424 = 141.5, cut to 141 and not rounded up.
        QTest::newRow("portrait") << QSize(300, 424) << QSize(200, 200) << QSize(141, 200);
        QTest::newRow("landscape") << QSize(424, 300) << QSize(200, 200) << QSize(200, 141);
        // The width limits here, because the full height of 224 would need 158.5 columns. The
        // height follows as 424 * 158 / 300 = 223.3, cut to 223.
        QTest::newRow("strip") << QSize(300, 424) << QSize(158, 224) << QSize(158, 223);
    }

    void keepAspectRatio()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, box);
        QFETCH(QSize, result);
        QCOMPARE(ScanImage::keepAspectRatio(image.width(), image.height(), box.width(), box.height()), result);
    }

    // Values out of range are moved to the nearest limit and not refused: gamma stays within 1 to
    // 50, contrast and brightness within -100 to 100.
    void settersClampTheirValues()
    {
        ScanImage page;
        page.setGamma(0);
        QCOMPARE(page.getGamma(), 1);
        page.setGamma(60);
        QCOMPARE(page.getGamma(), 50);
        page.setContract(-150);
        QCOMPARE(page.getContrast(), -100);
        page.setBrightness(101);
        QCOMPARE(page.getBrightness(), 100);
        page.setShowSize(0, 20000, true);
        QImage *none = page.getShowImage(vexa::vexa_color_color);  // no thumbnail yet
        QVERIFY(none == nullptr);
        // Corners (0, 0) and (-1, -1) make a rectangle of width and height 0, which is how a page
        // without a crop reports it.
        QCOMPARE(page.getElimBorderRect(), QRect(QPoint(0, 0), QPoint(-1, -1)));
        QVERIFY(!page.getElimBorder());
    }

    void aPageKeepsThreeFilesAndRemovesThemWhenDeleted()
    {
        std::string source;
        {
            ScanImage page;
            source = page.getSourcePath();
            QVERIFY(QString::fromStdString(source).startsWith(workDir() + "/"));
            QCOMPARE(page.getShowPath(), source + "show");
            QCOMPARE(page.getHandlePath(), source + "handle");
            QImage img = solidImage(320, 200, qRgb(200, 30, 40));
            QVERIFY(page.setImage(&img, 300, 90));
            // The resolution is written into the caller's image as well: 300 / 0.0254 = 11811 dots
            // per metre.
            QCOMPARE(img.dotsPerMeterX(), 11811);
            QCOMPARE(workFiles().size(), 3);
            QImage stored(QString::fromStdString(source), "jpg");
            QCOMPARE(stored.size(), QSize(320, 200));
            QCOMPARE(qRound(stored.dotsPerMeterX() * 0.0254), 300);
            QImage thumb(QString::fromStdString(page.getShowPath()), "jpg");
            QCOMPARE(thumb.width(), 300);
            // The thumbnail is 300 wide, and its height is 200 * 300 / 320 = 187.5, rounded up to
            // 188.
            QCOMPARE(thumb.height(), 188);
            page.setShowSize(158, 224, true);
            QImage *shown = page.getShowImage(vexa::vexa_color_color);
            QVERIFY(shown != nullptr);
            // Scaled to fit the box from the stored thumbnail: 188 * 158 / 300 = 99.01, so 99. The
            // caller owns the returned image and deletes it.
            QCOMPARE(shown->size(), QSize(158, 99));
            delete shown;
        }
        // The page went out of scope with the block above, and its destructor has to take all
        // three files with it.
        QVERIFY(workFiles().isEmpty());
    }

    void twoPagesNeverShareFiles()
    {
        ScanImage a;
        ScanImage b;
        QVERIFY(a.getSourcePath() != b.getSourcePath());
    }

    void aLinkPlacedAtAPageNameIsNeverWrittenThrough()
    {
        QDir().mkpath(workDir());
        const QString victim = m_root.path() + "/victim";
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        ScanImage page;
        const std::string first = page.getSourcePath();
        // The link appears after the page has chosen its name but before it creates any file. That
        // is the moment when simply opening the name for writing would follow the link and
        // overwrite its target.
        QVERIFY(::symlink(victim.toLocal8Bit().constData(), first.c_str()) == 0);
        QImage img = solidImage(64, 64, qRgb(0, 0, 255));
        QVERIFY(page.setImage(&img, 200, 70));
        // The page notices that the name is taken and moves to another one, so the path must be
        // asked for again after setImage and not remembered from before.
        QVERIFY(page.getSourcePath() != first);
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
        ::unlink(first.c_str());
    }

    void aPageLeavesFilesAtNamesItNeverClaimed()
    {
        // A page that never got its image has created no file: what appears
        // at its names later is someone else's and stays.
        QVERIFY(QDir().mkpath(workDir()));
        // Declared outside the block, so the name is still known after the page is gone.
        std::string source;
        {
            ScanImage page;
            source = page.getSourcePath();
            QImage img = solidImage(32, 32, qRgb(5, 5, 5));
            QVERIFY(img.save(QString::fromStdString(source), "jpg"));
        }
        QVERIFY(QFile::exists(QString::fromStdString(source)));
        QVERIFY(QFile::remove(QString::fromStdString(source)));
    }

    void aSourceThatCannotBeReadIsAnError()
    {
        ScanImage page;
        QImage img = solidImage(80, 60, qRgb(9, 9, 9));
        QVERIFY(page.setImage(&img, 200, 70));
        {
            // A second page takes over the kept source, so the first must read its file.
            ScanImage other;
            QImage img2 = solidImage(40, 40, qRgb(1, 1, 1));
            QVERIFY(other.setImage(&img2, 200, 70));
        }
        QFile source(QString::fromStdString(page.getSourcePath()));
        // Only the content changes and the name stays, so the page still finds its file and fails
        // when it tries to decode it.
        QVERIFY(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        source.write("not a picture");
        source.close();
        // A turn runs the processing again from the source, so the read error has to come back
        // through its result, just as it does when preHandle is called directly.
        QVERIFY(!page.rote90Right());
        QVERIFY(!page.preHandle());
    }

    void rightAngleTurnsAreExact()
    {
        ScanImage page;
        QImage img(3, 2, QImage::Format_RGB32);
        QImage turned = img;
        // The image holds the rows 1 2 3 and 4 5 6. Turned right by 90 degrees it reads 4 1, 5 2,
        // 6 3; turned left it reads 3 6, 2 5, 1 4. Six different values tell a turn from a mirror
        // image.
        const QRgb c[6] = {qRgb(1, 0, 0), qRgb(2, 0, 0), qRgb(3, 0, 0), qRgb(4, 0, 0), qRgb(5, 0, 0), qRgb(6, 0, 0)};
        for (int i = 0; i < 6; ++i)
            img.setPixel(i % 3, i / 3, c[i]);
        turned = img;
        page.handleRote(&turned, 90, true);
        QCOMPARE(turned.size(), QSize(2, 3));
        // Clockwise: the bottom-left pixel comes to the top-left.
        QCOMPARE(turned.pixel(0, 0), c[3]);
        QCOMPARE(turned.pixel(1, 0), c[0]);
        QCOMPARE(turned.pixel(0, 2), c[5]);
        turned = img;
        page.handleRote(&turned, -90, true);
        QCOMPARE(turned.size(), QSize(2, 3));
        QCOMPARE(turned.pixel(0, 0), c[2]);
        turned = img;
        page.handleRote(&turned, 180, true);
        QCOMPARE(turned.pixel(0, 0), c[5]);
        QCOMPARE(turned.pixel(2, 1), c[0]);
        turned = img;
        // Two full turns must give exactly the input, with no resampling on the way.
        page.handleRote(&turned, 720, true);
        QVERIFY(turned == img);
    }

    void smallTurnsKeepTheSizeWithWhiteCorners()
    {
        ScanImage page;
        QImage a4 = solidImage(2480, 3508, qRgb(0, 0, 0));
        QImage quarter = a4;
        page.handleRote(&quarter, 90, true);
        QCOMPARE(quarter.size(), QSize(3508, 2480));
        page.handleRote(&a4, 5, true);
        QCOMPARE(a4.size(), QSize(2480, 3508));
        // The page turns about its centre inside an unchanged frame. Whichever way it turns, 5
        // degrees move this corner's source point outside the page, by more than 100 pixels, so it
        // has to be filled with white.
        QCOMPARE(a4.pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(a4.pixel(2479, 3507), qRgb(255, 255, 255));
        QCOMPARE(a4.pixel(1240, 1754), qRgb(0, 0, 0));
        QCOMPARE(a4.format(), QImage::Format_RGB32);
    }

    void turnedPagesWriteTheFilesOfTheWholeTurn_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("threads");  // 0: the pool as it is
        QTest::newRow("A4 at 150 dpi, 3 degrees") << 1240 << 1754 << 3 << 0;
        QTest::newRow("uneven size, -7 degrees, one thread") << 1001 << 1537 << -7 << 1;
        QTest::newRow("quarter turn, wider than tall") << 1700 << 900 << 90 << 0;
        // At 523 wide the page shrinks by less than half to the 300 of the thumbnail. The angle of
        // 181 joins a half turn with a small one.
        QTest::newRow("narrower than twice the thumbnail") << 523 << 2100 << 181 << 0;
        // At 251 wide the thumbnail is larger than the page, so page pixels are repeated and not
        // skipped.
        QTest::newRow("narrower than the thumbnail") << 251 << 4201 << -1 << 0;
    }

    void turnedPagesWriteTheFilesOfTheWholeTurn()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, angle);
        QFETCH(int, threads);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int poolSize = pool->maxThreadCount();
        if (threads > 0)
            pool->setMaxThreadCount(threads);
        // Restores the pool on every way out, also when a QVERIFY below fails and returns early.
        const auto restorePool = qScopeGuard([&] { pool->setMaxThreadCount(poolSize); });
        ScanImage page;
        QImage img = noiseImage(width, height, QImage::Format_RGB32, quint32(width));
        QVERIFY(page.setImage(&img, 150, 90));
        QVERIFY(page.setFineAngle(angle));
        // What turning the whole page and scaling it down would write.
        QImage turned;
        // Starts from the stored source and not from img, because storing at quality 90 has
        // already changed the pixels and the written files are based on the stored ones.
        QVERIFY(vexa::pixels::readFile(QString::fromStdString(page.getSourcePath()), turned));
        page.handleRote(&turned, angle, true);
        QByteArray processed;
        QVERIFY(vexa::pixels::encodeJpeg(turned, 100, processed));
        QByteArray show;
        // Qualities 100 and 70, the width of 300 and the unsmoothed scaling have to be the ones
        // the page uses itself. A change to any of them there must be repeated here, since the
        // files are compared byte for byte.
        QVERIFY(vexa::pixels::encodeJpeg(turned.scaledToWidth(300, Qt::FastTransformation), 70, show));
        QFile processedFile(QString::fromStdString(page.getHandlePath()));
        QFile showFile(QString::fromStdString(page.getShowPath()));
        QVERIFY(processedFile.open(QIODevice::ReadOnly));
        QVERIFY(showFile.open(QIODevice::ReadOnly));
        QVERIFY(processedFile.readAll() == processed);
        QVERIFY(showFile.readAll() == show);
    }

    void rotationSettingsReRunThePipeline()
    {
        ScanImage page;
        QImage img = solidImage(120, 80, qRgb(20, 120, 220));
        QVERIFY(page.setImage(&img, 200, 90));
        QVERIFY(page.rote90Left());
        QCOMPARE(page.getRightAngle(), -90);
        QImage *saved = page.getSaveImage(vexa::vexa_color_color);
        QVERIFY(saved);
        QCOMPARE(saved->size(), QSize(80, 120));
        delete saved;
        // From 270 another quarter turn right reaches 360, which is reported as 0.
        page.setRightAngle(270);
        QVERIFY(page.rote90Right());
        QCOMPARE(page.getRightAngle(), 0);
        // Full turns are dropped and the sign is kept: -365 becomes -5.
        QVERIFY(page.setFineAngle(-365));
        QCOMPARE(page.getFineAngle(), -5);
        QCOMPARE(page.getRoteAngle(), -5);
        saved = page.getSaveImage(vexa::vexa_color_gray);
        QVERIFY(saved);
        QCOMPARE(saved->size(), QSize(120, 80));
        QCOMPARE(qRed(saved->pixel(0, 0)), 255);  // a corner the turned page leaves white
        // The corner is white and would pass as gray anyway. The centre comes from a colour with
        // red 20 and blue 220, so equal channels there show that the conversion took place.
        const QRgb centre = saved->pixel(60, 40);
        QCOMPARE(qRed(centre), qBlue(centre));
        delete saved;
    }

    void manualCropCutsTheSourceRectangle()
    {
        ScanImage page;
        QImage img = solidImage(200, 100, qRgb(250, 250, 250));
        QVERIFY(page.setImage(&img, 200, 90));
        // Setting a rectangle also switches the cropping on, as the next check shows.
        QVERIFY(page.setElimBorderRect(QRect(10, 20, 50, 40)));
        QVERIFY(page.getElimBorder());
        QImage *saved = page.getSaveImage(vexa::vexa_color_color);
        QVERIFY(saved);
        QCOMPARE(saved->size(), QSize(50, 40));
        delete saved;
        // A rectangle beside the page leaves the page whole.
        QVERIFY(page.setElimBorderRect(QRect(500, 500, 10, 10)));
        saved = page.getSaveImage(vexa::vexa_color_color);
        QVERIFY(saved);
        QCOMPARE(saved->size(), QSize(200, 100));
        delete saved;
        // Switching off keeps the last rectangle, even one that lay beside the page.
        QVERIFY(page.setElimBorder(false));
        QVERIFY(!page.getElimBorder());
        QCOMPARE(page.getElimBorderRect(), QRect(500, 500, 10, 10));
    }

    void largePagesDecodeAboveTheDefaultLimit()
    {
        vexa::pixels::raiseAllocationLimit();
        // The limit is counted in megabytes. The page below needs 8200 * 8200 * 4 = 268,960,000
        // bytes, just over the 268,435,456 of 256 MB.
        QVERIFY(QImageReader::allocationLimit() >= 1024);
        // 8200 x 8200 at 32 bits is above the toolkit's default 256 MB.
        QImage big = solidImage(8200, 8200, qRgb(255, 255, 255));
        QByteArray jpeg;
        QVERIFY(vexa::pixels::encodeJpeg(big, 50, jpeg));
        // Gives back the pixels before decoding, so that two pages of this size are not held at
        // once.
        big = QImage();
        QImage decoded;
        QVERIFY(vexa::pixels::readData(jpeg, decoded));
        QCOMPARE(decoded.size(), QSize(8200, 8200));
        // The same page from another writer goes through the image library's
        // reader.
        {
            QByteArray plain;
            QBuffer buffer(&plain);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(QImageWriter(&buffer, "jpg").write(decoded));
            decoded = QImage();
            QImage other;
            QString error;
            QVERIFY2(vexa::pixels::readData(plain, other, &error), qPrintable(error));
            QCOMPARE(other.size(), QSize(8200, 8200));
        }
        QImage broken;
        QString error;
        // A hundred bytes end long before the coded rows. The call must fail and leave the image
        // null, not return a page filled with gray.
        QVERIFY(!vexa::pixels::readData(jpeg.left(100), broken, &error));
        QVERIFY(broken.isNull());
    }

    void stripCodedPagesDecodeAsTheImageLibraryReadsThem_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("quality");
        // Neither side is a multiple of 16: 13 columns and 3 rows are left over, so the blocks at
        // the right and lower edges are only partly covered by the page.
        QTest::newRow("uneven size, q70") << 1501 << 1203 << 70;
        QTest::newRow("q100") << 1280 << 1024 << 100;
        QTest::newRow("default quality") << 1100 << 2049 << -1;
    }

    void stripCodedPagesDecodeAsTheImageLibraryReadsThem()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, quality);
        QImage page = noiseImage(width, height, QImage::Format_RGB32, 5);
        {
            // Smooth areas beside the noise, as on a scanned page.
            QImage gradient(width, height / 2, QImage::Format_RGB32);
            for (int y = 0; y < gradient.height(); ++y)
                for (int x = 0; x < width; ++x)
                    gradient.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
            for (int y = 0; y < gradient.height(); ++y)
                std::memcpy(page.scanLine(y), gradient.constScanLine(y), size_t(width) * 4);
        }
        // Different values across and down, so a mix-up of the two directions in the file header
        // is noticed.
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(23622);
        QByteArray parallel;
        QVERIFY(vexa::pixels::encodeJpeg(page, quality, parallel));
        QImage byLibrary;
        QVERIFY(byLibrary.loadFromData(parallel, "jpg"));
        QImage byStrips;
        QVERIFY(vexa::pixels::readData(parallel, byStrips));
        QCOMPARE(byStrips.size(), page.size());
        QCOMPARE(byStrips.format(), byLibrary.format());
        // Every pixel must be equal, not just close. Whether a page is decoded in strips or by Qt
        // must never show in the result.
        QVERIFY(byStrips == byLibrary);
        QCOMPARE(byStrips.dotsPerMeterX(), byLibrary.dotsPerMeterX());
        QCOMPARE(byStrips.dotsPerMeterY(), byLibrary.dotsPerMeterY());

        // One thread writes one strip; the pixels are the same.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QByteArray serial;
        QVERIFY(vexa::pixels::encodeJpeg(page, quality, serial));
        QImage serialDecoded;
        QVERIFY(vexa::pixels::readData(serial, serialDecoded));
        // Put back before the file is written below, so that the file is coded with the same pool
        // size as the bytes it is compared with.
        pool->setMaxThreadCount(threads);
        QVERIFY(serialDecoded == byStrips);

        // Written to a file strip by strip, without the whole file in
        // memory: the same bytes.
        QTemporaryDir dir;
        const std::string file = dir.filePath("page").toStdString();
        QVERIFY(vexa::pixels::writeJpegFile(file, page, quality));
        QFile written(QString::fromStdString(file));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), parallel);

        // Damage inside the coded rows is an error, not a half-grey page.
        QByteArray damaged = parallel;
        // Cuts a quarter of the data out of the middle. The headers and the end of the file stay
        // intact, so only the decoding of the rows can notice the loss.
        damaged.remove(damaged.size() / 2, damaged.size() / 4);
        QImage broken;
        QVERIFY(!vexa::pixels::readData(damaged, broken));
        QVERIFY(broken.isNull());
    }

    void damagedPageJpegsAreErrorsOrPictures()
    {
        // Page files come from a shared folder: truncated, overwritten or
        // shuffled bytes in headers and coded rows give a clean error or a
        // whole picture, never a read outside the data (checked under the
        // address sanitizer).
        QImage page = noiseImage(200, 150, QImage::Format_RGB32, 3);
        QByteArray good;
        QVERIFY(vexa::pagejpeg::encode(page, 80, good));
        QImage decoded;
        QCOMPARE(vexa::pagejpeg::decode(good, decoded, vexa::pixels::allocate), vexa::pagejpeg::Decoded);
        // The fixed seed gives the same 400 damaged files on every run, 100 for each of the four
        // kinds.
        QRandomGenerator rng(17);
        int errors = 0;
        for (int round = 0; round < 400; ++round) {
            QByteArray bad = good;
            switch (round % 4) {
            case 0:
                // The new length is always below the old one and may be 0, so empty input is
                // possible too.
                bad.truncate(int(rng.bounded(quint32(bad.size()))));
                break;
            case 1:  // headers
                for (int i = 0; i < 3; ++i)
                    bad[int(rng.bounded(quint32(std::min<qsizetype>(bad.size(), 700))))] = char(rng.generate());
                break;
            case 2:  // coded rows, markers included
                for (int i = 0; i < 4; ++i) {
                    const int at = int(rng.bounded(quint32(bad.size())));
                    // About half of the bytes become 0xFF, which starts a marker in a JPEG, so
                    // false markers turn up in the middle of the coded rows.
                    bad[at] = char(rng.bounded(2) ? 0xFF : rng.generate());
                }
                break;
            default:
                // Removes 1 to 64 bytes, and everything behind them moves forward.
                bad.remove(int(rng.bounded(quint32(bad.size()))), int(rng.bounded(64u)) + 1);
                break;
            }
            QImage image;
            if (vexa::pixels::readData(bad, image))
                QVERIFY(!image.isNull());
            else
                ++errors;
        }
        // More than the 100 rounds of any single kind, so at least two kinds of damage must have
        // been recognised as errors.
        QVERIFY(errors > 100);
    }

    void aJpegWithOneScanPerComponentIsReadByTheImageLibrary()
    {
        // Its headers look like a page file's, but its coded data is not
        // rows of blocks that can be decoded apart.
        const QImage page = noiseImage(333, 120, QImage::Format_RGB32, 11);
        const QByteArray jpeg = componentScansJpeg(page);
        QImage byLibrary;
        QVERIFY(byLibrary.loadFromData(jpeg, "jpg"));
        QImage read;
        QString error;
        // The page decoder has to leave this file alone, and readData must then still succeed
        // through the general reader with the same pixels.
        QVERIFY2(vexa::pixels::readData(jpeg, read, &error), qPrintable(error));
        QVERIFY(read == byLibrary);
    }

    void skewEstimatesBecomeWholeDegrees_data()
    {
        QTest::addColumn<double>("radians");
        QTest::addColumn<int>("degrees");
        QTest::newRow("below the bound") << 0.009 << 0;
        // 0.0175 radians are 1.003 degrees. The fraction is cut and the sign turned round, because
        // the result is the turn that corrects the skew and not the skew itself.
        QTest::newRow("just over one degree") << 0.0175 << -1;
        QTest::newRow("just under one degree") << 0.017 << 0;
        QTest::newRow("left, 2.9 degrees") << -0.0506 << 2;
        QTest::newRow("at the bound") << 0.01 << 0;
        // Converting whole degrees to radians and back can end a hair below 11. The result must
        // still be 11 and not drop to 10.
        QTest::newRow("a measured 11.0 degrees") << 11.0 * 3.141592653589793 / 180.0 << -11;
        QTest::newRow("a measured -22.0 degrees") << -22.0 * 3.141592653589793 / 180.0 << 22;
    }

    void skewEstimatesBecomeWholeDegrees()
    {
        QFETCH(double, radians);
        QFETCH(int, degrees);
        QCOMPARE(ScanImage::skewDegrees(radians), degrees);
    }

    void deskewTurnsGeneratedPagesBackInWholeDegrees_data()
    {
        QTest::addColumn<bool>("photo");
        QTest::addColumn<double>("tilt");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("skew");
        // The correction runs against the tilt and is cut towards 0: 2.5 to the right gives -2,
        // and 0.5 gives no turn at all.
        QTest::newRow("text, 2.5 right") << false << 2.5 << 100 << -2;
        QTest::newRow("text, 3.5 left") << false << -3.5 << 100 << 3;
        QTest::newRow("text, 0.5") << false << 0.5 << 100 << 0;
        QTest::newRow("text, straight") << false << 0.0 << 100 << 0;
        QTest::newRow("photo, 4.5 right") << true << 4.5 << 100 << -4;
        // Every sampled row of this page is light; it is still a text page.
        QTest::newRow("text, 2 left, 300 dpi") << false << -2.0 << 300 << 2;
    }

    void deskewTurnsGeneratedPagesBackInWholeDegrees()
    {
        QFETCH(bool, photo);
        QFETCH(double, tilt);
        QFETCH(int, dpi);
        QFETCH(int, skew);
        QImage img = photo ? pagegen::PhotoPage(dpi, tilt) : pagegen::TextPage(dpi, tilt);
        ScanImage page;
        QVERIFY(page.setImage(&img, dpi, 90));
        QCOMPARE(page.getSkewAngle(), 0);  // off by default
        QVERIFY(page.setDeskew(true));
        QCOMPARE(page.getSkewAngle(), skew);
        // With no quarter turn and no fine angle set, the total turn is the deskew alone.
        QCOMPARE(page.getRoteAngle(), skew);
        QVERIFY(page.setDeskew(false));
        QCOMPARE(page.getSkewAngle(), 0);
    }

    void wholePipelineOnOneThreadWritesTheSameFiles_data()
    {
        QTest::addColumn<bool>("photo");
        QTest::newRow("tilted text") << false;
        QTest::newRow("tilted photo") << true;
    }

    void wholePipelineOnOneThreadWritesTheSameFiles()
    {
        // Every step on: noise filter, background reset, deskew, border
        // removal, rotation and the strip codec, once with the pool and once
        // on the calling thread alone.
        QFETCH(bool, photo);
        const int dpi = 150;
        const QImage original = photo ? pagegen::PhotoPage(dpi, -3.0) : pagegen::TextPage(dpi, 1.5);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        QList<QByteArray> files[2];
        int skew[2] = {0, 0};
        QRect crop[2];
        for (int run = 0; run < 2; ++run) {
            pool->setMaxThreadCount(run == 0 ? threads : 1);
            ScanImage page;
            // All settings are made before setImage, so its single run of the processing goes
            // through every step.
            page.setMedianBlur(true, 3);
            page.setResetBGColor(true, 0xFFFFFFFF);
            page.setDeskew(true);
            page.setElimBorder(true);
            QImage img = original;
            const bool stored = page.setImage(&img, dpi, 90);
            skew[run] = page.getSkewAngle();
            crop[run] = page.getElimBorderRect();
            for (const std::string &path : {page.getSourcePath(), page.getHandlePath(), page.getShowPath()}) {
                QFile f(QString::fromStdString(path));
                files[run] << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
            }
            // The pool is restored before stored is checked, because a failed check returns and
            // would leave one thread for the tests that follow.
            pool->setMaxThreadCount(threads);
            QVERIFY(stored);
        }
        QCOMPARE(skew[1], skew[0]);
        // Without a real turn the comparison would say nothing about the deskew and the rotation.
        QVERIFY(skew[0] != 0);
        QCOMPARE(crop[1], crop[0]);
        for (int i = 0; i < 3; ++i) {
            // A file that could not be opened was recorded as empty, so two missing files do not
            // pass as equal.
            QVERIFY(!files[0][i].isEmpty());
            QVERIFY2(files[1][i] == files[0][i], qPrintable(QStringLiteral("file %1 differs").arg(i)));
        }
    }

    void cropKeepsThePixelsOfTheRectangle_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("shared");  // another image holds the same pixels
        const int rgb = int(QImage::Format_RGB32), gray = int(QImage::Format_Grayscale8);
        QTest::newRow("inside") << rgb << QRect(37, 51, 1201, 777) << false;
        // Reaches past the 1500 x 1200 page and is cut to 600 x 200.
        QTest::newRow("lower right corner") << rgb << QRect(900, 1000, 1000, 1000) << false;
        QTest::newRow("one column") << rgb << QRect(5, 0, 1, 1200) << false;
        QTest::newRow("whole width, lower rows") << rgb << QRect(0, 600, 1500, 600) << false;
        QTest::newRow("shared") << rgb << QRect(37, 51, 1201, 777) << true;
        QTest::newRow("gray, rows padded") << gray << QRect(3, 7, 1001, 999) << false;
    }

    void cropKeepsThePixelsOfTheRectangle()
    {
        QFETCH(int, format);
        QFETCH(QRect, rect);
        QFETCH(bool, shared);
        const QImage original = noiseImage(1500, 1200, QImage::Format(format), 5);
        QImage page = vexa::pixels::copy(original);
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11812);
        // This copy shares the pixels of page. The crop must then give page memory of its own,
        // since moving rows in place would spoil the other image.
        const QImage other = shared ? page : QImage();
        QVERIFY(vexa::pixels::crop(page, rect));
        const QRect part = rect & original.rect();
        QCOMPARE(page.size(), part.size());
        QCOMPARE(page.format(), original.format());
        // Rows are packed anew to the next multiple of 4 bytes: 1001 gray pixels take (8008 + 31)
        // / 32 * 4 = 1004. The row length of the larger page must not survive the cut.
        QCOMPARE(page.bytesPerLine(), qsizetype((part.width() * page.depth() + 31) / 32 * 4));
        QCOMPARE(page.dotsPerMeterX(), 11811);
        QCOMPARE(page.dotsPerMeterY(), 11812);
        QVERIFY(page == original.copy(part));
        for (int y = 0; y < page.height(); ++y)
            for (qsizetype k = qsizetype(page.width()) * page.depth() / 8; k < page.bytesPerLine(); ++k)
                QCOMPARE(page.constScanLine(y)[k], uchar(0));
        if (shared)
            QVERIFY(other == original);
        // Cut again from the part, as the manual crop does after the border removal.
        const QRect again(0, 1, std::min(10, part.width()), 10);
        QVERIFY(vexa::pixels::crop(page, again));
        // The second rectangle counts from the corner of the first part, so it is moved by that
        // corner to find the same pixels in the original: (0, 1) becomes (37, 52) in the first row
        // of data.
        QVERIFY(page == original.copy(again.translated(part.topLeft())));
        // The page is at most 10 x 10 by now, so this rectangle misses it. The crop reports
        // failure and leaves the page as it was.
        QVERIFY(!vexa::pixels::crop(page, QRect(20, 20, 5, 5)));
        QCOMPARE(page.size(), again.size());
    }

    void releasedPageMemoryServesTheNextPage()
    {
        // Large enough for the reused memory (8 MB and more).
        const int w = 2000, h = 1500;
        QImage first = vexa::pixels::allocate(w, h, QImage::Format_RGB32);
        QImage second = vexa::pixels::allocate(w, h, QImage::Format_RGB32);
        QVERIFY(!first.isNull() && !second.isNull());
        const uchar *firstBits = first.constBits();
        QVERIFY(second.constBits() != firstBits);
        // Marks the block so that its old content can be recognised when it comes back.
        first.fill(0xFF112233);
        first = QImage();
        // A slightly smaller page (a crop) fits the block the first one had.
        const QImage third = vexa::pixels::allocate(w - 16, h - 16, QImage::Format_RGB32);
        QCOMPARE(third.constBits(), firstBits);
        // Handed over as it was, without the kernel clearing it.
        QCOMPARE(reinterpret_cast<const QRgb *>(third.constBits())[0], QRgb(0xFF112233));
        // The row length follows the new width, though the block was first laid out for longer
        // rows.
        QCOMPARE(third.bytesPerLine(), qsizetype(w - 16) * 4);

        vexa::pixels::Buffer scratch(size_t(w) * h * 4);
        QVERIFY(!scratch.isNull());
        const uchar *scratchBits = scratch.data();
        scratch.data()[0] = 0x5A;
        // Moving hands over the same block without copying it and leaves the source null, so only
        // one owner gives the memory back.
        vexa::pixels::Buffer moved(std::move(scratch));
        QVERIFY(scratch.isNull());
        QCOMPARE(moved.data(), scratchBits);
        moved = vexa::pixels::Buffer();
        const vexa::pixels::Buffer again(size_t(w) * h * 4);
        QCOMPARE(again.data(), scratchBits);
        QCOMPARE(again.data()[0], uchar(0x5A));
    }

    void reusedPageMemoryHasClearRowEnds()
    {
        // Rows of 5001 gray bytes are padded to 5004; the padding of a reused
        // block is zero again, as in fresh memory. (A size no other test
        // leaves behind, so the block that comes back is this one.)
        const int w = 5001, h = 4000;
        QImage used = vexa::pixels::allocate(w, h, QImage::Format_Grayscale8);
        QVERIFY(!used.isNull());
        QCOMPARE(used.bytesPerLine(), qsizetype(5004));
        // Dirties the whole block, padding included, which ordinary drawing would not touch.
        std::memset(used.bits(), 0xAB, size_t(used.sizeInBytes()));
        const uchar *bits = used.constBits();
        used = QImage();
        const QImage reused = vexa::pixels::allocate(w, h, QImage::Format_Grayscale8);
        // Proves that the same block came back. In fresh memory the padding would be zero anyway
        // and the check below would show nothing.
        QCOMPARE(reused.constBits(), bits);
        for (int y = 0; y < h; ++y) {
            const uchar *end = reused.constScanLine(y) + w;
            QVERIFY2(end[0] == 0 && end[1] == 0 && end[2] == 0, qPrintable(QString::number(y)));
        }
    }

    void scratchFreedSideBySideServesOneLargerPage()
    {
        // A step's working arrays, freed side by side, hold the next step's
        // page (the deskew arrays, then the rotated page): their memory
        // comes back as it was for a request as large as both, instead of
        // fresh memory from the kernel. Sizes no other test leaves behind.
        const size_t part = size_t(40) << 20;
        // 40 MB each. The page requested later takes 10240 * 2048 * 4 = 83,886,080 bytes, exactly
        // twice that, so it fits only if both blocks are joined.
        std::vector<uchar, vexa::pixels::PageAllocator<uchar>> first(part, 0x11);
        vexa::pixels::Buffer second(part);
        QVERIFY(!second.isNull());
        QCOMPARE(second.data(), first.data() + part);
        std::memset(second.data(), 0x22, part);
        const uchar *start = first.data();
        // Swapping with an empty vector really releases the memory; clear() would keep it
        // allocated.
        std::vector<uchar, vexa::pixels::PageAllocator<uchar>>().swap(first);
        second = vexa::pixels::Buffer();
        const QImage page = vexa::pixels::allocate(10240, 2048, QImage::Format_RGB32);
        QCOMPARE(page.constBits(), start);
        QCOMPARE(page.constBits()[0], uchar(0x11));
        // The second mark lies exactly where the second block began, so the page spans both old
        // blocks and neither was cleared.
        QCOMPARE(page.constBits()[part], uchar(0x22));
    }

    void pageMemoryIsNeverSharedBetweenThreads()
    {
        // Threads take and release pages of several sizes at once; each
        // checks that nobody else wrote into its page meanwhile.
        std::atomic<int> clashes{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([t, &clashes] {
                for (int i = 0; i < 12; ++i) {
                    // Heights run from 1100 to 1700. Even the smallest page takes 8,800,000 bytes,
                    // enough for the reused memory.
                    const int h = 1100 + 150 * ((t + i) % 5);
                    QImage page = vexa::pixels::allocate(2000, h, QImage::Format_RGB32);
                    if (page.isNull()) {
                        ++clashes;
                        return;
                    }
                    // Differs for every thread and round: the largest is 7 * 16 + 11 = 123, so no
                    // two pages share a mark and nothing wraps at 256.
                    const uchar mark = uchar(t * 16 + i);
                    std::memset(page.bits(), mark, size_t(page.sizeInBytes()));
                    std::this_thread::yield();
                    const uchar *p = page.constBits();
                    // Samples the page in steps just under 4096 bytes, which is enough to notice
                    // another thread's fill without reading every byte.
                    for (qsizetype k = 0; k < page.sizeInBytes(); k += 4093)
                        if (p[k] != mark) {
                            ++clashes;
                            break;
                        }
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        // The threads only count clashes, because a failed check inside one would return from its
        // lambda alone. The count is final once all are joined.
        QCOMPARE(clashes.load(), 0);
    }

    void singleThreadGivesTheSameResult()
    {
        const QImage original = noiseImage(800, 600, QImage::Format_RGB32, 99);
        QImage parallel = original;
        ScanImage::handleContractAndBrightness(&parallel, 30, 20);
        ScanImage page;
        page.handleRote(&parallel, 7, true);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QImage serial = original;
        ScanImage::handleContractAndBrightness(&serial, 30, 20);
        page.handleRote(&serial, 7, true);
        // No check stands between the two changes of the pool size, so it is always restored here
        // without a guard.
        pool->setMaxThreadCount(threads);
        QVERIFY(parallel == serial);
    }
};

// Since the test class is declared in this source file, its generated meta-object code has to be
// included below; Qt Test finds the slots through it.
QTEST_MAIN(TestScanImage)
#include "TestScanImage.moc"
