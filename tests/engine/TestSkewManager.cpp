/*
 * Exercises the skew estimator from single rays and edge traces up to whole drawn pages, comparing
 * estimates with a tilt known in advance. Page tests turn a QImage into packed gray bytes, load
 * them into an ImageData and pass that to a SkewManager; low-level tests fill the byte maps by
 * hand. ImageData works on the caller's buffer, so the bytes have to outlive it. SkewManager keeps
 * the ray step and its last results between calls, and some tests depend on that order. Two slower
 * reimplementations, a per-pixel edge detector and a one-by-one angle search, supply expected
 * values that must match exactly.
 */
#include "imagedata.h"
#include "imagehelper.h"
#include "pagegen.h"
#include "skewmanager.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

double Degrees(double radians)
{
    return radians * 180.0 / kPi;
}

// Gray levels the deskew step hands over: the page after the background reset.
QByteArray DeskewLevels(const QImage& page)
{
    // The reset writes into the image it is given, so it gets a copy and the caller's page keeps
    // its own background.
    QImage copy = page;
    ImageHelper::Image_ResetBackcolor(&copy, 0xFFFFFFFF, 3);
    return ImageHelper::GrayLevels(copy);
}

// The page, turned by angle, on the scanner's dark lid with a margin of lid
// around it (as a feeder scan shows a tilted sheet).
QImage OnTheLid(const QImage& page, double angle, int lidPx)
{
    // The canvas grows by the margin only, not by the turned outline, so corners can be cut off. A
    // 1000 x 1400 page turned by 12 degrees reaches about 635 px sideways from the centre, while a
    // margin of 60 leaves 560.
    QImage scan(page.width() + 2 * lidPx, page.height() + 2 * lidPx, QImage::Format_RGB32);
    scan.fill(QColor(28, 28, 30));
    scan.setDotsPerMeterX(page.dotsPerMeterX());
    scan.setDotsPerMeterY(page.dotsPerMeterY());
    QPainter p(&scan);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the canvas centre before rotating turns the sheet about its own middle.
    // With y pointing down, a positive angle turns clockwise, and the tests expect estimates of
    // the same sign.
    p.translate(scan.width() / 2.0, scan.height() / 2.0);
    p.rotate(angle);
    p.drawImage(QPointF(-page.width() / 2.0, -page.height() / 2.0), page);
    return scan;
}

// Takes only the size from page; gray must hold width * height bytes, one per pixel, with no
// padding between rows.
bool IsText(const QByteArray& gray, const QImage& page)
{
    return ImageFunctions::IsTextImage(reinterpret_cast<const uchar*>(gray.constData()), page.width(), page.height());
}

// GetSkewAngle on the gray levels of page (data refers to them); the estimate
// in degrees.
bool EstimateDegrees(const QByteArray& gray, const QImage& page, bool isText, SkewManager& sm, ImageData& data,
                     double& degrees)
{
    // The caller owns both gray and data and can still ask data afterwards whether an edge map was
    // made, which tells which search ran.
    data.Load(reinterpret_cast<const uchar*>(gray.constData()), page.width(), page.height(), 1);
    // GetSkewAngle leaves its output alone when it fails, so the 0 set here is what degrees
    // reports together with false.
    double radians = 0;
    const bool ok = sm.GetSkewAngle(isText, data, radians, 0);
    degrees = Degrees(radians);
    return ok;
}

