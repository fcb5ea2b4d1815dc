/*
 * Checks the page-cleaning routines and the parallel loops under them. Generated pages go through
 * the fast code and through slow pixel-by-pixel forms in ref, and both must give identical images,
 * rectangles and levels; other tests use small pages whose results can be worked out by hand. The
 * ref functions build on each other: a grey threshold makes the page two-level, the content search
 * runs on that, and background reset and noise filter use the rectangle found. A pixel rule
 * changed in the fast code therefore has to be changed in ref too, down to the order of steps and
 * the float rounding.
 */
#include "imagehelper.h"
#include "parallelfor.h"
#include "pagegen.h"

#include <QPainter>
#include <QtTest>

#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <stdexcept>
#include <vector>

#include <array>
#include <cmath>
#include <cstdint>

using namespace ImageHelper;

namespace {

// Plain scalar forms of the routines, written as the pixel rules read, with
// QImage copies and pixel()/setPixel(). The fast code must give the same bytes.
namespace ref {

// Rounding matters, as images store whole dots per metre: 300 dpi is kept as 11811, and 11811 *
// 0.0254 = 299.9994 has to read as 300.
int Dpi(const QImage& img)
{
    return int(std::lround(img.dotsPerMeterX() * 0.0254));
}

int Gray(QRgb px)
{
    return AnalysisGrayReference(qRed(px), qGreen(px), qBlue(px));
}

// A detached copy, so painting on it leaves the caller's page alone. The resolution is written
// again as a truncated number of dots per metre; 150 dpi becomes 5905, which Dpi still reads as
// 150.
QImage OwnedCopy(const QImage& img)
{
    QImage c = img.copy();
    c.setDotsPerMeterX(int(Dpi(img) * 39.37));
    c.setDotsPerMeterY(int(Dpi(img) * 39.37));
    return c;
}

// Picks the grey level that best splits the histogram into dark and light, and returns the
// truncated mean through mean. Without a rectangle the whole page counts. A rectangle must lie
// inside the page, as it is not clipped here.
uint8_t Otsu(const QImage& in, uint8_t& mean, const QRect* rect = nullptr)
{
    const QImage img = in.format() == QImage::Format_ARGB32 ? in : in.convertToFormat(QImage::Format_ARGB32);
    const QRect r = rect ? *rect : img.rect();
    std::array<double, 256> hist{};
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            hist[size_t(Gray(img.pixel(x, y)))] += 1;
    // From here on the arithmetic is in float, with a fused multiply-add for the means. The result
    // has to equal the fast code's, and other rounding could move the best level by one.
    const float n = float(double(r.width()) * r.height());
    float p[256], w[256], mu[256];
    for (int i = 0; i < 256; ++i)
        p[i] = float(hist[size_t(i)]) / n;
    w[0] = p[0];
    mu[0] = 0;
    for (int i = 1; i < 256; ++i) {
        w[i] = w[i - 1] + p[i];
        mu[i] = std::fma(float(i), p[i], mu[i - 1]);
    }
    mean = uint8_t(int(mu[255]));
    float best = 0;
    int level = 0;
    for (int k = 0; k < 256; ++k) {
        // When one side of the split is empty this becomes 0 / 0, a NaN, which fails the
        // comparison below, so such levels are passed over. The last factor lowers the score of a
        // level that itself holds many pixels.
        const float s = ((mu[k] - mu[255]) * (mu[k] - mu[255]) / (1 - w[k]) + mu[k] * mu[k] / w[k]) * (1 - p[k]);
        // Strictly greater, so the lowest of several equal levels wins. A page of one level never
        // gets here with a number and returns 0.
        if (s > best) {
            best = s;
            level = k;
        }
    }
    return uint8_t(level);
}

// A pixel exactly at the level turns white: level 0 whitens the whole page, and level 255 leaves
// only pure white as white. Alpha is kept.
void Gray2Value(QImage& img, int level)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            img.setPixel(x, y, (px & 0xFF000000u) | (Gray(px) < level ? 0u : 0xFFFFFFu));
        }
}

void Fillborder(QImage& img, int mm, QRgb colour)
{
    // 3 mm at 300 dpi gives 9000 / 254 = 35 pixels, and never less than 1. With the comparisons
    // below, the left and top bands are 35 pixels wide and the right and bottom bands 34.
    const int b = std::max(1, mm * Dpi(img) * 10 / 254);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (x < b || y < b || x > img.width() - b || y > img.height() - b)
                img.setPixel(x, y, colour);
}

// Turns threshold t and mean m into the level used for cutting. A small distance d is doubled and
// the result is at least 35: t = 200 and m = 210 give 35, t = 200 and m = 100 give 100. Above 128
// the level is t itself, held between 35 and d + d / 3: t = 200 and m = 71 give 172. Thresholds
// above 245 stay as they are.
int Level(int t, int m)
{
    if (t > 245)
        return t;
    const int d = std::abs(m - t);
    if (d <= 19)
        return std::max(2 * d, 35);
    if (d <= 128)
        return std::max(d, 35);
    return t > d + d / 3 ? d + d / 3 : std::max(t, 35);
}

