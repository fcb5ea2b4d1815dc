/*
 * Round-trip tests for TiffHandler: pages built in memory go through appendImageToTiff and
 * finishTiff into a file, which is then reopened with libtiff to compare tags and decoded rows.
 * The page builders supply small images whose stored form is known in advance, and readTags copies
 * what libtiff reports into a plain struct. Several tests also hand the file to command-line
 * readers, so a file that only its own writer could accept does not pass. Failures are provoked
 * with null arguments, a read-only handle and an in-memory file of limited size. The calls must
 * run in the order append, finish, close, because finishTiff still works on the open handle.
 */
#include "tiffhandler.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Tag values of one TIFF directory. A number whose tag is absent stays 0, so a comparison with a
// real value fails instead of reading garbage. The colour map and extra samples are vectors of
// their own and stay valid after the handle is closed or moved to another page.
struct PageTags
{
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t photometric = 0, compression = 0, bitsPerSample = 0, samplesPerPixel = 0;
    uint16_t resolutionUnit = 0;
    float xResolution = 0, yResolution = 0;
    bool hasColorMap = false;
    std::vector<uint16_t> red, green, blue;
    std::vector<uint16_t> extraSamples;
};

// Reads the directory the handle is currently on; with several pages, TIFFSetDirectory has to come
// first.
PageTags readTags(TIFF *tiff)
{
    PageTags t;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &t.bitsPerSample);
    // The defaulted getter yields 1 when the tag is absent, since the TIFF standard lets
    // one-sample pages omit it.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &t.samplesPerPixel);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &t.resolutionUnit);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &t.xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &t.yResolution);
    // For these tags libtiff hands out pointers into its own memory, which is why the values are
    // copied before returning: some tests close the file first and compare afterwards.
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &r, &g, &b) == 1) {
        t.hasColorMap = true;
        // A colour map has one entry per possible sample value, so 256 per channel fits 8-bit
        // pages, the depth of the palette pages in these tests.
        t.red.assign(r, r + 256);
        t.green.assign(g, g + 256);
        t.blue.assign(b, b + 256);
    }
    uint16_t count = 0;
    uint16_t *extra = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &extra) == 1)
        t.extraSamples.assign(extra, extra + count);
    return t;
}

// The identity gray table: entry i is the opaque gray of level i, so index 0 is black and index
// 255 white. Reversed, it gives the descending case.
QVector<QRgb> grayRamp()
{
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, i, i);
    return table;
}

// Two-colour page whose width is deliberately not a multiple of 8: 37 pixels take 4 full bytes and
// 5 bits, so a TIFF row is 5 bytes while QImage pads its rows to 8. The table decides which index
// is white; the pixels are the same for either order.
QImage monoPage(QRgb colour0, QRgb colour1)
{
    // MonoLSB keeps the leftmost pixel in the lowest bit, the reverse of the order the rows are
    // later checked for.
    QImage image(37, 5, QImage::Format_MonoLSB);
    image.setColorTable({colour0, colour1});
    image.fill(0);
    image.setPixel(0, 0, 1);   // first pixel of the first row is index 1
    // The very last pixel, in the partly used fifth byte of the last row.
    image.setPixel(36, 4, 1);
    return image;
}

// Fills 36 pixels with running indices that wrap at the table's end. With 16 entries, x=7 y=1
// gives 16 % 16 = 0. The table must not be empty, because its size is the divisor.
QImage indexedPage(const QVector<QRgb> &table)
{
    QImage image(9, 4, QImage::Format_Indexed8);
    image.setColorTable(table);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, uint((x + y * 9) % table.size()));
    return image;
}

// Three different channel values, so swapped channels show up in the decoded bytes.
QImage rgbPage()
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(qRgb(0x11, 0x22, 0x33));
    return image;
}