// Canny written per pixel, as a plain scalar form of the edge detector.
namespace ref {

// Blurs, takes gradients, thins them to one-pixel ridges, then keeps the strong ridge pixels and
// the weaker ones traced from them. Returns 0 for an edge and 255 elsewhere. Needs at least two
// rows and two columns, because the border differences read index 1.
std::vector<unsigned char> Edges(const unsigned char* img, int rows, int cols)
{
    // Gaussian with sigma 10 cut off 25 pixels either side: 2 * sigma^2 gives the factor 0.5 /
    // 100, and 25.066 is 10 * sqrt(2 * pi). Dividing by ksum afterwards makes the truncated
    // weights sum to 1. The rounded 2.71828 and the float sums affect the last bits, and the test
    // compares maps exactly.
    std::vector<float> k(51);
    float ksum = 0;
    for (int i = 0; i < 51; ++i) {
        const double x = i - 25;
        k[size_t(i)] = float(std::pow(2.71828, -0.5 * x * x / 100.0) / 25.066282731988807);
        ksum += k[size_t(i)];
    }
    for (float& v : k)
        v /= ksum;
    const size_t n = size_t(rows) * size_t(cols);
    std::vector<float> tmp(n);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Near a border only the weights that fall inside the image are summed, and dividing
            // by that sum keeps a flat area flat. At column 0 just the taps 0 to 25 take part;
            // without the division the border would darken and show up as an edge.
            float dot = 0, sum = 0;
            for (int i = -25; i <= 25; ++i)
                if (c + i >= 0 && c + i < cols) {
                    dot += float(img[size_t(r) * size_t(cols) + size_t(c + i)]) * k[size_t(i + 25)];
                    sum += k[size_t(i + 25)];
                }
            tmp[size_t(r) * size_t(cols) + size_t(c)] = dot / sum;
        }
    std::vector<short> s(n);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            float dot = 0, sum = 0;
            for (int i = -25; i <= 25; ++i)
                if (r + i >= 0 && r + i < rows) {
                    dot += tmp[size_t(r + i) * size_t(cols) + size_t(c)] * k[size_t(i + 25)];
                    sum += k[size_t(i + 25)];
                }
            // The factor 90 keeps fractions of a gray level in an integer. White gives 255 * 90 =
            // 22950, which fits a short, and since no value is negative, adding 0.5 before
            // truncating rounds to nearest.
            s[size_t(r) * size_t(cols) + size_t(c)] = short(double(dot) * 90.0 / double(sum) + 0.5);
        }
    auto at = [&](const std::vector<short>& v, int r, int c) { return int(v[size_t(r) * size_t(cols) + size_t(c)]); };
    std::vector<short> dx(n), dy(n), mag(n);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Inside the image the difference spans two pixels and is not halved; at the borders
            // it spans one. Each component stays within 22950, so the magnitude is at most about
            // 32456 and still fits a short.
            const int gx = c == 0 ? at(s, r, 1) - at(s, r, 0)
                : c == cols - 1 ? at(s, r, c) - at(s, r, c - 1) : at(s, r, c + 1) - at(s, r, c - 1);
            const int gy = r == 0 ? at(s, 1, c) - at(s, 0, c)
                : r == rows - 1 ? at(s, r, c) - at(s, r - 1, c) : at(s, r + 1, c) - at(s, r - 1, c);
            dx[size_t(r) * size_t(cols) + size_t(c)] = short(gx);
            dy[size_t(r) * size_t(cols) + size_t(c)] = short(gy);
            mag[size_t(r) * size_t(cols) + size_t(c)] = short(std::sqrt(float(gx * gx + gy * gy)) + 0.5f);
        }
    // suppression: interpolate one pixel along (dx, dy), compared exactly
    std::vector<unsigned char> nms(n, 0);
    // The loops stop at rows - 3 and cols - 3, so the last two rows and columns keep the initial
    // 0. Only 128 means a possible edge, so these pixels end up as 255 below.
    for (int r = 1; r <= rows - 3; ++r)
        for (int c = 1; c <= cols - 3; ++c) {
            const int m = at(mag, r, c);
            // A zero magnitude means both differences are zero, so there is no direction to
            // compare along.
            if (m == 0) {
                nms[size_t(r) * size_t(cols) + size_t(c)] = 255;
                continue;
            }
            const int gx = at(dx, r, c), gy = at(dy, r, c);
            // A zero component gets the sign +1, which is harmless: it is then the minor one, and
            // the diagonal neighbour it would select has weight 0.
            const int sx = gx < 0 ? -1 : 1, sy = gy < 0 ? -1 : 1;
            const bool xMajor = std::abs(gx) >= std::abs(gy);
            const int major = xMajor ? std::abs(gx) : std::abs(gy), minor = xMajor ? std::abs(gy) : std::abs(gx);
            const int sR = xMajor ? 0 : sy, sC = xMajor ? sx : 0; // straight neighbour
            const int dR = sy, dC = sx;                           // diagonal neighbour
            // Both sides are scaled by major, which avoids a division and its rounding. For gx =
            // 30, gy = -10 the point ahead is 20 parts of the right neighbour plus 10 parts of the
            // upper right one, compared with 30 times the pixel's own magnitude.
            const long long self = (long long)m * major;
            const long long ahead = (long long)at(mag, r + sR, c + sC) * (major - minor) + (long long)at(mag, r + dR, c + dC) * minor;
            const long long behind = (long long)at(mag, r - sR, c - sC) * (major - minor) + (long long)at(mag, r - dR, c - dC) * minor;
            // The comparison is strict on one side only, so a ridge two equal pixels wide keeps
            // one of them, the one further along the gradient. Strict on both sides would lose the
            // ridge; equality on both sides would keep it double.
            nms[size_t(r) * size_t(cols) + size_t(c)] = (behind <= self && ahead < self) ? 128 : 255;
        }
    std::vector<unsigned char> e(n);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Clearing the outermost ring also bounds the trace below: it steps only onto pixels
            // marked 128, so it never stands on the frame, and its eight neighbours are always
            // inside the map.
            const bool frame = r == 0 || c == 0 || r == rows - 1 || c == cols - 1;
            e[size_t(r) * size_t(cols) + size_t(c)] = (!frame && nms[size_t(r) * size_t(cols) + size_t(c)] == 128) ? 128 : 255;
        }
    std::vector<long long> hist(32768, 0);
    for (size_t i = 0; i < n; ++i)
        if (e[i] == 128)
            ++hist[size_t(mag[i])];
    long long total = 0;
    int maxMag = 0;
    // maxMag ends as the largest magnitude that a possible edge has, and total as the number of
    // possible edges.
    for (int i = 1; i < 32768; ++i) {
        if (hist[size_t(i)])
            maxMag = i;
        total += hist[size_t(i)];
    }
    // The product in single precision, the rounding in double.
    const float highProduct = float(total) * 0.87f;
    const int highCount = int(std::trunc(double(highProduct) + 0.5));
    int hi = 1;
    long long count = hist[1];
    // Climbs until the magnitudes up to hi cover 87 percent of the possible edges, but no further
    // than maxMag - 1. With six edges of magnitude 1, two of 2, one of 3 and one of 9, highCount
    // is 9; the count runs 6, 8, 9 and hi stops at 3. On a blank map hi stays 1.
    while (hi < maxMag - 1 && count < highCount)
        count += hist[size_t(++hi)];
    const float lowProduct = float(hi) * 0.1f;
    const int lo = int(std::trunc(double(lowProduct) + 0.5));
    // The order decides which branch a trace takes: right first, then counterclockwise through up,
    // left and down to lower right.
    const int nr[8] = {0, -1, -1, -1, 0, 1, 1, 1}, nc[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Only pixels at or above hi start a trace. Those already reached by an earlier one
            // are 0 and are passed over, so the scan order is part of the result.
            if (e[size_t(r) * size_t(cols) + size_t(c)] != 128 || at(mag, r, c) < hi)
                continue;
            e[size_t(r) * size_t(cols) + size_t(c)] = 0;
            int tr = r, tc = c;
            for (bool moved = true; moved;) {
                moved = false;
                // Takes the first neighbour that qualifies and moves on without coming back, so
                // other branches at a fork stay unmarked unless another trace reaches them. A
                // flood fill would keep more pixels and no longer match the detector.
                for (int d = 0; d < 8 && !moved; ++d) {
                    const int rr = tr + nr[d], cc = tc + nc[d];
                    if (e[size_t(rr) * size_t(cols) + size_t(cc)] == 128 && at(mag, rr, cc) > lo) {
                        e[size_t(rr) * size_t(cols) + size_t(cc)] = 0;
                        tr = rr;
                        tc = cc;
                        moved = true;
                    }
                }
            }
        }
    // Possible edges that no trace reached are still 128 and are dropped here.
    for (unsigned char& v : e)
        if (v != 0)
            v = 255;
    return e;
}

} // namespace ref

} // namespace