void ResetBackcolorHeld(QImage& img, QRgb colour)
{
    uint8_t m = 0;
    const int t = Otsu(img, m);
    Gray2Value(img, Level(t, m));
    if (t < 128) // decided: the paint step would whiten all black content
        return;
    // The page is already two-level, so with t at 128 or more exactly the white pixels take the
    // colour and the black ones stay.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (Gray(img.pixel(x, y)) >= t)
                img.setPixel(x, y, colour);
}

// Finds the content by dividing the page into square blocks, marking those with black on their
// diagonal, dropping marks with too few neighbours and boxing the rest. It works on copies, and
// found tells a page without content apart from one whose content fills it.
QRect DetectMaxRect(const QImage& image, bool reset, bool* found = nullptr)
{
    QImage copy = OwnedCopy(image);
    // A 3 mm white frame keeps dark scan edges narrower than that from counting as content.
    Fillborder(copy, 3, 0xFFFFFFFF);
    if (reset)
        ResetBackcolorHeld(copy, 0xFFFFFFFF);
    QImage a = OwnedCopy(copy);
    // The block edge f is about 3 mm: 35 pixels at 300 dpi, 17 at 150. The page needs at least 9
    // dpi, because below that f is 0 and can't divide. Rows and columns round up, so a partial
    // block at the edge still counts.
    const int dpi = Dpi(a), f = 15 * dpi / 127;
    const int rows = (a.height() + f - 1) / f, cols = (a.width() + f - 1) / f;
    uint8_t m = 0;
    Gray2Value(a, Otsu(a, m));
    std::vector<int> mark(size_t(rows * cols), 0);
    // Only the pixels on each block's diagonal are looked at, so black that misses the diagonal
    // doesn't mark the block. The fast code has to sample the same pixels.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int k = 0; k < f && 30 * dpi > 253; ++k) {
                const int x = c * f + k, y = r * f + k;
                if (x < a.width() && y < a.height() && (a.pixel(x, y) & 0xFFFFFF) == 0)
                    mark[size_t(r * cols + c)] = 1;
            }
    // A mark needs at least four marked blocks in its 3 x 3 neighbourhood, itself included. Marks
    // are cleared in place, so a block sees the earlier removals above and to its left; counting
    // from a saved copy would give other results.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (!mark[size_t(r * cols + c)])
                continue;
            int n = 0;
            for (int rr = r - 1; rr <= r + 1; ++rr)
                for (int cc = c - 1; cc <= c + 1; ++cc)
                    if (rr >= 0 && cc >= 0 && rr < rows && cc < cols)
                        n += mark[size_t(rr * cols + cc)];
            if (n < 4)
                mark[size_t(r * cols + c)] = 0;
        }
    int minC = INT_MAX, minR = INT_MAX, maxC = -1, maxR = -1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (mark[size_t(r * cols + c)]) {
                minC = std::min(minC, c);
                maxC = std::max(maxC, c);
                minR = std::min(minR, r);
                maxR = std::max(maxR, r);
            }
    if (found)
        *found = maxC >= 0;
    if (maxC < 0) // decided: no content block leaves the page whole
        return image.rect();
    const int w = a.width(), h = a.height();
    // One block of margin is added on each side. With f = 35, content that starts in column 22
    // gives left = 21 * 35 = 735. The right edge is the first pixel of the second block after the
    // content, or of the next one when the content reaches the last column. Everything is clamped
    // to the page.
    const int left = std::clamp((minC - 1) * f, 0, w - 1), top = std::clamp((minR - 1) * f, 0, h - 1);
    const int right = std::clamp(maxC + 1 < cols ? (maxC + 2) * f : (maxC + 1) * f, 0, w - 1);
    const int bottom = std::clamp(maxR + 1 < rows ? (maxR + 2) * f : (maxR + 1) * f, 0, h - 1);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void ResetBackcolor(QImage& image, QRgb colour, int mm)
{
    // Taken before the border is whitened, so the first threshold still sees the page's original
    // edges.
    QImage copy = OwnedCopy(image);
    Fillborder(image, mm, 0xFFFFFFFF);
    uint8_t m = 0;
    int t = Otsu(copy, m);
    // A page almost without contrast, or a nearly black one, gets a second threshold over the
    // content rectangle alone. The mean is then replaced in any case, the threshold only when the
    // rectangle covers at most 85 % of the page.
    if (t > 250 || m <= 14) {
        const QRect r = DetectMaxRect(image, false);
        const int t2 = Otsu(copy, m, &r);
        // Needs 64 bits: an A4 page at 600 dpi has 4960 * 7016 pixels, and 85 times that is about
        // 2.96 billion, more than an int holds.
        if (!(int64_t(r.width()) * r.height() > int64_t(image.width()) * image.height() * 85 / 100))
            t = t2;
    }
    int level = t;
    if (t <= 245) {
        // Close to Level but without its upper part: here a distance above 128 is used as it is.
        int d = std::abs(m - t);
        if (d < 20)
            d *= 2;
        level = std::max(d, 35);
    }
    Gray2Value(copy, level);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool black = (copy.pixel(x, y) & 0xFFFFFF) == 0;
            // On a light page all that isn't black is background. With a mean of 35 or less the
            // page itself is dark, and the black pixels are the ones painted.
            if (m <= 35 ? black : !black)
                image.setPixel(x, y, colour);
        }
}