// Runs a command-line reader; its exit code, stdout and stderr.
struct Run
{
    // Stays -1 unless the program ended by itself, so a comparison with 0 also fails for a crash,
    // a timeout or a program that is not installed.
    int code = -1;
    QString out, err;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run r;
    // waitForFinished is also false when the program could not be started; both streams are then
    // left empty.
    if (!process.waitForFinished(30000))
        return r;
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}

// A file that takes the TIFF header and a little more, then reports a full disk.
struct FullDisk
{
    QByteArray data;
    qint64 pos = 0;
    // Highest end position a write may reach, in bytes. A write that would pass it is refused
    // whole, with nothing stored.
    qint64 room = 0;

    static tmsize_t readProc(thandle_t, void *, tmsize_t) { return 0; }
    static tmsize_t writeProc(thandle_t h, void *buf, tmsize_t size)
    {
        auto *d = static_cast<FullDisk *>(h);
        // With room 8, the 8 bytes of a classic TIFF header fit exactly (0 + 8 is not above 8),
        // and a following write at position 8 fails.
        if (d->pos + size > d->room)
            return -1;
        // Grows only when writing past the end; libtiff also seeks back to patch bytes already
        // written, and those must not shorten the data.
        if (d->data.size() < d->pos + size)
            d->data.resize(d->pos + size);
        memcpy(d->data.data() + d->pos, buf, size_t(size));
        d->pos += size;
        return size;
    }
    static toff_t seekProc(thandle_t h, toff_t off, int whence)
    {
        auto *d = static_cast<FullDisk *>(h);
        // SEEK_END counts from the bytes stored so far, not from the room.
        const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? d->pos : d->data.size();
        d->pos = base + qint64(off);
        return toff_t(d->pos);
    }
    static int closeProc(thandle_t) { return 0; }
    static toff_t sizeProc(thandle_t h) { return toff_t(static_cast<FullDisk *>(h)->data.size()); }
    // Returning 0 tells libtiff that the file cannot be memory-mapped.
    static int mapProc(thandle_t, void **, toff_t *) { return 0; }
    static void unmapProc(thandle_t, void *, toff_t) {}

    TIFF *open()
    {
        // The object itself is the client handle, so it has to stay in place until TIFFClose has
        // run.
        return TIFFClientOpen("full", "w", this, readProc, writeProc, seekProc, closeProc,
                              sizeProc, mapProc, unmapProc);
    }
};

}  // namespace

class TestTiffHandler : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Writes a single-page file and returns its path, or an empty string when opening, appending
    // or finishing failed. The image is a copy, so the caller's original can still be compared
    // with what was stored.
    QString writeOne(QImage image, int compression, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
        if (!tiff)
            return {};
        TiffHandler handler;
        handler.compression = compression;
        const bool appended = handler.appendImageToTiff(image, tiff, true);
        // Asked before TIFFClose, which returns nothing and therefore cannot tell whether the last
        // flush succeeded. Both results are kept so that the handle is closed on failure too.
        const bool finished = handler.finishTiff(tiff);
        TIFFClose(tiff);
        return appended && finished ? path : QString();
    }

