// The watermark renderer on real FreeType fonts, its screen image and the
// per-printer watermark file under a temporary install root.
#include "installroot.h"
#include "testfiles.h"
#include "watermark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <memory>

namespace {

// The two fonts have different jobs: WenQuanYi Zen Hei has the Chinese glyphs the text tests need,
// and DejaVu Sans serves for Latin text and as the source of the damaged font.
const QString kWqyFont = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
const QString kDejaVuFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// A copy of DejaVu Sans whose glyph outlines are overwritten: the face opens
// and sizes, but every glyph with an outline fails to load.
QString BrokenOutlineFont(const QString &dir)
{
    QByteArray font = testsupport::readAll(kDejaVuFont);
    const auto *bytes = reinterpret_cast<const uchar *>(font.constData());
    // An sfnt font starts with a 12 byte header that holds the big-endian table count at byte 4.
    // Records of 16 bytes follow: tag, checksum, offset, length. Record 3, for example, starts at
    // 12 + 16 * 3 = 60.
    const int tables = qFromBigEndian<quint16>(bytes + 4);
    for (int i = 0; i < tables; ++i) {
        const uchar *entry = bytes + 12 + 16 * i;
        if (QByteArray(reinterpret_cast<const char *>(entry), 4) != "glyf")
            continue;
        const quint32 offset = qFromBigEndian<quint32>(entry + 8);
        const quint32 length = qFromBigEndian<quint32>(entry + 12);
        // The filler has exactly the length of the old table, so every other table stays at the
        // offset its record gives and the face can still be opened.
        font.replace(int(offset), int(length), QByteArray(int(length), '\xff'));
    }
    const QString path = dir + "/broken.ttf";
    testsupport::writeAll(path, font);
    return path;
}

// Builds a mark in one call. The default size, angle and alpha equal those of a newly constructed
// CWatermark, and the font path is converted to the byte encoding used for file names.
Water::CWatermark Mark(const std::wstring &text, const QString &font, int size = 72, int angle = 45,
                       int alpha = 50)
{
    Water::CWatermark mark;
    mark.text = text;
    mark.font = QFile::encodeName(font).toStdString();
    mark.size = size;
    mark.angle = angle;
    mark.alpha = alpha;
    return mark;
}

// Where the image has full ink (0), as a bounding box; empty when none.
QRect InkBox(const Water::CWaterImage &image, unsigned char ink = 0)
{
    QRect box;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.data[y * image.stride + x] == ink)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The page as the print path lays a whole mark on it: the reference the
// cut-to-page preview must match pixel for pixel.
QByteArray ReferencePlacement(Water::CWatermark mark, int width, int height)
{
    Water::CWaterImage full;
    if (!mark.generate(full))
        return QByteArray();
    // Rows are padded to a multiple of four bytes: a width of 5 gives 8 and 1201 gives 1204.
    const int stride = (width + 3) / 4 * 4;
    QByteArray page(stride * height, '\xff');
    const int rows = std::min(height, full.height);
    const int cols = std::min(width, full.width);
    // A positive difference is a margin on the page, a negative one the number of mark rows or
    // columns skipped at the start. Division drops the fraction towards zero: a page one pixel
    // smaller gives -1 / 2 = 0, so the loss is at the end, and one three pixels smaller gives -1,
    // so one is lost at the start and two at the end.
    const int dy = (height - full.height) / 2;
    const int dx = (width - full.width) / 2;
    const int grey = mark.alpha * 255 / 100;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const unsigned char v = full.data[(r + (dy > 0 ? 0 : -dy)) * full.stride + c + (dx > 0 ? 0 : -dx)];
            // Only full ink is copied. Blank parts of the mark leave the page white.
            if (v == 0)
                page[(r + (dy > 0 ? dy : 0)) * stride + c + (dx > 0 ? dx : 0)] = char(grey);
        }
    return page;
}

// Copies whole rows including the padding, so a comparison also covers the bytes between width and
// stride.
QByteArray Pixels(const Water::CWaterImage &image)
{
    return QByteArray(reinterpret_cast<const char *>(image.data), image.stride * image.height);
}

}  // namespace