// Whitens each block with too little black in it, unless it lies in the rectangle. The rectangle
// is also an output: it is moved onto the block grid, and a null one protects nothing.
void MedianBlurEx(QImage& img, int n, QRect* rect)
{
    QImage copy = OwnedCopy(img);
    const int dpi = Dpi(img);
    // The block edge is n * 2 / 10 mm in pixels, at least 1: n = 3 at 300 dpi gives 1800 / 254 =
    // 7.
    const int l = 2 * n * dpi <= 253 ? 1 : 2 * n * dpi / 254;
    const int rows = (img.height() + l - 1) / l, cols = (img.width() + l - 1) / l;
    uint8_t m = 0;
    Gray2Value(copy, Otsu(copy, m));
    std::vector<int32_t> count(size_t(rows * cols), 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((copy.pixel(x, y) & 0xFFFFFF) == 0)
                ++count[size_t((y / l) * cols + x / l)];
    if (rect)
        *rect = QRect(QPoint(l * (rect->left() / l), l * (rect->top() / l)),
                      QPoint(l * ((rect->right() - 1 + l) / l) - 1, l * ((rect->bottom() - 1 + l) / l) - 1));
    // The root of the black count is compared with 8 / 10 of the edge. For 7-pixel blocks that is
    // 5, so 25 black pixels are enough. Partial blocks at the page edge need the same number
    // although they hold fewer pixels.
    const int thr = 8 * l / 10;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The rectangle is on the grid by now, so testing a block's top left corner decides
            // for the whole block.
            const bool keep = (rect && rect->contains(c * l, r * l)) || std::sqrt(double(count[size_t(r * cols + c)])) >= thr;
            if (keep)
                continue;
            for (int y = r * l; y < std::min(img.height(), (r + 1) * l); ++y)
                for (int x = c * l; x < std::min(img.width(), (c + 1) * l); ++x)
                    img.setPixel(x, y, 0xFFFFFFFF);
        }
}

void MedianBlur(QImage& img, int n)
{
    bool found = false;
    QRect r = DetectMaxRect(img, true, &found);
    // The search runs with the background reset on its own copy; img is still unchanged when the
    // filter starts.
    if (found) // decided: without a content block the page stays as it is
        MedianBlurEx(img, n, &r);
}

} // namespace ref

const QRgb kWhite = 0xFFFFFFFF;

QImage Solid(int w, int h, int dpi, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    pagegen::SetDpi(img, dpi);
    return img;
}

// Bounding box of the pixels darker than level.
QRect InkBox(const QImage& img, int level = 128)
{
    // Start values that any dark pixel replaces; if r is still -1 at the end there was no ink, and
    // a null rectangle is returned.
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qGray(row[x]) < level) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// Uses Qt's own grey formula and not the library's, so the count doesn't depend on the code it
// checks. The area must lie inside the image.
int DarkPixels(const QImage& img, const QRect& area, int level = 128)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(img.pixel(x, y)) < level;
    return n;
}

// Left, top, width and height in millimetres. It starts far inside the 3 mm border, so the white
// frame never touches it.
const QRectF kContentMm(30, 40, 150, 200);

// First differing pixel, for the failure message.
QByteArray FirstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return "size or format differs";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): %3 vs %4").arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(b.pixel(x, y), 8, 16).toLatin1();
    return "equal";
}

// Both arguments appear twice in the expansion, so pass plain variables and not calls with side
// effects.
#define COMPARE_IMAGES(a, b) QVERIFY2((a) == (b), FirstDifference((a), (b)).constData())

} // namespace

class TestImageHelper : public QObject
{
    Q_OBJECT

private slots:
    void grayFormsMatchTheDoubleFormulasForEveryColour();
    void otsuOfHalfBlackHalfWhiteIsOneWithMean127();
    void otsuOfOneLevelIsZero();
    void otsuOverRectangleCountsOnlyThatRectangle();
    void gray2ValueAtTheExtremes();
    void fillborderBandWidthsAt300Dpi();
    void fastRoutinesMatchTheScalarForms_data();
    void fastRoutinesMatchTheScalarForms();
    void contentRectangleOfPagesWithKnownMargins_data();
    void contentRectangleOfPagesWithKnownMargins();
    void contentRectangleKeepsBlackBandsWiderThanTheBorder();
    void contentRectangleOfATwoLevelPageKeepsItsContent();
    void blankPageKeepsTheWholePage();
    void isolatedBlockIsIgnoredByTheContentSearch();
    void backgroundResetWhitensTintedPaperAndKeepsText();
    void backgroundResetOfAnInvalidImageDoesNothing();
    void noiseFilterRemovesSpecksAndKeepsText();
    void noiseFilterLeavesAPageWithoutContentAlone();
    void noiseFilterKeepsLargeSolidBlocksAt600Dpi();
    void noiseFilterRectangleSnapsToTheBlockGrid();
    void noiseFilterKeepsBlocksFromAboutTwoThirdsBlack();
    void isTextImage_data();
    void isTextImage();
    void to8bppGrayImageHasTheLevelsAndATable();
    void grayLevelsHaveNoRowPadding();
    void parallelLoopsRunEachIndexOnceOnThePool_data();
    void parallelLoopsRunEachIndexOnceOnThePool();
    void nestedParallelLoopsStayWithinThePool();
    void aParallelTaskThatThrowsIsReportedToTheCaller();
};