private slots:
    void startsWithCompressionOff()
    {
        QCOMPARE(TiffHandler().compression, 0);
    }

    void writesTheResolutionUnitThatKeepsTheValueExact_data()
    {
        QTest::addColumn<int>("dpmX");
        QTest::addColumn<int>("dpmY");
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("xRes");
        QTest::addColumn<float>("yRes");
        // 7874 dots per metre are 78.74 per cm but 7874 * 0.0254 = 199.9996 per inch, which rounds
        // to 200, so inches are expected.
        QTest::newRow("200 dpi") << 7874 << 7874 << int(RESUNIT_INCH) << 200.f << 200.f;
        // 3900 / 100 is a whole 39 per cm, whereas inches would give 99.06.
        QTest::newRow("39 dots per cm") << 3900 << 3900 << int(RESUNIT_CENTIMETER) << 39.f << 39.f;
        // One unit serves both axes. The x value is whole per cm but 3937 is 39.37, so both go to
        // inches and are rounded: 99.06 to 99 and 99.9998 to 100.
        QTest::newRow("mixed falls back to inches") << 3900 << 3937 << int(RESUNIT_INCH) << 99.f << 100.f;
    }

    void writesTheResolutionUnitThatKeepsTheValueExact()
    {
        QFETCH(int, dpmX);
        QFETCH(int, dpmY);
        QImage image = rgbPage();
        image.setDotsPerMeterX(dpmX);
        image.setDotsPerMeterY(dpmY);
        const QString path = writeOne(image, 1, QStringLiteral("res.tif"));
        QVERIFY(!path.isEmpty());
        TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
        QVERIFY(tiff);
        const PageTags t = readTags(tiff);
        TIFFClose(tiff);
        QTEST(int(t.resolutionUnit), "unit");
        QTEST(t.xResolution, "xRes");
        QTEST(t.yResolution, "yRes");
    }

    void storesEachPixelFormatAsItsKind_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("photometric");
        QTest::addColumn<int>("tiffCompression");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("colorMap");

        // The mono tables hold full ARGB values, opaque white and opaque black.
        const QRgb white = 0xFFFFFFFFu, black = 0xFF000000u;
        QVector<QRgb> descending = grayRamp();
        std::reverse(descending.begin(), descending.end());
        QVector<QRgb> tinted = grayRamp();
        // Index 128 does not occur in the 36 pixels of the page, whose indices end at 35. The
        // palette result thus follows from the table, not from the colours in use.
        tinted[128] = qRgb(200, 10, 10);

        for (int on : {1, 0}) {
            // Expected compression tag: the scheme for the pixel kind when compression is on,
            // otherwise none.
            const auto c = [on](int kind) { return on ? kind : int(COMPRESSION_NONE); };
            const QByteArray tag = on ? " compressed" : " uncompressed";
            QTest::newRow("mono white first" + tag) << monoPage(white, black) << on
                << int(PHOTOMETRIC_MINISWHITE) << c(COMPRESSION_CCITTRLE) << 1 << 1 << false;
            // Format_Mono stores the leftmost pixel in the highest bit, so this row covers the
            // other bit order of the input along with the swapped colours.
            QTest::newRow("mono black first" + tag) << monoPage(black, white).convertToFormat(QImage::Format_Mono) << on
                << int(PHOTOMETRIC_MINISBLACK) << c(COMPRESSION_CCITTRLE) << 1 << 1 << false;
            QTest::newRow("ascending gray" + tag) << indexedPage(grayRamp()) << on
                << int(PHOTOMETRIC_MINISBLACK) << c(COMPRESSION_PACKBITS) << 8 << 1 << false;
            QTest::newRow("descending gray" + tag) << indexedPage(descending) << on
                << int(PHOTOMETRIC_MINISWHITE) << c(COMPRESSION_PACKBITS) << 8 << 1 << false;
            QTest::newRow("gray with one colour" + tag) << indexedPage(tinted) << on
                << int(PHOTOMETRIC_PALETTE) << c(COMPRESSION_PACKBITS) << 8 << 1 << true;
            QTest::newRow("rgb32" + tag) << rgbPage() << on
                << int(PHOTOMETRIC_RGB) << c(COMPRESSION_LZW) << 8 << 4 << false;
            // The page is opaque, so premultiplied and plain channel values are equal and the same
            // bytes are expected as for rgb32.
            QTest::newRow("argb32 premultiplied" + tag)
                << rgbPage().convertToFormat(QImage::Format_ARGB32_Premultiplied) << on
                << int(PHOTOMETRIC_RGB) << c(COMPRESSION_LZW) << 8 << 4 << false;
        }
    }

    void storesEachPixelFormatAsItsKind()
    {
        QFETCH(QImage, image);
        QFETCH(int, compression);
        QFETCH(int, samples);
        const QString path = writeOne(image, compression, QStringLiteral("kind.tif"));
        QVERIFY(!path.isEmpty());

        TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
        QVERIFY(tiff);
        const PageTags t = readTags(tiff);
        QCOMPARE(t.width, uint32_t(image.width()));
        QCOMPARE(t.height, uint32_t(image.height()));
        QTEST(int(t.photometric), "photometric");
        QTEST(int(t.compression), "tiffCompression");
        QTEST(int(t.bitsPerSample), "bits");
        QCOMPARE(int(t.samplesPerPixel), samples);
        QTEST(t.hasColorMap, "colorMap");
        // Four samples need a tag saying what the fourth one means; without it readers may treat
        // the alpha differently. The other kinds must not carry it.
        if (samples == 4)
            QCOMPARE(t.extraSamples, std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA});
        else
            QVERIFY(t.extraSamples.empty());

        // The rows decode to the page's own samples.
        std::vector<unsigned char> row(size_t(TIFFScanlineSize(tiff)));
        QCOMPARE(TIFFReadScanline(tiff, row.data(), 0, 0), 1);
        if (t.bitsPerSample == 1) {
            QCOMPARE(int(row[0]), 0x80);   // index 1 first, most significant bit first
        } else if (samples == 1) {
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(int(row[size_t(x)]), image.pixelIndex(x, 0));
        } else {
            // The fourth byte is the opaque alpha. In memory the page holds 32-bit words, so this
            // also pins the R, G, B, A byte order of the file.
            const std::vector<unsigned char> pixel(row.begin(), row.begin() + 4);
            QCOMPARE(pixel, (std::vector<unsigned char>{0x11, 0x22, 0x33, 0xFF}));
        }
        TIFFClose(tiff);

        // An independent reader decodes every strip without complaint.
        const Run info = run(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path});
        QCOMPARE(info.code, 0);
        // Warnings go to standard error without changing the exit code, so the exit code alone
        // would miss them.
        QVERIFY2(info.err.trimmed().isEmpty(), qPrintable(info.err));
    }

    void fillsThePaletteMapAndZeroesTheRest()
    {
        // None of these 16 colours forms part of a gray ramp, and the channels differ, so a mix-up
        // of the three maps is noticed.
        QVector<QRgb> table;
        for (int i = 0; i < 16; ++i)
            table << qRgb(i * 16, 255 - i, 3 * i);
        const QString path = writeOne(indexedPage(table), 1, QStringLiteral("palette.tif"));
        QVERIFY(!path.isEmpty());
        TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
        QVERIFY(tiff);
        const PageTags t = readTags(tiff);
        TIFFClose(tiff);
        QCOMPARE(int(t.photometric), int(PHOTOMETRIC_PALETTE));
        QVERIFY(t.hasColorMap);
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < 16 ? table[i] : 0;
            // TIFF maps hold 16-bit values; multiplying by 257 stretches 0..255 to 0..65535. Entry
            // 1 is (16, 254, 3) and becomes 4112, 65278 and 771.
            QCOMPARE(t.red[size_t(i)], uint16_t(i < 16 ? qRed(c) * 257 : 0));
            QCOMPARE(t.green[size_t(i)], uint16_t(i < 16 ? qGreen(c) * 257 : 0));
            QCOMPARE(t.blue[size_t(i)], uint16_t(i < 16 ? qBlue(c) * 257 : 0));
        }
    }

    void appendsPagesInOrderAndSplitsThemIntoStrips()
    {
        const QString path = m_dir.filePath(QStringLiteral("three.tif"));
        TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
        QVERIFY(tiff);
        TiffHandler handler;
        handler.compression = 1;
        // Each page has its own width, 400, 500 and 600, by which the reading loop recognises the
        // order.
        QImage pages[3] = {rgbPage().scaled(400, 900), indexedPage(grayRamp()).scaled(500, 900),
                           monoPage(0xFFFFFFFFu, 0xFF000000u).scaled(600, 900)};
        for (int i = 0; i < 3; ++i)
            QVERIFY(handler.appendImageToTiff(pages[i], tiff, i == 0));
        QVERIFY(handler.finishTiff(tiff));
        TIFFClose(tiff);

        tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
        QVERIFY(tiff);
        QCOMPARE(int(TIFFNumberOfDirectories(tiff)), 3);
        for (int i = 0; i < 3; ++i) {
            // The tags belong to the current directory, so it is selected before they are read.
            QVERIFY(TIFFSetDirectory(tiff, uint16_t(i)));
            const PageTags t = readTags(tiff);
            QCOMPARE(t.width, uint32_t(400 + 100 * i));
            QVERIFY2(t.rowsPerStrip < t.height, "a page must not be one strip");
            QVERIFY(TIFFNumberOfStrips(tiff) > 1);
        }
        TIFFClose(tiff);

        const Run info = run(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path});
        QCOMPARE(info.code, 0);
        QVERIFY2(info.err.trimmed().isEmpty(), qPrintable(info.err));
        QCOMPARE(info.out.count(QStringLiteral("TIFF Directory at offset")), 3);

        const Run dump = run(QStringLiteral("tiffdump"), {path});
        QCOMPARE(dump.code, 0);
        QCOMPARE(dump.out.count(QStringLiteral("ExtraSamples (338)")), 1);   // the RGBA page only

        const Run identify = run(QStringLiteral("identify"), {path});
        QCOMPARE(identify.code, 0);
        QVERIFY2(identify.err.trimmed().isEmpty(), qPrintable(identify.err));
        // identify prints one line per image. Trimming removes the final newline, which would
        // otherwise count as a fourth entry.
        QCOMPARE(identify.out.trimmed().split('\n').size(), 3);
    }

    void keepsRowsIntactAcrossConversionChunks_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("height");
        // Just over one chunk's pixel budget, with a remainder row.
        QTest::newRow("rgba, 3 chunks") << int(QImage::Format_RGB32) << 4 * 1024 * 1024 / 16 + 1;
        QTest::newRow("gray, 3 chunks") << int(QImage::Format_Indexed8) << 16 * 1024 * 1024 / 16 + 1;
    }

    void keepsRowsIntactAcrossConversionChunks()
    {
        QFETCH(int, format);
        QFETCH(int, height);
        const int width = 16;
        QImage image(width, height, QImage::Format(format));
        if (image.format() == QImage::Format_Indexed8)
            image.setColorTable(grayRamp());
        for (int y = 0; y < height; ++y) {
            // The period 251 is a prime, so rows displaced by a power of two do not look right by
            // accident: a shift of 256 rows changes the value by 5. The colour variant spreads the
            // row number over R, G and B; row 262144 (0x40000) is stored as 0, 0, 4.
            if (image.format() == QImage::Format_Indexed8)
                memset(image.scanLine(y), y % 251, size_t(width));
            else
                std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), width, qRgb(y & 0xFF, (y >> 8) & 0xFF, (y >> 16) & 0xFF));
        }
        const QString path = writeOne(image, 1, QStringLiteral("tall.tif"));
        QVERIFY(!path.isEmpty());

        TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
        QVERIFY(tiff);
        std::vector<unsigned char> row(size_t(TIFFScanlineSize(tiff)));
        for (int y = 0; y < height; ++y) {
            // Rows are fetched in ascending order, the order in which compressed strips decode.
            QCOMPARE(TIFFReadScanline(tiff, row.data(), uint32_t(y), 0), 1);
            if (image.format() == QImage::Format_Indexed8) {
                if (row[0] != y % 251 || row[size_t(width - 1)] != y % 251)
                    QFAIL(qPrintable(QStringLiteral("gray row %1 differs").arg(y)));
            } else {
                // Byte offset of the last pixel, 60 for 16 pixels. Checking the end of the row
                // catches a row that begins correctly but is cut or shifted.
                const size_t last = size_t(width - 1) * 4;
                if (row[last] != (y & 0xFF) || row[last + 1] != ((y >> 8) & 0xFF) || row[last + 2] != ((y >> 16) & 0xFF))
                    QFAIL(qPrintable(QStringLiteral("rgba row %1 differs").arg(y)));
            }
        }
        TIFFClose(tiff);
    }

    void refusesNullInput()
    {
        TiffHandler handler;
        QImage page = rgbPage();
        QVERIFY(!handler.appendImageToTiff(page, nullptr, true));
        QVERIFY(!handler.finishTiff(nullptr));

        const QString path = m_dir.filePath(QStringLiteral("null.tif"));
        TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
        QVERIFY(tiff);
        // A null image is refused without adding a page, so the finishTiff call that follows sees
        // an empty document.
        QImage none;
        QVERIFY(!handler.appendImageToTiff(none, tiff, true));
        QVERIFY2(!handler.finishTiff(tiff), "a document without pages is not complete");
        TIFFClose(tiff);
    }

    void reportsWriteFailuresThatCloseWouldHide_data()
    {
        QTest::addColumn<bool>("readOnlyHandle");
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("pageSide");
        QTest::addColumn<bool>("appends");
        // The page's compressed rows outgrow 4096 bytes, so the failure already surfaces in
        // appendImageToTiff.
        QTest::newRow("disk full while writing rows") << false << 4096 << 700 << false;
        // The rows fit libtiff's buffer, so only the final flush meets the full disk.
        QTest::newRow("disk full at the directory") << false << 8 << 5 << true;
        QTest::newRow("handle not open for writing") << true << 0 << 5 << false;
    }

    void reportsWriteFailuresThatCloseWouldHide()
    {
        QFETCH(bool, readOnlyHandle);
        QFETCH(int, room);
        QFETCH(int, pageSide);
        TIFF *tiff = nullptr;
        // Declared outside the branch because libtiff calls back into it until TIFFClose at the
        // end of the test.
        FullDisk disk;
        disk.room = room;
        if (readOnlyHandle) {
            const QString path = writeOne(rgbPage(), 1, QStringLiteral("ro.tif"));
            QVERIFY(!path.isEmpty());
            tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
        } else {
            tiff = disk.open();
        }
        QVERIFY(tiff);
        TiffHandler handler;
        handler.compression = 1;
        QImage page = rgbPage().scaled(pageSide, pageSide);
        QTEST(handler.appendImageToTiff(page, tiff, true), "appends");
        // False in each row, whether the append already failed or, as with the disk full at the
        // directory, had reported success.
        QVERIFY(!handler.finishTiff(tiff));
        TIFFClose(tiff);
    }

    void saveImageToTiffReplacesOnlyOnSuccess()
    {
        TiffHandler handler;
        handler.compression = 1;
        const QString path = m_dir.filePath(QStringLiteral("list.tif"));
        QVERIFY(handler.saveImageToTiff({rgbPage(), indexedPage(grayRamp())}, path));
        TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
        QVERIFY(tiff);
        QCOMPARE(int(TIFFNumberOfDirectories(tiff)), 2);
        TIFFClose(tiff);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // The first page is good and the second null, so the refusal comes with a list that is
        // partly writable. The bytes of the earlier file must survive it.
        QVERIFY(!handler.saveImageToTiff({rgbPage(), QImage()}, path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // A folder in the way: refused, and nothing is left beside it.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.tif")));
        QVERIFY(!handler.saveImageToTiff({rgbPage()}, m_dir.filePath(QStringLiteral("folder.tif"))));
        // The Files filter leaves out the folder itself, so what is counted are stray files with
        // its name in theirs, hidden ones included.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral("folder")).size(), 0);
    }
};

// The guiless main creates a QCoreApplication, enough for QImage work without a display.
QTEST_GUILESS_MAIN(TestTiffHandler)
#include "TestTiffHandler.moc"