// Qt Test finds the private slots through the meta-object. A slot ending in _data runs first and
// fills the table; the slot of the same name then runs once for each row.
class TestSkewManager : public QObject
{
    Q_OBJECT

private slots:
    void roundHalvesAwayFromZero_data();
    void roundHalvesAwayFromZero();
    void bitCountCountsBytesBelow128();
    void castRayFollowsItsSlope();
    void histogramNearZeroCastsSingleRowRays();
    void blankPageHasNoSkew();
    void textPagesAreEstimatedWithinAThirdOfADegree_data();
    void textPagesAreEstimatedWithinAThirdOfADegree();
    void textSearchEqualsThePlainSearchOverHistogram_data();
    void textSearchEqualsThePlainSearchOverHistogram();
    void scoresOfManyAnglesEqualHistogram_data();
    void scoresOfManyAnglesEqualHistogram();
    void deskewOfTiltedTextPagesAsThePipelineRunsIt_data();
    void deskewOfTiltedTextPagesAsThePipelineRunsIt();
    void photoPageIsEstimatedFromItsBoundary_data();
    void photoPageIsEstimatedFromItsBoundary();
    void edgeMapMatchesThePlainDetector();
    void edgeMapIsMadeOnce();
    void traceFollowsOneBranchOnly();
    void hysteresisKeepsWeakEdgesOnlyWhenTraced();
    void hysteresisRoundsTheHighCountInDouble();
    void boundaryHitSkipsThreePixelsAfterAnEarlierEdge();
    void boundaryScanOfAShortSideFindsNothing();
    void unknownEdgeTypeGivesZero();
    void missingDataOrFailedAllocationIsReported();
    void textTestJudgesTheSheetWithoutTheLid_data();
    void textTestJudgesTheSheetWithoutTheLid();
    void textOnASheetOnTheLidIsSearchedOnTheSheet_data();
    void textOnASheetOnTheLidIsSearchedOnTheSheet();
    void fewLinesOnTheLidFallBackToTheSheetBoundary();
    void boundaryTheTextRefutesTurnsNothing();
};

void TestSkewManager::roundHalvesAwayFromZero_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<double>("expected");
    // The halves used here, 0.25 and 7.5, are exact in binary, so they are true ties. Rounding
    // ties to even would give 0.2 for the first row, and rounding ties upward would give -0.2 and
    // -7 for the negative ones.
    QTest::newRow("0.25") << 0.25 << 1 << 0.3;
    QTest::newRow("-0.25") << -0.25 << 1 << -0.3;
    QTest::newRow("0.04") << 0.04 << 1 << 0.0;
    QTest::newRow("1.234 to 2") << 1.234 << 2 << 1.23;
    QTest::newRow("-7.5 to 0") << -7.5 << 0 << -8.0;
}

void TestSkewManager::roundHalvesAwayFromZero()
{
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(double, expected);
    QCOMPARE(skew::round(value, digits), expected);
}

void TestSkewManager::bitCountCountsBytesBelow128()
{
    unsigned char row[256];
    for (int i = 0; i < 256; ++i)
        row[i] = uchar(i);
    // The range excludes its end, and an empty or reversed one counts 0. From 120 to 200 only the
    // values 120 to 127 lie below 128, hence 8.
    QCOMPARE(SkewManager::bit_count(row, 0, 256), 128);
    QCOMPARE(SkewManager::bit_count(row, 100, 100), 0);
    QCOMPARE(SkewManager::bit_count(row, 120, 110), 0);
    QCOMPARE(SkewManager::bit_count(row, 120, 200), 8);
}

void TestSkewManager::castRayFollowsItsSlope()
{
    // 3000 x 100, row 50 dark: a ray from row 50 at 0.05 degrees leaves the
    // row after floor(1 / tan 0.05 deg) = 1145 columns.
    std::vector<unsigned char> img(3000 * 100, 255);
    std::fill(img.begin() + 50 * 3000, img.begin() + 51 * 3000, 0);
    ImageData data;
    QVERIFY(data.Load(img.data(), 3000, 100, 1));
    SkewManager sm;
    // The slope is the number of columns a ray spends on each row, here about 1145.9.
    const double slope = 1.0 / std::tan(0.05 / 57.29577951308232);
    QCOMPARE(sm.CastRay(data, 50, slope, 1), 1145);
    // A slope as large as the width keeps the ray on its starting row across all 3000 columns.
    QCOMPARE(sm.CastRay(data, 50, 3000, 1), 3000);
    // Starting one row off, the ray meets the dark row on its second stretch, columns 1145 to
    // 2290, which is 1146 pixels. The last argument is the row direction, so row 51 with -1
    // mirrors row 49 with 1.
    QCOMPARE(sm.CastRay(data, 49, slope, 1), 2290 - 1145 + 1);
    QCOMPARE(sm.CastRay(data, 51, slope, -1), 2290 - 1145 + 1);
    // A start row outside the image, above or below, counts nothing.
    QCOMPARE(sm.CastRay(data, -1, slope, 1), 0);
    QCOMPARE(sm.CastRay(data, 100, slope, 1), 0);
}