void TestImageHelper::grayFormsMatchTheDoubleFormulasForEveryColour()
{
    // Mismatches over all 16777216 colours are counted and compared once at the end, so a failure
    // reports how many colours are wrong.
    int badAnalysis = 0, badOutput = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                badAnalysis += AnalysisGray(r, g, b) != AnalysisGrayReference(r, g, b);
                badOutput += OutputGray(r, g, b) != OutputGrayReference(r, g, b);
            }
    QCOMPARE(badAnalysis, 0);
    QCOMPARE(badOutput, 0);
    QCOMPARE(AnalysisGray(255, 255, 255), 255);
    // Equal channels don't always give their own value: 81 comes out as 80. Expected levels
    // therefore come from the reference formula and not from the colour.
    QCOMPARE(AnalysisGray(81, 81, 81), 80);
}

void TestImageHelper::otsuOfHalfBlackHalfWhiteIsOneWithMean127()
{
    QImage img = Solid(64, 64, 300, kWhite);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            img.setPixel(x, y, 0xFF000000);
    CUIImage holder(&img);
    uint8_t mean = 0;
    // Level 0 holds half of the pixels, so its score is halved by the 1 - p factor. Levels 1 to
    // 254 are empty and share the full score, and the first of them wins. The mean is 127.5, cut
    // to 127.
    QCOMPARE(int(holder.OTSU_threshold(mean)), 1);
    QCOMPARE(int(mean), 127);
}

void TestImageHelper::otsuOfOneLevelIsZero()
{
    QImage img = Solid(40, 30, 300, qRgb(120, 120, 120));
    CUIImage holder(&img);
    uint8_t mean = 0;
    // With a single level one side of every split is empty, so no score is a number and the start
    // value 0 remains.
    QCOMPARE(int(holder.OTSU_threshold(mean)), 0);
    QCOMPARE(int(mean), 120);
}

void TestImageHelper::otsuOverRectangleCountsOnlyThatRectangle()
{
    QImage img = Solid(100, 100, 300, qRgb(200, 200, 200));
    // The left half of the rectangle is black and the right half white, as in the half-and-half
    // test. The grey 200 around it would change both results if it were counted.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 30; ++x)
            img.setPixel(x, y, (x < 20) ? 0xFF000000 : kWhite);
    CUIImage holder(&img);
    uint8_t mean = 0;
    const QRect r(QPoint(10, 10), QPoint(29, 19));
    QCOMPARE(int(holder.OTSU_threshold_ex(mean, &r)), 1);
    QCOMPARE(int(mean), 127);
    uint8_t m1 = 0, m2 = 0;
    // A null rectangle has to mean the whole page, with the same threshold and the same mean.
    QCOMPARE(holder.OTSU_threshold_ex(m1, nullptr), holder.OTSU_threshold(m2));
    QCOMPARE(m1, m2);
}

void TestImageHelper::gray2ValueAtTheExtremes()
{
    QImage img(16, 1, QImage::Format_ARGB32);
    // Sixteen greys from 0 to 255, each with its own alpha, so a lost or mixed-up alpha shows.
    for (int x = 0; x < 16; ++x)
        img.setPixel(x, 0, qRgba(x * 17, x * 17, x * 17, 100 + x));
    QImage all = img;
    CUIImage(&all).Gray2Value(0);
    for (int x = 0; x < 16; ++x)
        QCOMPARE(all.pixel(x, 0), qRgba(255, 255, 255, 100 + x));
    QImage most = img;
    CUIImage(&most).Gray2Value(255);
    for (int x = 0; x < 15; ++x)
        QCOMPARE(most.pixel(x, 0), qRgba(0, 0, 0, 100 + x));
    // 255 is not below the level 255, so the last pixel stays white while 238 next to it turns
    // black.
    QCOMPARE(most.pixel(15, 0), qRgba(255, 255, 255, 115));
}

void TestImageHelper::fillborderBandWidthsAt300Dpi()
{
    QImage img = Solid(200, 150, 300, 0xFF000000);
    Image_Fillborder(&img, 3, kWhite);
    const int w = img.width(), h = img.height();
    // The band is 35 pixels: columns 0 to 34 on the left, but only the last 34 on the right, from
    // w - 34 on. The vertical checks follow the same rule.
    QCOMPARE(img.pixel(34, 75), kWhite);
    QCOMPARE(img.pixel(35, 75), 0xFF000000u);
    QCOMPARE(img.pixel(w - 34, 75), kWhite);
    QCOMPARE(img.pixel(w - 35, 75), 0xFF000000u);
    QCOMPARE(img.pixel(100, 34), kWhite);
    QCOMPARE(img.pixel(100, 35), 0xFF000000u);
    QCOMPARE(img.pixel(100, h - 34), kWhite);
    QCOMPARE(img.pixel(100, h - 35), 0xFF000000u);
}