// Covers two halves of CWatermark. The rendering tests call generate for a mark in its own image
// and preview for a mark centred on a page of given size. The file tests call set and get, which
// keep one text file per printer queue in the watermark folder under the install root. Rendered
// images are examined byte by byte, so rows must be stepped by stride, not by width.
class TestWatermark : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QString WatermarkDir() const { return m_root.path() + "/watermark"; }
    // The file name that set and get are expected to use for a queue: queue "q" gives q_wm.dat.
    QString FileOf(const QString &queue) const { return WatermarkDir() + "/" + queue + "_wm.dat"; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Checked up front so that a machine without these fonts fails here with a clear cause and
        // not later in the rendering tests.
        QVERIFY(QFileInfo::exists(kWqyFont));
        QVERIFY(QFileInfo::exists(kDejaVuFont));
        InstallRoot::SetRootForTests(m_root.path());
    }

    // Runs before every test function and every data row, so no watermark file carries over. The
    // folder has to be created again because set fails when it is absent.
    void init() { QVERIFY(QDir(WatermarkDir()).removeRecursively() && QDir().mkpath(WatermarkDir())); }

    void cleanupTestCase() { InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot); }

    void rotationMatrix_data()
    {
        QTest::addColumn<int>("angle");
        QTest::addColumn<long>("xx");
        QTest::addColumn<long>("xy");
        QTest::addColumn<long>("yx");
        QTest::addColumn<long>("yy");
        // Values are 16.16 fixed point, where 65536 stands for 1. The rows expect cos in xx and
        // yy, -sin in xy and sin in yx.
        QTest::newRow("0") << 0 << 65536L << 0L << 0L << 65536L;
        QTest::newRow("30") << 30 << 56755L << -32768L << 32768L << 56755L;
        // cos 45 * 65536 is 46340.95 and is expected as 46340, with the same size when negative:
        // the fraction is dropped towards zero. Rounding to the nearest value would fail this row.
        QTest::newRow("45") << 45 << 46340L << -46340L << 46340L << 46340L;
        QTest::newRow("90") << 90 << 0L << -65536L << 65536L << 0L;
        QTest::newRow("-45") << -45 << 46340L << 46340L << -46340L << 46340L;
    }

    void rotationMatrix()
    {
        QFETCH(int, angle);
        QFETCH(long, xx);
        QFETCH(long, xy);
        QFETCH(long, yx);
        QFETCH(long, yy);
        const Water::CMatrix m = Water::RotationMatrix(angle);
        QCOMPARE(m.xx, xx);
        QCOMPARE(m.xy, xy);
        QCOMPARE(m.yx, yx);
        QCOMPARE(m.yy, yy);
    }

    void defaultsOfANewMark()
    {
        const Water::CWatermark mark;
        QVERIFY(mark.text.empty() && mark.font.empty());
        QCOMPARE(mark.angle, 45);
        QCOMPARE(mark.size, 72);
        QCOMPARE(mark.alpha, 50);
    }

    void refusedRenderLeavesTheImageAlone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("font");
        QTest::newRow("empty text") << QString() << kDejaVuFont;
        QTest::newRow("empty font") << "AB" << QString();
        QTest::newRow("missing font file") << "AB" << "/nonexistent/font.ttf";
        // This source file exists and can be read, so the refusal has to come from opening it as a
        // font, unlike the row above.
        QTest::newRow("not a font") << "AB" << QStringLiteral(VEXA_TEST_DATA_DIR "/TestWatermark.cpp");
    }

    void refusedRenderLeavesTheImageAlone()
    {
        QFETCH(QString, text);
        QFETCH(QString, font);
        Water::CWatermark mark = Mark(text.toStdWString(), font);
        Water::CWaterImage image;
        // The image holds a buffer beforehand, so a refused render that released or replaced it
        // would show as a changed pointer or width.
        image.Allocate(3, 2);
        const unsigned char *before = image.data;
        QVERIFY(!mark.generate(image));
        QCOMPARE(image.data, before);
        QCOMPARE(image.width, 3);

        Water::CWaterImage page;
        // preview behaves differently from generate on failure: it still returns false, but it has
        // already set up the page in the requested size, so a caller has a blank page to show.
        QVERIFY(!mark.preview(page, 20, 10));
        QCOMPARE(page.width, 20);
        QCOMPARE(page.stride, 20);
        QCOMPARE(InkBox(page, 255), QRect(0, 0, 20, 10));   // allocated and white
    }

    void charactersThatAllFailGiveAWhiteSquare()
    {
        QTemporaryDir dir;
        // The Chinese character is not in DejaVu Sans and falls to the font's missing-glyph shape,
        // which is an outline too, so all three characters fail to load.
        Water::CWatermark mark = Mark(L"AB水", BrokenOutlineFont(dir.path()));
        Water::CWaterImage image;
        // Failed glyphs are skipped and do not fail the render. The text box is then empty and
        // only the margin of 64 remains in each direction, which gives the 64 x 64 image.
        QVERIFY(mark.generate(image));
        QCOMPARE(image.width, 64);
        QCOMPARE(image.height, 64);
        QCOMPARE(image.stride, 64);
        QCOMPARE(InkBox(image, 255), QRect(0, 0, 64, 64));

        Water::CWaterImage page;
        QVERIFY(mark.preview(page, 4768, 6824));
        QVERIFY(std::all_of(page.data, page.data + page.stride * page.height,
                            [](unsigned char v) { return v == 255; }));
    }

    void oneCharacterIsItsBoxPlusTheMargins()
    {
        // Angle 0 keeps the glyph upright, so the margins can be read directly from the ink box.
        Water::CWatermark mark = Mark(L"A", kDejaVuFont, 72, 0);
        Water::CWaterImage image;
        QVERIFY(mark.generate(image));
        QCOMPARE(image.stride % 4, 0);
        QVERIFY(image.stride - image.width < 4);
        const QRect ink = InkBox(image);
        QVERIFY(!ink.isEmpty());
        // "A" stands on the baseline: ink reaches the bottom row; the 64 extra
        // columns are at the right and the 64 extra rows on top.
        QCOMPARE(ink.bottom(), image.height - 1);
        QVERIFY(ink.top() >= 64);
        QVERIFY(ink.right() < image.width - 64);
        // Together with the line above this pins the right edge of the ink to the last three
        // columns before the margin. In an image 114 wide, the last ink column must be 47, 48 or
        // 49.
        QVERIFY(image.width - 64 - ink.right() <= 3);
    }

    void chineseTextInkLiesWhereTheTextRuns_data()
    {
        QTest::addColumn<int>("angle");
        QTest::newRow("flat") << 0;
        QTest::newRow("rising") << 45;
        QTest::newRow("falling") << -30;
    }

    void chineseTextInkLiesWhereTheTextRuns()
    {
        QFETCH(int, angle);
        // Alpha 0 makes the ink grey 0, the value that InkBox looks for by default and that the
        // loop below counts.
        Water::CWatermark mark = Mark(L"机密文件", kWqyFont, 96, angle, 0);
        Water::CWaterImage page;
        QVERIFY(mark.preview(page, 1200, 1000));
        // Ink centroid of the left and the right half of the page.
        double sum[2] = {0, 0}, rows[2] = {0, 0};
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                if (page.data[y * page.stride + x] == 0) {
                    // The comparison serves as the index: 0 for the left half, 1 for the right.
                    // The row sums divided by the counts give the average ink row of each half,
                    // which shows the slope of the text.
                    sum[x >= page.width / 2] += 1;
                    rows[x >= page.width / 2] += y;
                }
        // Also keeps the divisions below from dividing by zero.
        QVERIFY(sum[0] > 500 && sum[1] > 500);   // four glyphs, two per half
        const double leftRow = rows[0] / sum[0];
        const double rightRow = rows[1] / sum[1];
        if (angle == 0)
            QVERIFY(qAbs(leftRow - rightRow) < 10);
        else if (angle > 0)
            QVERIFY(rightRow < leftRow - 50);   // rows count from the top: it rises
        else
            QVERIFY(rightRow > leftRow + 50);
        // Centred: the ink's middle lies near the page's middle.
        const QRect ink = InkBox(page);
        // The tolerance is needed because the mark is centred together with its margins. At angle
        // 0 the 64 blank columns at the right push the ink about 32 pixels left, and the 64 blank
        // rows on top push it about 32 down.
        QVERIFY(qAbs(ink.center().x() - 600) < 40);
        QVERIFY(qAbs(ink.center().y() - 500) < 60);
    }

    void alphaBecomesTheGreyOfTheInk_data()
    {
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("grey");
        QTest::newRow("0") << 0 << 0;
        // The grey is alpha * 255 / 100 with the fraction dropped: 10 gives 25.5 and so 25, 50
        // gives 127.5 and so 127.
        QTest::newRow("10") << 10 << 25;
        QTest::newRow("50") << 50 << 127;
        QTest::newRow("100") << 100 << 255;
    }

    void alphaBecomesTheGreyOfTheInk()
    {
        QFETCH(int, alpha);
        QFETCH(int, grey);
        Water::CWatermark mark = Mark(L"水印", kWqyFont, 72, 45, alpha);
        Water::CWaterImage page;
        QVERIFY(mark.preview(page, 400, 300));
        int inked = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) {
                const unsigned char v = page.data[y * page.stride + x];
                // Pixels are either paper or ink. An intermediate value, such as a smoothed glyph
                // edge would give, fails the test.
                QVERIFY2(v == 255 || v == grey, qPrintable(QString::number(v)));
                inked += v == grey;
            }
        // At alpha 100 ink and paper have the same value, so the loop has counted the whole page:
        // 400 * 300 = 120000.
        if (grey == 255)
            QCOMPARE(inked, 400 * 300);   // white on white: an empty page
        else
            QVERIFY(inked > 1000);
    }

    // The preview draws only the part of the mark on the page; it must give
    // the very pixels of the whole mark laid on the page and cut.
    void cutToThePageAtItsEdges_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("dWidth");    // page size relative to the mark; 0 = absolute
        QTest::addColumn<int>("dHeight");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("mark inside a large page") << 72 << 45 << 0 << 0 << 1201 << 999;
        // The extreme cut: a single pixel from the middle of the mark, with large parts skipped at
        // the start in both directions.
        QTest::newRow("one pixel page") << 200 << 45 << 0 << 0 << 1 << 1;
        // A width of 3 needs a stride of 4, so this row also compares a padding byte on every
        // line.
        QTest::newRow("narrow strip") << 200 << 90 << 0 << 0 << 3 << 700;
        QTest::newRow("page one pixel smaller") << 120 << 30 << -1 << -1 << 0 << 0;
        QTest::newRow("page one pixel larger") << 120 << -90 << 1 << 1 << 0 << 0;
        QTest::newRow("page three pixels smaller") << 120 << 45 << -3 << -3 << 0 << 0;
        // Mixes the two cases: a margin left and right because the page is wider, and rows cut off
        // at top and bottom because it is lower.
        QTest::newRow("wider, lower") << 150 << 0 << 7 << -40 << 0 << 0;
    }

    void cutToThePageAtItsEdges()
    {
        QFETCH(int, size);
        QFETCH(int, angle);
        QFETCH(int, dWidth);
        QFETCH(int, dHeight);
        QFETCH(int, width);
        QFETCH(int, height);
        Water::CWatermark mark = Mark(L"机密Ag", kWqyFont, size, angle, 30);
        // The relative rows need the size of the rendered mark, which depends on the font, so the
        // mark is rendered once just to measure it.
        if (width == 0) {
            Water::CWaterImage full;
            QVERIFY(mark.generate(full));
            width = full.width + dWidth;
            height = full.height + dHeight;
        }
        Water::CWaterImage page;
        QVERIFY(mark.preview(page, unsigned(width), unsigned(height)));
        QCOMPARE(page.width, width);
        QCOMPARE(page.height, height);
        QCOMPARE(Pixels(page), ReferencePlacement(mark, width, height));
    }

    void screenImageHeaderAndRows()
    {
        Water::CWaterImage image;
        image.Allocate(5, 3);
        // Five columns are padded to 8 bytes, so three rows give the 24 pixel bytes expected
        // below.
        QCOMPARE(image.stride, 8);
        for (int i = 0; i < image.stride * image.height; ++i)
            image.data[i] = static_cast<unsigned char>(i);
        const std::vector<unsigned char> bmp = Water::ScreenImage(image);
        // 1078 is the offset of the pixels: 14 bytes of file header, 40 of info header and 256
        // palette entries of 4 bytes.
        QCOMPARE(bmp.size(), size_t(1078 + 24));
        const uchar *b = bmp.data();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b), 2), QByteArray("BM"));
        QCOMPARE(qFromLittleEndian<quint32>(b + 2), 1078u + 24u);
        QCOMPARE(qFromLittleEndian<quint32>(b + 6), 0u);
        QCOMPARE(qFromLittleEndian<quint32>(b + 10), 1078u);
        QCOMPARE(qFromLittleEndian<quint32>(b + 14), 40u);
        // Declaring the stride as the width lets the rows be used as they lie in memory, at the
        // cost of showing the padding columns as pixels.
        QCOMPARE(qFromLittleEndian<qint32>(b + 18), 8);     // the stride, not the width
        // A negative height tells a BMP reader that the first row is the top one. With a positive
        // height the picture would appear upside down.
        QCOMPARE(qFromLittleEndian<qint32>(b + 22), -3);    // top-down
        QCOMPARE(qFromLittleEndian<quint16>(b + 26), quint16(1));
        QCOMPARE(qFromLittleEndian<quint16>(b + 28), quint16(8));
        QCOMPARE(qFromLittleEndian<quint32>(b + 30), 0u);
        QCOMPARE(qFromLittleEndian<quint32>(b + 34), 24u);
        for (int at = 38; at < 54; at += 4)
            QCOMPARE(qFromLittleEndian<quint32>(b + at), 0u);
        for (int i = 0; i < 256; ++i) {
            // Palette entry i is the grey i in blue, green and red with a zero fourth byte, so a
            // pixel byte is directly its own grey value.
            const uchar *entry = b + 54 + 4 * i;
            QVERIFY(entry[0] == i && entry[1] == i && entry[2] == i && entry[3] == 0);
        }
        // The pixel bytes follow the palette unchanged, padding included.
        QVERIFY(std::equal(image.data, image.data + 24, b + 1078));
    }

    void screenImageOfAFullPreviewPage()
    {
        Water::CWatermark mark = Mark(L"机密", kWqyFont);
        Water::CWaterImage page;
        QVERIFY(mark.preview(page, 4768, 6824));
        const std::vector<unsigned char> bmp = Water::ScreenImage(page);
        // 4768 * 6824 = 32536832 pixel bytes, plus the 1078 in front of them, make 32537910. The
        // width is a multiple of four, so there is no padding.
        QCOMPARE(bmp.size(), size_t(32537910));
        QCOMPARE(qFromLittleEndian<quint32>(bmp.data() + 2), 32537910u);
        // Decoding with Qt's own BMP reader checks the header as a whole, beyond the separate
        // fields tested above.
        const QImage picture = QImage::fromData(bmp.data(), int(bmp.size()), "BMP");
        QCOMPARE(picture.size(), QSize(4768, 6824));
        QCOMPARE(qGray(picture.pixel(0, 0)), 255);
        // 127 is the ink grey of the default alpha of 50. The first such byte gives a position
        // known to be ink.
        const unsigned char *first = std::find(page.data, page.data + page.stride * page.height, 127);
        QVERIFY(first != page.data + page.stride * page.height);
        const int at = int(first - page.data);
        // Turns the byte offset back into a column and a row. A picture read upside down or
        // shifted would show another grey here.
        QCOMPARE(qGray(picture.pixel(at % page.stride, at / page.stride)), 127);
    }

    void fileRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("angle");
        QTest::newRow("plain") << "Confidential" << 45;
        QTest::newRow("equals sign kept whole") << "a=b==c" << 30;
        QTest::newRow("negative angle") << QStringLiteral("机密文件") << -90;
    }

    void fileRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(int, angle);
        Water::CWatermark mark = Mark(text.toStdWString(), kWqyFont, 144, angle, 10);
        QVERIFY(mark.set("KR7750-A"));
        // Fixes the file format: five key=value lines in this order, text in UTF-8, each line
        // ended by a line feed.
        const QByteArray expected = "text=" + text.toUtf8() + "\nfont=" + kWqyFont.toUtf8()
                                    + "\nsize=144\nangle=" + QByteArray::number(angle) + "\nalpha=10\n";
        QCOMPARE(testsupport::readAll(FileOf("KR7750-A")), expected);

        Water::CWatermark back;
        Water::CWaterImage image;
        // get does two things: it fills the fields from the file and then renders the mark into
        // the image, so the font named in the file must exist.
        QVERIFY(back.get(image, "tag", "KR7750-A"));
        QCOMPARE(QString::fromStdWString(back.text), text);
        QCOMPARE(back.font, mark.font);
        QCOMPARE(back.size, 144);
        QCOMPARE(back.angle, angle);
        QCOMPARE(back.alpha, 10);
        // An image of 64 would be the bare margin, so a larger width shows that glyphs were drawn.
        QVERIFY(image.width > 64);
    }

    void readingTakesTheLastKeyAndSkipsStrayLines()
    {
        // A line without an equals sign and an unknown key are skipped. The second text line
        // replaces the first and is split at its first equals sign only, which leaves "new=er".
        // The size is read as 60 despite the blank before it and the letters after it.
        testsupport::writeAll(FileOf("q"), "no equals here\ntext=old\ncolour=red\ntext=new=er\nfont="
                                                + kWqyFont.toUtf8() + "\nsize= 60px\nangle=-15\nalpha=x\n");
        Water::CWatermark back;
        Water::CWaterImage image;
        QVERIFY(back.get(image, "t", "q"));
        QCOMPARE(back.text, std::wstring(L"new=er"));
        QCOMPARE(back.size, 60);
        QCOMPARE(back.angle, -15);
        QCOMPARE(back.alpha, 50);   // not a number: the field stays
        // An empty tag, an empty queue name and a queue without a file each make get return false.
        QVERIFY(!back.get(image, "", "q"));
        QVERIFY(!back.get(image, "t", ""));
        QVERIFY(!back.get(image, "t", "absent"));
    }

    // The toolbox never writes such values; a hand-made file must still not
    // break the renderer.
    void outOfRangeValuesFromAFile()
    {
        const QByteArray font = "font=" + kWqyFont.toUtf8() + "\n";
        testsupport::writeAll(FileOf("q"), "text=AB\n" + font + "size=100000\nangle=7\nalpha=1\n");
        Water::CWatermark huge;
        Water::CWaterImage image;
        // FreeType refuses or fails such glyphs; nothing huge is allocated.
        if (huge.get(image, "t", "q"))
            QVERIFY(qint64(image.stride) * image.height <= (qint64(1) << 31));
        testsupport::writeAll(FileOf("q"), "text=AB\n" + font + "size=40\nangle=2147483647\nalpha=2147483647\n");
        Water::CWatermark odd;
        QVERIFY(odd.get(image, "t", "q"));
        // The value is kept in the field as it was read. The limit applies only when the grey is
        // computed.
        QCOMPARE(odd.alpha, 2147483647);
        Water::CWaterImage page;
        QVERIFY(odd.preview(page, 300, 300));
        QVERIFY(std::all_of(page.data, page.data + page.stride * page.height,
                            [](unsigned char v) { return v == 255; }));   // grey 255 at most
    }

    void lineBreaksInTheTextCannotAddLines()
    {
        // The literal is split before "end" because a hex escape takes every hex digit that
        // follows it, and the e would become part of \x7f.
        Water::CWatermark mark = Mark(L"top\nfont=/evil\r\x01\x7f" L"end", kWqyFont);
        QVERIFY(mark.set("q"));
        const QByteArray content = testsupport::readAll(FileOf("q"));
        // One line feed for each of the five fields. A sixth would mean that the text had started
        // a line of its own, here a second font line.
        QCOMPARE(content.count('\n'), 5);
        // Each control character becomes one blank: the line feed gives the one before "font", and
        // the carriage return, \x01 and \x7f give the three before "end".
        QVERIFY(content.startsWith("text=top font=/evil   end\nfont=" + kWqyFont.toUtf8() + "\n"));
    }

    void emptyTextRemovesTheFile()
    {
        Water::CWatermark mark = Mark(L"x", kWqyFont);
        QVERIFY(mark.set("q"));
        QVERIFY(QFileInfo::exists(FileOf("q")));
        // An empty text is how a watermark is switched off: set then deletes the queue's file and
        // does not write one with an empty text line.
        mark.text.clear();
        QVERIFY(mark.set("q"));
        QVERIFY(!QFileInfo::exists(FileOf("q")));
        QVERIFY(mark.set("q"));   // nothing there: still true
    }

    void missingFolderTouchesNothing()
    {
        // Undoes what init prepared for this test.
        QVERIFY(QDir(WatermarkDir()).removeRecursively());
        Water::CWatermark mark = Mark(L"x", kWqyFont);
        QVERIFY(!mark.set("q"));
        mark.text.clear();
        // Removal fails without the folder, although it succeeds when the folder is there and only
        // the file is missing. The last check shows that no call created the folder.
        QVERIFY(!mark.set("q"));
        Water::CWaterImage image;
        QVERIFY(!mark.get(image, "t", "q"));
        QVERIFY(!QFileInfo::exists(WatermarkDir()));
    }

    void unsafeQueueNamesAreRefused_data()
    {
        // Byte arrays are used because set takes the queue name as a C string.
        QTest::addColumn<QByteArray>("queue");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("dot") << QByteArray(".");
        QTest::newRow("dot dot") << QByteArray("..");
        // The queue name becomes part of a file path, so this one would lead out of the watermark
        // folder and into a sibling.
        QTest::newRow("slash") << QByteArray("../cfg/printerlist");
        QTest::newRow("line feed") << QByteArray("a\nb");
    }

    void unsafeQueueNamesAreRefused()
    {
        QFETCH(QByteArray, queue);
        Water::CWatermark mark = Mark(L"x", kWqyFont);
        QVERIFY(!mark.set(queue.constData()));
        QVERIFY(!mark.set(nullptr));
        // Hidden entries are listed too, so a temporary file left behind by a refused call would
        // also be found.
        QCOMPARE(QDir(WatermarkDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void failedWriteKeepsTheOldFile()
    {
        testsupport::writeAll(FileOf("q"), "text=old\n");
        Water::CWatermark mark = Mark(L"a much longer new text than the limit allows", kWqyFont);
        {
            // 16 bytes are too few even for the text line, so the write fails partway. The inner
            // block ends the life of the limit before the results are checked.
            testsupport::FileSizeLimit limit(16);
            QVERIFY(limit.ok());
            QVERIFY(!mark.set("q"));
        }
        QCOMPARE(testsupport::readAll(FileOf("q")), QByteArray("text=old\n"));
        // A single name in the listing shows that the failed attempt also removed its partial
        // file.
        QCOMPARE(QDir(WatermarkDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"q_wm.dat"});
    }

    void plantedLinkIsReplacedNotFollowed()
    {
        const QString victim = m_root.path() + "/victim.txt";
        testsupport::writeAll(victim, "keep me");
        // The link stands where set will put the queue's file. Opening that name for writing would
        // follow the link and overwrite the target.
        QVERIFY(QFile::link(victim, FileOf("q")));
        Water::CWatermark mark = Mark(L"x", kWqyFont);
        QVERIFY(mark.set("q"));
        QCOMPARE(testsupport::readAll(victim), QByteArray("keep me"));
        QVERIFY(!QFileInfo(FileOf("q")).isSymLink());
        QVERIFY(testsupport::readAll(FileOf("q")).startsWith("text=x\n"));
        // The replaced file must be readable by other users too, so restrictive permissions on a
        // newly created file must not remain.
        QCOMPARE(QFileInfo(FileOf("q")).permissions() & QFile::ReadOther, QFile::ReadOther);
    }

    void fontLineParsing_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("style");
        QTest::newRow("usual") << "/f/a.ttf: DejaVu Sans:style=Book" << true << "/f/a.ttf" << "DejaVu Sans"
                               << "Book";
        // Family and style may each be a list separated by commas. Only the first name of each is
        // kept.
        QTest::newRow("first family and style")
            << QStringLiteral("/f/w.ttc: 文泉驿正黑,WenQuanYi Zen Hei:style=Regular,常规") << true << "/f/w.ttc"
            << QStringLiteral("文泉驿正黑") << "Regular";
        QTest::newRow("style without equals") << "/f/b.ttf: B:Bold" << true << "/f/b.ttf" << "B" << "Bold";
        // A style is required: without a style part, or with an empty one, the line gives no
        // entry, as it does without a colon.
        QTest::newRow("no style part") << "/f/c.ttf: C Sans" << false << "" << "" << "";
        QTest::newRow("nothing after the colon") << "/f/d.ttf:" << false << "" << "" << "";
        QTest::newRow("no colon") << "/f/e.ttf" << false << "" << "" << "";
        QTest::newRow("empty style") << "/f/g.ttf: G:style=" << false << "" << "" << "";
    }

    void fontLineParsing()
    {
        QFETCH(QString, piece);
        QFETCH(bool, entry);
        QFETCH(QString, path);
        QFETCH(QString, family);
        QFETCH(QString, style);
        // ParseFontLine returns a new object that the caller owns, or null when the line is not
        // usable. The smart pointer frees it on every way out of the test.
        std::unique_ptr<Water::CFont> font(Water::CWatermark::ParseFontLine(piece.toStdString()));
        QCOMPARE(font != nullptr, entry);
        if (!font)
            return;
        QCOMPARE(QString::fromStdString(font->path), path);
        QCOMPARE(QString::fromStdWString(font->family), family);
        QCOMPARE(QString::fromStdString(font->style), style);
    }

    void fontListComesFromFcList()
    {
        // FONTCONFIG_FILE points at a private configuration of the wqy and
        // DejaVu folders (see the test's cmake fragment).
        std::list<Water::CFont *> fonts;
        QVERIFY(Water::CWatermark::enum_font(fonts));
        bool wqy = false;
        for (Water::CFont *font : fonts) {
            const QString path = QString::fromStdString(font->path);
            QVERIFY2(path.contains("/wqy/") || path.contains("/dejavu/"), qPrintable(path));
            // Gathers over all entries, since the font may come anywhere in the list. Only the
            // start of the family name is compared, so a longer name also counts.
            wqy = wqy || (path == kWqyFont && QString::fromStdWString(font->family).startsWith("WenQuanYi Zen Hei"));
            QVERIFY(!font->style.empty());
            // enum_font hands over ownership of the entries. The list holds plain pointers and
            // frees nothing itself.
            delete font;
        }
        QVERIFY(wqy);
    }

    void textConversions()
    {
        QCOMPARE(Water::CWatermark::s2ws(""), std::wstring());
        QCOMPARE(Water::CWatermark::ws2s(L""), std::string());
        const std::wstring wide = L"水印 mark";
        // A round trip through both conversions must give back the same text, with Chinese and
        // Latin characters mixed.
        QCOMPARE(Water::CWatermark::s2ws(Water::CWatermark::ws2s(wide)), wide);
        // One Chinese character takes three bytes in UTF-8, so the narrow form does not depend on
        // a single-byte locale.
        QCOMPARE(Water::CWatermark::ws2s(L"水").size(), size_t(3));
    }
};

// A core application is enough: no window is opened, and QImage, unlike QPixmap, needs no GUI
// application.
QTEST_GUILESS_MAIN(TestWatermark)
#include "TestWatermark.moc"