void TestSkewManager::histogramNearZeroCastsSingleRowRays()
{
    // Dark rows 50 and 52. At +-0.04 degrees the offset is +-2 rows: ten
    // single-row rays on rows 0..90 or 2..92, one of which counts 3000.
    std::vector<unsigned char> img(3000 * 100, 255);
    std::fill(img.begin() + 50 * 3000, img.begin() + 51 * 3000, 0);
    std::fill(img.begin() + 52 * 3000, img.begin() + 53 * 3000, 0);
    ImageData data;
    data.Load(img.data(), 3000, 100, 1);
    SkewManager sm;
    sm.GetTextSkewAngle(data, 10); // sets the ray step
    // The score is the variance of the ray counts. One ray counts 3000 and nine count 0, so the
    // mean is 300, the deviations are 2700 and -300, and the result is 810000.
    const double single = (2700.0 * 2700.0 + 9 * 300.0 * 300.0) / 10.0;
    QCOMPARE(sm.Histogram(data, 0.04), single);
    QCOMPARE(sm.Histogram(data, -0.04), single);
    QVERIFY(sm.Histogram(data, 0.05) != single);
}

void TestSkewManager::blankPageHasNoSkew()
{
    const int w = 600, h = 800;
    std::vector<unsigned char> img(size_t(w * h), 255);
    SkewManager sm;
    for (bool isText : {true, false}) {
        // A new ImageData for each pass, because making an edge map replaces the levels it holds.
        ImageData data;
        data.Load(img.data(), w, h, 1);
        // Starts away from 0, so the check shows that the estimator wrote the result and did not
        // merely leave it.
        double angle = 1.0;
        QVERIFY(sm.GetSkewAngle(isText, data, angle, 0));
        QCOMPARE(angle, 0.0);
    }
    ImageData data;
    data.Load(img.data(), w, h, 1);
    QVERIFY(data.BlurToEdges(0));
    double confidence = 0, spread = -1;
    // Without a boundary hit there is nothing to fit: the angle is 0, the confidence is NaN and
    // the spread is 0. NaN differs from itself, so it needs isnan instead of a comparison.
    QCOMPARE(sm.GetImageSkewAngle(data, 50, SkewManager::Left, 2, &confidence, &spread), 0.0);
    QVERIFY(std::isnan(confidence));
    QCOMPARE(spread, 0.0);
}

void TestSkewManager::textPagesAreEstimatedWithinAThirdOfADegree_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<QString>("family");
    // 24.5 lies close to the end of the whole-degree search, which covers -25 to 25.
    for (double a : {0.0, 2.0, -2.0, 3.5, 12.7, 24.5})
        QTest::newRow(qPrintable(QString::number(a))) << a << QStringLiteral("DejaVu Sans");
    QTest::newRow("CJK 3.5") << 3.5 << QStringLiteral("WenQuanYi Zen Hei");
}

void TestSkewManager::textPagesAreEstimatedWithinAThirdOfADegree()
{
    QFETCH(double, angle);
    QFETCH(QString, family);
    const QImage page = pagegen::TextPage(300, angle, family);
    const QByteArray gray = DeskewLevels(page);
    ImageData data;
    data.Load(reinterpret_cast<const uchar*>(gray.constData()), page.width(), page.height(), 1);
    SkewManager sm;
    double estimate = 0;
    QVERIFY(sm.GetSkewAngle(true, data, estimate, 0));
    qInfo("tilt %.2f: estimate %.2f deg, error %.2f deg", angle, Degrees(estimate), Degrees(estimate) - angle);
    // LastTextAngle is in degrees on a grid of tenths, while the estimate went through radians;
    // rounding to a tenth removes the conversion error before the two are compared.
    QCOMPARE(sm.LastTextAngle(), std::round(Degrees(estimate) * 10) / 10);
    QVERIFY(std::fabs(Degrees(estimate) - angle) <= 0.3);
}

void TestSkewManager::textSearchEqualsThePlainSearchOverHistogram_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("fineStep");
    QTest::newRow("rays every tenth row") << -6.3 << 10;
    QTest::newRow("tenths on rays along every row") << 4.0 << 1;
}

void TestSkewManager::textSearchEqualsThePlainSearchOverHistogram()
{
    // The 72 trial angles scored one by one through Histogram(), as the
    // search is written (the whole degrees on rays every tenth row, the
    // tenths on rays every fineStep rows); the estimator scores them in
    // parallel on a bit map.
    QFETCH(double, angle);
    QFETCH(int, fineStep);
    const QImage page = pagegen::TextPage(100, angle);
    const QByteArray gray = ImageHelper::GrayLevels(page);
    ImageData data;
    data.Load(reinterpret_cast<const uchar*>(gray.constData()), page.width(), page.height(), 1);
    SkewManager plain;
    // Called for its side effect: it leaves the ray step at 10 for the Histogram calls that
    // follow. The angle it returns is not used.
    plain.GetTextSkewAngle(data, 10);
    double best = 0, bestScore = 0;
    for (int d = -25; d <= 25; ++d) {
        const double s = plain.Histogram(data, d);
        // The strict comparison keeps the lowest angle on a tie, and 0 when no angle scores above
        // 0. The estimator has to settle ties the same way to pass.
        if (s > bestScore) {
            bestScore = s;
            best = d;
        }
    }
    if (fineStep != 10) {
        plain.GetTextSkewAngle(data, fineStep); // Histogram() casts rays every fineStep rows from here on
        // Scores from different ray steps cannot be compared, so the winning whole degree is
        // scored again before the tenths compete with it.
        bestScore = plain.Histogram(data, best);
    }
    const int centre = int(best) * 10;
    for (int k = -10; k <= 10; ++k) {
        // Each angle comes from an integer divided by 10, so no error builds up from repeated
        // additions and the winner can equal LastTextAngle. Around -6 the candidates run from -7.0
        // to -5.0, and -6.3 is (-60 - 3) / 10.
        const double d = (centre + k) / 10.0;
        const double s = plain.Histogram(data, d);
        if (s > bestScore) {
            bestScore = s;
            best = d;
        }
    }
    SkewManager sm;
    QCOMPARE(sm.GetTextSkewAngle(data, 10, fineStep), best * kPi / 180.0);
    QCOMPARE(sm.LastTextAngle(), best);
}