void TestImageHelper::fastRoutinesMatchTheScalarForms_data()
{
    QTest::addColumn<QImage>("page");
    // At this resolution a content block and the 3 mm border both come to 11 pixels.
    const int dpi = 100;
    QTest::newRow("text tilted 3.5") << pagegen::TextPage(dpi, 3.5);
    QTest::newRow("photo on dark") << pagegen::PhotoPage(dpi, -4.0);
    QTest::newRow("black margins") << pagegen::MarginPage(dpi, QMargins(12, 8, 5, 20), kContentMm);
    QTest::newRow("two-level") << pagegen::TwoLevelPage(dpi, kContentMm);
    QTest::newRow("tinted paper") << pagegen::TintedPage(dpi, 228, kContentMm);
    QTest::newRow("dark paper") << pagegen::TintedPage(dpi, 10, kContentMm);
    QTest::newRow("specks") << pagegen::SpeckPage(dpi, kContentMm, 30, 2);
    QTest::newRow("blank") << Solid(827, 1169, dpi, kWhite);
    // Alpha takes part in the image comparison, so this page also checks what the routines write
    // there.
    QImage argb = pagegen::TextPage(dpi, -2.0).convertToFormat(QImage::Format_ARGB32);
    QTest::newRow("argb text") << argb;
}

void TestImageHelper::fastRoutinesMatchTheScalarForms()
{
    QFETCH(QImage, page);
    for (bool reset : {false, true}) {
        QImage fast = page;
        QCOMPARE(Image_DetectMaxRect(&fast, reset), ref::DetectMaxRect(page, reset));
        // The search takes a pointer but has to leave the page as it was.
        QCOMPARE(fast, page);
    }
    {
        QImage fast = page, slow = page;
        Image_ResetBackcolor(&fast, kWhite, 3);
        ref::ResetBackcolor(slow, kWhite, 3);
        COMPARE_IMAGES(fast, slow);
        fast = page;
        slow = page;
        // A colour other than white separates the painted background from the border, which is
        // whitened whatever the colour.
        Image_ResetBackcolor(&fast, qRgba(10, 200, 30, 255), 5);
        ref::ResetBackcolor(slow, qRgba(10, 200, 30, 255), 5);
        COMPARE_IMAGES(fast, slow);
    }
    // Blocks of 2 and 6 pixels at 100 dpi.
    for (int n : {3, 8}) {
        QImage fast = page, slow = page;
        Image_MedianBlur(&fast, n);
        ref::MedianBlur(slow, n);
        COMPARE_IMAGES(fast, slow);
    }
    {
        QImage fast = page, slow = page;
        // n = 6 gives 4-pixel blocks here, so the top left corner (101, 57) has to move to (100,
        // 56) in both forms.
        QRect rf(QPoint(101, 57), QPoint(600, 801)), rs = rf;
        CUIImage(&fast).ImageMedianBlurEx(6, &rf);
        ref::MedianBlurEx(slow, 6, &rs);
        QCOMPARE(rf, rs);
        COMPARE_IMAGES(fast, slow);
    }
    {
        QImage reset = page;
        Image_ResetBackcolor(&reset, kWhite, 3);
        // Reset and grey conversion in one call must give the same bytes as the two steps one
        // after the other.
        const QByteArray levels = ResetGrayLevels(page, kWhite, 3);
        QCOMPARE(levels, GrayLevels(reset));
        QImage green = page;
        Image_ResetBackcolor(&green, qRgba(10, 200, 30, 255), 5);
        QCOMPARE(ResetGrayLevels(page, qRgba(10, 200, 30, 255), 5), GrayLevels(green));
        // The levels as they are, and the text test of them through the reset.
        QByteArray plain(levels.size(), Qt::Uninitialized);
        BackgroundReset how;
        // The levels come out without the reset, and how carries what IsTextImage needs to apply
        // it while reading. Its answer must match the one for levels that were really reset.
        QVERIFY(PlainGrayLevels(page, kWhite, 3, reinterpret_cast<uchar*>(plain.data()), how));
        QCOMPARE(plain, GrayLevels(page));
        QCOMPARE(ImageFunctions::IsTextImage(reinterpret_cast<const uchar*>(plain.constData()), page.width(),
                                             page.height(), how),
                 ImageFunctions::IsTextImage(reinterpret_cast<const uchar*>(levels.constData()), page.width(),
                                             page.height()));
    }
    {
        QImage fast = page, slow = page;
        uint8_t mf = 0, ms = 0;
        QCOMPARE(CUIImage(&fast).OTSU_threshold(mf), ref::Otsu(slow, ms));
        QCOMPARE(mf, ms);
        CUIImage(&fast).Gray2Value(140);
        ref::Gray2Value(slow, 140);
        COMPARE_IMAGES(fast, slow);
    }
}

void TestImageHelper::contentRectangleOfPagesWithKnownMargins_data()
{
    QTest::addColumn<QMargins>("blackMm");
    QTest::addColumn<bool>("reset");
    QTest::newRow("no bands") << QMargins() << true;
    // 2 mm is about 12 pixels at 150 dpi and the white frame is 17, so the bands vanish before the
    // search.
    QTest::newRow("bands inside the 3 mm border") << QMargins(2, 2, 2, 2) << true;
    QTest::newRow("bands inside the border, no reset") << QMargins(1, 2, 2, 1) << false;
}