void TestSkewManager::scoresOfManyAnglesEqualHistogram_data()
{
    QTest::addColumn<QImage>("page");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("width");
    // 100 dpi A4 is scored in chunks of rows on several threads; the speck
    // page, odd-sized, in one piece.
    const QImage text = pagegen::TextPage(100, 4.0);
    // Cropping to 331 x 467 gives odd sizes in both directions, so neither divides evenly into
    // blocks.
    QImage specks = pagegen::SpeckPage(40, QRectF(30, 40, 100, 150), 300, 3).copy(0, 0, 331, 467);
    QTest::newRow("text, rays every tenth row") << text << 10 << 0 << text.width();
    QTest::newRow("text, rays along every row") << text << 1 << 0 << text.width();
    QTest::newRow("text, columns 57..246") << text << 1 << 57 << 190;
    QTest::newRow("text, right half, every seventh row") << text << 7 << text.width() / 2 << text.width() - text.width() / 2;
    QTest::newRow("specks, rays every tenth row") << specks << 10 << 0 << specks.width();
    QTest::newRow("specks, one column") << specks << 3 << 200 << 1;
}

void TestSkewManager::scoresOfManyAnglesEqualHistogram()
{
    // Histogram() casts each ray on its own; Histograms() gathers all rays
    // of all angles row by row.
    QFETCH(QImage, page);
    QFETCH(int, step);
    QFETCH(int, first);
    QFETCH(int, width);
    const QByteArray gray = ImageHelper::GrayLevels(page);
    ImageData data;
    data.Load(reinterpret_cast<const uchar*>(gray.constData()), page.width(), page.height(), 1);
    // Histogram scores the full width of its image, so the chosen columns are copied into a packed
    // buffer of their own. Histograms instead reads them in place from the full page through first
    // and width.
    std::vector<unsigned char> part(size_t(width) * size_t(page.height()));
    for (int y = 0; y < page.height(); ++y)
        std::copy_n(reinterpret_cast<const uchar*>(gray.constData()) + size_t(y) * size_t(page.width()) + first, width,
                    part.begin() + std::ptrdiff_t(y) * width);
    ImageData partData;
    partData.Load(part.data(), unsigned(width), unsigned(page.height()), 1);
    std::vector<double> angles;
    for (int d = -25; d <= 25; ++d)
        angles.push_back(d);
    for (int k = 28; k <= 52; ++k)
        angles.push_back(k / 10.0);
    // Adds the angles on both sides of the switch to single-row rays, 0.04 and 0.05 degrees, and
    // steep ones far beyond the range of the text search.
    for (double d : {-0.05, -0.04, 0.04, 0.05, -7.3, 40.0, -60.0, 89.0})
        angles.push_back(d);
    SkewManager plain;
    plain.GetTextSkewAngle(partData, step); // Histogram() casts rays every step rows from here on
    const std::vector<double> scores = SkewManager::Histograms(data, angles, step, first, width);
    QCOMPARE(scores.size(), angles.size());
    for (size_t i = 0; i < angles.size(); ++i) {
        const double expected = plain.Histogram(partData, angles[i]);
        // Compares the doubles exactly, where QCOMPARE would accept a small relative difference.
        // The message carries 17 digits, enough to tell any two doubles apart.
        if (scores[i] != expected)
            QFAIL(qPrintable(QStringLiteral("%1 degrees: %2, ray by ray %3").arg(angles[i]).arg(scores[i], 0, 'g', 17)
                                 .arg(expected, 0, 'g', 17)));
    }
}

void TestSkewManager::deskewOfTiltedTextPagesAsThePipelineRunsIt_data()
{
    QTest::addColumn<double>("angle");
    for (double a : {0.0, 1.0, 2.0, -2.0, 3.5, 12.7})
        QTest::newRow(qPrintable(QString::number(a))) << a;
}

void TestSkewManager::deskewOfTiltedTextPagesAsThePipelineRunsIt()
{
    // Background reset on a copy, gray levels, the text test, the estimator.
    QFETCH(double, angle);
    const QImage page = pagegen::TextPage(150, angle);
    const QByteArray gray = DeskewLevels(page);
    const bool isText = IsText(gray, page);
    ImageData data;
    SkewManager sm;
    double estimate = 0;
    QVERIFY(EstimateDegrees(gray, page, isText, sm, data, estimate));
    // Logged before the checks, so the measured values are still printed when a check fails.
    qInfo("pipeline tilt %.2f: text page %s, estimate %.2f deg", angle, isText ? "yes" : "no", estimate);
    QVERIFY(isText);
    QVERIFY(std::fabs(estimate - angle) <= 0.3);
}

void TestSkewManager::photoPageIsEstimatedFromItsBoundary_data()
{
    QTest::addColumn<double>("angle");
    for (double a : {3.0, -5.0, 1.5})
        QTest::newRow(qPrintable(QString::number(a))) << a;
}

void TestSkewManager::photoPageIsEstimatedFromItsBoundary()
{
    QFETCH(double, angle);
    const QImage page = pagegen::PhotoPage(150, angle);
    const QByteArray gray = ImageHelper::GrayLevels(page);
    // Makes sure the page would really be classed as no text, which is the case the false passed
    // below stands for.
    QVERIFY(!IsText(gray, page));
    ImageData data;
    SkewManager sm;
    double estimate = 0;
    QVERIFY(EstimateDegrees(gray, page, false, sm, data, estimate));
    qInfo("photo tilt %.2f: estimate %.2f deg, error %.2f deg", angle, estimate, estimate - angle);
    QVERIFY(std::fabs(estimate - angle) <= 0.5);
}

void TestSkewManager::edgeMapMatchesThePlainDetector()
{
    const QImage page = pagegen::PhotoPage(60, 4.0);
    const QByteArray gray = ImageHelper::GrayLevels(page);
    const int w = page.width(), h = page.height();
    const std::vector<unsigned char> expected = ref::Edges(reinterpret_cast<const uchar*>(gray.constData()), h, w);
    ImageData data;
    data.Load(reinterpret_cast<const uchar*>(gray.constData()), w, h, 1);
    QVERIFY(data.BlurToEdges(0));
    QVERIFY(data.HasEdges());
    int edges = 0, differ = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        edges += data.Data()[i] == 0;
        differ += data.Data()[i] != expected[i];
    }
    QCOMPARE(differ, 0);
    // Two empty maps would also agree, so the page must yield a fair number of edges for the
    // comparison to mean anything.
    QVERIFY(edges > 500);
}

void TestSkewManager::edgeMapIsMadeOnce()
{
    std::vector<unsigned char> img(200 * 200, 255);
    ImageData data;
    data.Load(img.data(), 200, 200, 1);
    QVERIFY(data.BlurToEdges(0));
    const unsigned char* first = data.Data();
    // The first call moves Data() from the caller's pixels to a separate map; the second must
    // succeed and keep that same buffer.
    QVERIFY(first != img.data());
    QVERIFY(data.BlurToEdges(0));
    QCOMPARE(data.Data(), first);
}

void TestSkewManager::traceFollowsOneBranchOnly()
{
    // 9 x 9 map: a path of possible edges going right from (2, 4), which
    // forks at (5, 4) into one branch going right and one going down.
    const int cols = 9;
    std::vector<unsigned char> map(81, 255);
    std::vector<short> mag(81, 50);
    auto at = [&](int x, int y) -> unsigned char& { return map[size_t(y * cols + x)]; };
    for (int x = 3; x <= 7; ++x)
        at(x, 4) = 128;
    for (int y = 5; y <= 7; ++y)
        at(5, y) = 128;
    // The test marks the start pixel itself; the trace marks only the pixels it moves to.
    at(2, 4) = 0;
    // Both pointers must address the same pixel, column 2 of row 4, because the trace steps
    // through map and magnitudes with the same offsets. At the fork the right neighbour is tried
    // before the ones below, so the downward branch stays 128.
    follow_edges(&at(2, 4), mag.data() + 2 * 1 + 4 * cols, 10, cols);
    for (int x = 3; x <= 7; ++x)
        QCOMPARE(int(at(x, 4)), 0);
    for (int y = 5; y <= 7; ++y)
        QCOMPARE(int(at(5, y)), 128);
    // Too weak: magnitude not above low stops the trace.
    std::vector<unsigned char> weak(81, 255);
    weak[size_t(4 * cols + 3)] = 128;
    follow_edges(&weak[size_t(4 * cols + 2)], mag.data() + 4 * cols + 2, 50, cols);
    QCOMPARE(int(weak[size_t(4 * cols + 3)]), 128);
}

void TestSkewManager::hysteresisKeepsWeakEdgesOnlyWhenTraced()
{
    // Possible edges: a strong run joined to a weak run, and a weak run alone.
    const int rows = 12, cols = 40;
    std::vector<unsigned char> nms(size_t(rows * cols), 255);
    std::vector<short> mag(size_t(rows * cols), 0);
    for (int x = 2; x < 20; ++x) {
        nms[size_t(3 * cols + x)] = 128;
        // Worked as in ref::Edges: 43 possible edges give a high count of 37, but only 35 have
        // magnitude 120, so the climb ends at its limit of 899 and low becomes 90. The pixels at
        // 900 start traces, and 120 is enough to continue one but not to start one.
        mag[size_t(3 * cols + x)] = short(x < 10 ? 900 : 120);
    }
    for (int x = 5; x < 30; ++x) {
        nms[size_t(8 * cols + x)] = 128;
        mag[size_t(8 * cols + x)] = 120;
    }
    nms[size_t(0 * cols + 5)] = 128; // the frame never holds an edge
    mag[size_t(0 * cols + 5)] = 900;
    std::vector<unsigned char> edges(nms.size());
    apply_hysteresis(mag.data(), nms.data(), rows, cols, 0.1f, 0.87f, edges.data());
    for (int x = 2; x < 20; ++x)
        QCOMPARE(int(edges[size_t(3 * cols + x)]), 0);
    for (int x = 5; x < 30; ++x)
        QCOMPARE(int(edges[size_t(8 * cols + x)]), 255);
    QCOMPARE(int(edges[size_t(5)]), 255);
    int zeros = 0;
    for (unsigned char v : edges)
        zeros += v == 0;
    // The 18 edges are columns 2 to 19 of row 3; this count also rules out stray edges anywhere
    // else.
    QCOMPARE(zeros, 18);
}