void TestImageHelper::contentRectangleKeepsBlackBandsWiderThanTheBorder()
{
    // Bands of 10 mm are black content to the block search: the rectangle
    // reaches from the 3 mm border into them (and the threshold of such a
    // page is low, so the content survives only because the paint step is
    // left out).
    const int dpi = 150, f = 15 * dpi / 127;
    QImage page = pagegen::MarginPage(dpi, QMargins(10, 10, 10, 10), kContentMm);
    const QRect r = Image_DetectMaxRect(&page, true);
    const int border = 3 * dpi * 10 / 254;
    // Both border and f are 17 here. Column 0 is whitened by the frame, so the first black block
    // is column 1, and one block of margin brings the left edge to 0.
    QVERIFY(r.left() <= border && r.left() >= border - 2 * f);
    QVERIFY(r.top() <= border && r.top() >= border - 2 * f);
    QVERIFY(r.right() >= page.width() - border - 1);
    QVERIFY(r.bottom() >= page.height() - border - 1);
}

void TestImageHelper::contentRectangleOfPagesWithKnownMargins()
{
    QFETCH(QMargins, blackMm);
    QFETCH(bool, reset);
    const int dpi = 150, f = 15 * dpi / 127;
    QImage page = pagegen::MarginPage(dpi, blackMm, kContentMm);
    // Measured on the same page without bands, because InkBox would count the bands as ink.
    const QRect ink = InkBox(pagegen::MarginPage(dpi, QMargins(), kContentMm));
    const QRect r = Image_DetectMaxRect(&page, reset);
    QVERIFY2(r.contains(ink), qPrintable(QStringLiteral("rect %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    // one block of margin, plus the block the ink starts in
    QVERIFY(ink.left() - r.left() <= 2 * f);
    QVERIFY(ink.top() - r.top() <= 2 * f);
    // More room than on the left: the right and bottom edges are placed at the start of the second
    // block past the content.
    QVERIFY(r.right() - ink.right() <= 3 * f);
    QVERIFY(r.bottom() - ink.bottom() <= 3 * f);
}

void TestImageHelper::contentRectangleOfATwoLevelPageKeepsItsContent()
{
    // The two-level page's threshold is 1: painting would whiten all its text.
    QImage page = pagegen::TwoLevelPage(150, kContentMm);
    const QRect ink = InkBox(page);
    const QRect r = Image_DetectMaxRect(&page, true);
    QVERIFY(r.contains(ink));
    // Containing the ink isn't enough, as the whole page would do that too; the margins must
    // really have been cut off.
    QVERIFY(r.width() < page.width() - 40);
    QVERIFY(r.height() < page.height() - 40);
}

void TestImageHelper::blankPageKeepsTheWholePage()
{
    QImage page = Solid(2480, 3508, 300, kWhite);
    // A page of one level has threshold 0, so no pixel turns black and no block is marked.
    QCOMPARE(Image_DetectMaxRect(&page, true), page.rect());
    QCOMPARE(Image_DetectMaxRect(&page, false), page.rect());
    QImage none;
    QCOMPARE(Image_DetectMaxRect(&none, true), QRect());
    // QRect(0, 0, 0, 0) equals the null QRect() expected above, so a null image and a null pointer
    // give the same answer.
    QCOMPARE(Image_DetectMaxRect(nullptr, true), QRect(0, 0, 0, 0));
}

void TestImageHelper::isolatedBlockIsIgnoredByTheContentSearch()
{
    const int dpi = 300, f = 35;
    QImage page = Solid(2480, 3508, dpi, kWhite);
    QPainter p(&page);
    p.fillRect(QRect(800, 1000, 700, 900), Qt::black);
    // The half-block shift spreads the speck over four blocks, but only two have black on their
    // diagonal. Two marks are fewer than the four needed, so both are dropped.
    p.fillRect(QRect(200, 3000, f, f).translated(f / 2, f / 2), Qt::black); // lone speck block
    p.end();
    const QRect r = Image_DetectMaxRect(&page, true);
    // The black starts at x = 800, in block 22, so left is 21 * 35 = 735. It ends at 1499, in
    // block 42, so right is 44 * 35 = 1540.
    QVERIFY(r.left() >= 800 - 2 * f && r.left() <= 800 - f);
    QVERIFY(r.top() >= 1000 - 2 * f && r.top() <= 1000 - f);
    QVERIFY(r.right() >= 1499 + f && r.right() <= 1499 + 3 * f);
    QVERIFY(r.bottom() >= 1899 + f && r.bottom() <= 1899 + 3 * f);
}

void TestImageHelper::backgroundResetWhitensTintedPaperAndKeepsText()
{
    QImage page = pagegen::TintedPage(150, 226, kContentMm);
    const QRect content = pagegen::MmRect(kContentMm, 150);
    // Level 2 x |mean - threshold| lies well above 60: the dark strokes stay.
    const int inkBefore = DarkPixels(page, content, 60);
    Image_ResetBackcolor(&page, kWhite, 3);
    QCOMPARE(page.pixel(5, 5), kWhite);
    // 40 pixels from the edge is beyond the 17-pixel border, so the white here comes from the
    // background paint and not from the frame.
    QCOMPARE(page.pixel(page.width() / 2, page.height() - 40), kWhite);
    QCOMPARE(page.pixel(content.left() - 20, content.center().y()), kWhite);
    QCOMPARE(DarkPixels(page, content, 60), inkBefore);
    // Without ink on the page the equal counts above would prove nothing.
    QVERIFY(inkBefore > 1000);
}

void TestImageHelper::backgroundResetOfAnInvalidImageDoesNothing()
{
    QImage empty;
    Image_ResetBackcolor(&empty, kWhite, 3);
    QVERIFY(empty.isNull());
    Image_ResetBackcolor(nullptr, kWhite, 3);
}

void TestImageHelper::noiseFilterRemovesSpecksAndKeepsText()
{
    const int dpi = 300;
    QList<QPoint> specks;
    QImage page = pagegen::SpeckPage(dpi, kContentMm, 25, 3, &specks);
    QCOMPARE(specks.size(), 25);
    const QRect content = pagegen::MmRect(kContentMm, dpi);
    const QImage before = page;
    Image_MedianBlur(&page, 3);
    // The specks lie outside the content rectangle, where a 7-pixel block is kept only with 25 or
    // more black pixels.
    for (const QPoint& s : specks)
        QCOMPARE(page.pixel(s), kWhite);
    QCOMPARE(DarkPixels(page, content), DarkPixels(before, content));
    // Stronger than the count above: the lighter edge pixels of the text have to stay too.
    QCOMPARE(page.copy(content), before.copy(content));
}

void TestImageHelper::noiseFilterLeavesAPageWithoutContentAlone()
{
    QImage page = Solid(1240, 1754, 150, qRgb(235, 235, 230));
    QPainter p(&page);
    // The dot lies on the diagonal of a single 17-pixel block. That mark has no neighbours and is
    // dropped, so no content is found and the filter doesn't run, not even to remove the dot.
    p.fillRect(QRect(300, 300, 2, 2), Qt::black);
    p.end();
    const QImage before = page;
    Image_MedianBlur(&page, 3);
    QCOMPARE(page, before);
    QImage none;
    Image_MedianBlur(&none, 3);
    Image_MedianBlur(nullptr, 3);
}

void TestImageHelper::noiseFilterKeepsLargeSolidBlocksAt600Dpi()
{
    // n = 40 at 600 dpi: blocks of 188 x 188 = 35344 black pixels, more than
    // a 16-bit counter holds.
    QImage img = Solid(1200, 900, 600, kWhite);
    QPainter p(&img);
    // 752 x 564 is exactly 4 x 3 blocks of 188 pixels, so each block is completely black and no
    // partial one blurs the result.
    p.fillRect(QRect(0, 0, 752, 564), Qt::black);
    p.end();
    const QImage before = img;
    CUIImage(&img).ImageMedianBlurEx(40, nullptr);
    QCOMPARE(img.copy(0, 0, 752, 564), before.copy(0, 0, 752, 564));
}

void TestImageHelper::noiseFilterRectangleSnapsToTheBlockGrid()
{
    QImage img = Solid(100, 100, 300, kWhite);
    QRect r(QPoint(10, 12), QPoint(50, 60));
    CUIImage(&img).ImageMedianBlurEx(3, &r); // 7-pixel blocks
    // Left and top go down to 7, the start of the second block. Right is 7 * ((50 + 6) / 7) - 1 =
    // 55, and bottom is 7 * ((60 + 6) / 7) - 1 = 62.
    QCOMPARE(r, QRect(QPoint(7, 7), QPoint(55, 62)));
}

void TestImageHelper::noiseFilterKeepsBlocksFromAboutTwoThirdsBlack()
{
    // n = 3 at 300 dpi: 7-pixel blocks and thr 5, so a block outside the
    // rectangle needs 25 of its 49 pixels black.
    QImage img = Solid(70, 70, 300, kWhite);
    // Blackens the first pixels of one block, row by row; black may be at most 49, or the paint
    // would run into the block below.
    auto paint = [&](int bx, int by, int black) {
        for (int i = 0; i < black; ++i)
            img.setPixel(bx * 7 + i % 7, by * 7 + i / 7, 0xFF000000);
    };
    paint(1, 1, 25);
    // One pixel short: the root of 24 is below 5, so the block is whitened.
    paint(5, 5, 24);
    paint(8, 2, 49);
    CUIImage(&img).ImageMedianBlurEx(3, nullptr);
    QCOMPARE(DarkPixels(img, QRect(7, 7, 7, 7)), 25);
    QCOMPARE(DarkPixels(img, QRect(35, 35, 7, 7)), 0);
    QCOMPARE(DarkPixels(img, QRect(56, 14, 7, 7)), 49);
}

void TestImageHelper::isTextImage_data()
{
    QTest::addColumn<QImage>("page");
    QTest::addColumn<bool>("text");
    QTest::newRow("text page") << pagegen::TextPage(100, 0) << true;
    QTest::newRow("blank page") << Solid(827, 1169, 100, kWhite) << false;
    QTest::newRow("photo") << pagegen::PhotoPage(100, 0) << false;
    QTest::newRow("ten rows") << Solid(300, 10, 100, kWhite) << false;
    QTest::newRow("one column") << Solid(1, 300, 100, kWhite) << false;
}

void TestImageHelper::isTextImage()
{
    QFETCH(QImage, page);
    QFETCH(bool, text);
    const QByteArray gray = GrayLevels(page);
    QCOMPARE(ImageFunctions::IsTextImage(reinterpret_cast<const uchar*>(gray.constData()), page.width(), page.height()), text);
}

void TestImageHelper::to8bppGrayImageHasTheLevelsAndATable()
{
    QImage page = pagegen::PhotoPage(100, 3);
    const QImage gray = CUIImage(&page).To8bppGrayImage();
    QCOMPARE(gray.format(), QImage::Format_Indexed8);
    QCOMPARE(gray.colorCount(), 256);
    // The table maps each index to its own grey, so the stored bytes are the levels themselves.
    QCOMPARE(gray.color(77), qRgb(77, 77, 77));
    QCOMPARE(gray.dotsPerMeterX(), page.dotsPerMeterX());
    for (int y = 0; y < page.height(); y += 37)
        for (int x = 0; x < page.width(); x += 13)
            QCOMPARE(int(gray.constScanLine(y)[x]), ref::Gray(page.pixel(x, y)));
}

void TestImageHelper::grayLevelsHaveNoRowPadding()
{
    // 333 is no multiple of 4, so an 8-bit QImage would pad its rows to 336 bytes. The array has
    // to hold 333 bytes per row.
    QImage img = pagegen::PhotoPage(100, 0).copy(0, 0, 333, 77);
    const QByteArray g = GrayLevels(img);
    QCOMPARE(g.size(), 333 * 77);
    for (int y = 0; y < 77; y += 5)
        for (int x = 0; x < 333; x += 7)
            QCOMPARE(int(uchar(g[y * 333 + x])), ref::Gray(img.pixel(x, y)));
}

void TestImageHelper::parallelLoopsRunEachIndexOnceOnThePool_data()
{
    QTest::addColumn<int>("poolSize");
    QTest::addColumn<int>("count");
    QTest::newRow("one thread: all on the caller") << 1 << 100;
    QTest::newRow("four threads") << 4 << 1000;
    // With 3 tasks at most 3 threads may take part, however large the pool.
    QTest::newRow("fewer tasks than threads") << 8 << 3;
    QTest::newRow("no tasks") << 4 << 0;
}

void TestImageHelper::parallelLoopsRunEachIndexOnceOnThePool()
{
    QFETCH(int, poolSize);
    QFETCH(int, count);
    QThreadPool* pool = QThreadPool::globalInstance();
    // The pool belongs to the whole process, so its size is put back before the checks, which can
    // leave the test early.
    const int saved = pool->maxThreadCount();
    pool->setMaxThreadCount(poolSize);
    std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
    QMutex mutex;
    QSet<Qt::HANDLE> threads;
    parallel::For(count, [&](int i) {
        ++runs[size_t(i)];
        // The set isn't made for concurrent use, hence the lock; the run counters are atomic and
        // don't need it.
        QMutexLocker lock(&mutex);
        threads.insert(QThread::currentThreadId());
    });
    pool->setMaxThreadCount(saved);
    for (const std::atomic<int>& r : runs)
        QCOMPARE(r.load(), 1);
    // The caller counts as one of the threads: with a pool of 4 no more than 4 may show up in all.
    // The lower bound of 1 covers the row without tasks.
    QVERIFY(threads.size() <= std::max(1, std::min(poolSize, count)));
    if (poolSize == 1 && count > 0)
        QCOMPARE(threads, QSet<Qt::HANDLE>{QThread::currentThreadId()});
}

void TestImageHelper::nestedParallelLoopsStayWithinThePool()
{
    // Every outer task runs an inner loop: at most the pool's threads and the
    // caller ever work, and the nesting finishes.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int saved = pool->maxThreadCount();
    pool->setMaxThreadCount(3);
    std::atomic<int> running{0}, most{0}, inner{0};
    ForEachTask(12, [&](int) {
        ForEachTask(50, [&](int) {
            const int now = ++running;
            // Raises most to now if it is higher. A failed exchange loads the current value into
            // seen, so the loop ends once another thread has stored something as high.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // A short wait makes the tasks overlap, so that too many threads at once would show in
            // most.
            QThread::usleep(50);
            --running;
            ++inner;
        });
    });
    pool->setMaxThreadCount(saved);
    QCOMPARE(inner.load(), 12 * 50);
    QVERIFY2(most.load() <= 3 + 1, qPrintable(QString::number(most.load())));
}

void TestImageHelper::aParallelTaskThatThrowsIsReportedToTheCaller()
{
    std::atomic<int> ran{0};
    bool thrown = false;
    try {
        parallel::For(64, [&](int i) {
            ++ran;
            if (i == 17)
                throw std::runtime_error("task 17");
        });
    } catch (const std::runtime_error& e) {
        thrown = QByteArray(e.what()) == "task 17";
    }
    QVERIFY(thrown);
    // The counter goes up before the throw, so task 17 is included. The value is read right after
    // the catch, so the loop may pass the exception on only when all tasks have finished.
    QCOMPARE(ran.load(), 64);  // the other tasks still ran
}

QTEST_MAIN(TestImageHelper)
#include "TestImageHelper.moc"