void TestSkewManager::hysteresisRoundsTheHighCountInDouble()
{
    // 9642079 possible edges: 0.87 of them is 8388609 in single precision, an
    // odd number past 2^23, where adding 0.5 in single precision would round
    // up to 8388610. With the count at 8388609 the climb stops at magnitude 2
    // (8388608 ones and one two), so the single two is an edge; one more would
    // lift the threshold to 3 and lose it. Isolated pixels, so no trace joins.
    const int total = 9642079;
    QCOMPARE(int(double(float(total) * 0.87f) + 0.5), 8388609);
    // 3106 squared is 9647236, just enough places for the total. They sit on odd rows and columns,
    // so no two touch, even diagonally, and none lies on the frame.
    const int side = 3106;  // isolated positions per row and column
    const int rows = 2 * side + 1, cols = rows;
    const size_t n = size_t(rows) * size_t(cols);
    std::vector<unsigned char> nms(n, 255);
    std::vector<short> mag(n, 0);
    size_t twoAt = 0;
    for (int i = 0; i < total; ++i) {
        const size_t pos = size_t(2 * (i / side) + 1) * size_t(cols) + size_t(2 * (i % side) + 1);
        nms[pos] = 128;
        // The remaining pixels are fours because the climb stops at one below the largest
        // magnitude: with 3 as the largest, the threshold could not pass 2 and a wrongly rounded
        // count would go unnoticed.
        mag[pos] = short(i < 8388608 ? 1 : i == 8388608 ? 2 : i == 8388609 ? 3 : 4);
        if (i == 8388608)
            twoAt = pos;
    }
    std::vector<unsigned char> edges(n);
    apply_hysteresis(mag.data(), nms.data(), rows, cols, 0.1f, 0.87f, edges.data());
    QCOMPARE(int(edges[twoAt]), 0);
    QCOMPARE(int(edges[size_t(cols) + 1]), 255);  // a one stays below the threshold
}

void TestSkewManager::boundaryHitSkipsThreePixelsAfterAnEarlierEdge()
{
    // Edge map 100 x 100 (0 = edge): every row has edges at 10..13 and one
    // more at 20 + (distance from the bottom) / 4.
    const int w = 100, h = 100;
    std::vector<unsigned char> map(size_t(w * h), 255);
    for (int u = 0; u < h; ++u) {
        unsigned char* row = map.data() + size_t(h - 1 - u) * size_t(w);
        std::fill(row + 10, row + 14, 0);
        // The edge moves one column to the right for every four rows upwards, from column 20 at
        // the bottom to 44 at the top, like the left side of a sheet turned clockwise.
        row[20 + u / 4] = 0;
    }
    ImageData data;
    data.Load(map.data(), w, h, 1);
    SkewManager sm;
    double confidence = 0, spread = 0;
    // hit 2 lands on the tilted line: slope 4 per column, 90 deg - atan(4)
    const double a2 = sm.GetImageSkewAngle(data, 50, SkewManager::Left, 2, &confidence, &spread);
    QVERIFY(std::fabs(a2 - (kPi / 2 - std::atan(4.0))) < 0.02);
    QVERIFY(spread > 80);
    // hit 1 lands on column 10 on every line: vertical records, no angle
    const double a1 = sm.GetImageSkewAngle(data, 50, SkewManager::Left, 1, &confidence, &spread);
    QCOMPARE(a1, 0.0);
    QCOMPARE(confidence, 1.0);
}

void TestSkewManager::boundaryScanOfAShortSideFindsNothing()
{
    // 30 rows with 50 lines: the step would be 0.
    std::vector<unsigned char> map(size_t(200 * 30), 0);
    ImageData data;
    data.Load(map.data(), 200, 30, 1);
    SkewManager sm;
    double confidence = 0, spread = 7;
    QCOMPARE(sm.GetImageSkewAngle(data, 50, SkewManager::Left, 2, &confidence, &spread), 0.0);
    QVERIFY(std::isnan(confidence));
    QCOMPARE(spread, 0.0);
    // The angle must be the same whether or not the two optional results are requested.
    QCOMPARE(sm.GetImageSkewAngle(data, 50, SkewManager::Top, 2, &confidence, &spread), 0.0 + sm.GetImageSkewAngle(data, 50, SkewManager::Top, 2));
    // A whole small page through the entry point ends too.
    std::vector<unsigned char> img(size_t(40 * 30), 255);
    ImageData small;
    small.Load(img.data(), 40, 30, 1);
    double angle = 1;
    QVERIFY(sm.GetSkewAngle(false, small, angle, 0));
    QCOMPARE(angle, 0.0);
}

void TestSkewManager::unknownEdgeTypeGivesZero()
{
    // An edge at every pixel means that the 0 comes from the side number, which is none of the
    // known ones.
    std::vector<unsigned char> map(size_t(200 * 200), 0);
    ImageData data;
    data.Load(map.data(), 200, 200, 1);
    SkewManager sm;
    QCOMPARE(sm.GetImageSkewAngle(data, 50, SkewManager::EdgeType(4), 2), 0.0);
}

void TestSkewManager::missingDataOrFailedAllocationIsReported()
{
    SkewManager sm;
    ImageData empty;
    QVERIFY(!empty.Load(nullptr, 10, 10, 1));
    double angle = 0.25;
    QVERIFY(!sm.GetSkewAngle(false, empty, angle, 0));
    // On failure the caller's angle keeps its old value, here and for the huge page below.
    QCOMPARE(angle, 0.25);
    // A page far larger than memory: the working buffers cannot be had.
    unsigned char one = 255;
    ImageData huge;
    // Load is told of 2^40 pixels but given the address of a single byte, so the test relies on
    // the failure being reported before the pixels are read.
    huge.Load(&one, 1u << 20, 1u << 20, 1);
    QVERIFY(!sm.GetSkewAngle(false, huge, angle, 0));
    QCOMPARE(angle, 0.25);
}

void TestSkewManager::textTestJudgesTheSheetWithoutTheLid_data()
{
    QTest::addColumn<QImage>("page");
    QTest::addColumn<bool>("text");
    // Thin body text crosses every sampled row lightly: all rows are light.
    QTest::newRow("tilted body text, all rows light") << pagegen::TextPage(150, -2.0) << true;
    QTest::newRow("text sheet on the lid") << OnTheLid(pagegen::TextPage(150, 0), 8.0, 60) << true;
    // Drawn only for its size, format and resolution; the fill then removes the text.
    QImage blank = pagegen::TextPage(150, 0);
    blank.fill(Qt::white);
    QTest::newRow("blank sheet") << blank << false;
    QTest::newRow("blank sheet on the lid") << OnTheLid(blank, 5.0, 60) << false;
    QTest::newRow("photo on the lid") << pagegen::PhotoPage(150, 3.0) << false;
}

void TestSkewManager::textTestJudgesTheSheetWithoutTheLid()
{
    QFETCH(QImage, page);
    QFETCH(bool, text);
    QCOMPARE(IsText(DeskewLevels(page), page), text);
}

void TestSkewManager::textOnASheetOnTheLidIsSearchedOnTheSheet_data()
{
    QTest::addColumn<double>("angle");
    for (double a : {3.5, -8.0, 12.0})
        QTest::newRow(qPrintable(QString::number(a))) << a;
}

void TestSkewManager::textOnASheetOnTheLidIsSearchedOnTheSheet()
{
    // Left in, the lid's rows outweigh the text lines and 0 wins.
    QFETCH(double, angle);
    // The sheet itself is drawn straight, so its whole tilt comes from the turn on the lid.
    const QImage scan = OnTheLid(pagegen::TextPage(150, 0), angle, 60);
    const QByteArray gray = DeskewLevels(scan);
    QVERIFY(IsText(gray, scan));
    ImageData data;
    SkewManager sm;
    double estimate = 0;
    QVERIFY(EstimateDegrees(gray, scan, true, sm, data, estimate));
    qInfo("sheet on the lid, tilt %.1f: estimate %.2f deg, evidence %.1f", angle, estimate, sm.LastTextEvidence());
    QVERIFY(std::fabs(estimate - angle) <= 0.15);
    QVERIFY(!data.HasEdges()); // clear text lines: no boundary search
}

void TestSkewManager::fewLinesOnTheLidFallBackToTheSheetBoundary()
{
    // Large type in the upper half of the sheet: its profile peak is broad,
    // so the text search sees no clear lines and the sheet's edges against
    // the lid come first; the text confirms their angle.
    QImage sheet = pagegen::TextPage(150, 0);
    sheet.fill(Qt::white);
    {
        // The inner block ends the painter before the sheet is read for the scan.
        QPainter p(&sheet);
        p.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(62); // 30 pt at 150 dpi
        p.setFont(font);
        const char* const lines[] = {"Invoice 2041", "Due: 14 days", "Total 412.50", "Paid by card"};
        for (int i = 0; i < 4; ++i)
            p.drawText(QPointF(120, 200 + i * 85), QString::fromLatin1(lines[i]));
    }
    const QImage scan = OnTheLid(sheet, 2.7, 30);
    const QByteArray gray = DeskewLevels(scan);
    ImageData data;
    SkewManager sm;
    double estimate = 0;
    QVERIFY(EstimateDegrees(gray, scan, true, sm, data, estimate));
    qInfo("large type on the lid: estimate %.2f deg, text evidence %.1f", estimate, sm.LastTextEvidence());
    // An edge map exists only if the boundary search was started, so this shows that the text
    // search alone did not decide.
    QVERIFY(data.HasEdges());
    QVERIFY(sm.LastConfirmation().confirmed);
    QVERIFY(std::fabs(estimate - 2.7) <= 0.3);
}

void TestSkewManager::boundaryTheTextRefutesTurnsNothing()
{
    // Two short words give the text search no clear lines, and they line up
    // better a degree beside the sheet's boundary than along it: nothing
    // confirms a turn, so the page is not turned.
    QImage sheet = pagegen::TextPage(100, 0);
    sheet.fill(Qt::white);
    {
        QPainter p(&sheet);
        p.setPen(Qt::black);
        // A size in points is converted with the image's resolution, so 5 pt at 100 dpi is about 7
        // pixels high.
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 5));
        p.drawText(QPointF(120, 200), QStringLiteral("Total 42"));
        p.drawText(QPointF(520, 900), QStringLiteral("Page 1"));
    }
    const QImage scan = OnTheLid(sheet, 4.5, 40);
    const QByteArray gray = DeskewLevels(scan);
    ImageData data;
    SkewManager sm;
    double estimate = 0;
    QVERIFY(EstimateDegrees(gray, scan, true, sm, data, estimate));
    qInfo("two words on the lid: estimate %.2f deg, text evidence %.1f", estimate, sm.LastTextEvidence());
    QVERIFY(data.HasEdges()); // the boundary was asked
    QVERIFY(!sm.LastConfirmation().confirmed);
    // The call succeeds and reports no turn, although the sheet lies at 4.5 degrees: an
    // unconfirmed boundary angle is discarded, not returned as a best effort.
    QCOMPARE(estimate, 0.0);
}

// Drawing text needs a running GUI application object, which this main creates before the tests
// run. The class is defined in a source file, so its generated meta-object code has to be included
// after it.
QTEST_MAIN(TestSkewManager)
#include "TestSkewManager.moc"
