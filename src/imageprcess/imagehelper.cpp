#include "imagehelper.h"

#include "parallelfor.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Row loops over pixels are the hot path of the page pipeline; GCC's -O2 cost
// model leaves loops of unknown length scalar.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

namespace ImageHelper {

namespace detail {

// Analysis gray of the neutral colours (v, v, v): the double evaluation lands
// just below v for these four levels.
const uint8_t kAnalysisGrayOfGray[256] = {
#define G4(v) uint8_t(v), uint8_t(v + 1), uint8_t(v + 2), uint8_t(v + 3)
#define G16(v) G4(v), G4(v + 4), G4(v + 8), G4(v + 12)
    G16(0), G16(16), G16(32), G16(48), G16(64),
    // 80..95: 81 -> 80, 93 -> 92
    80, 80, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 92, 94, 95,
    G16(96), G16(112), G16(128), G16(144),
    // 160..175: 162 -> 161
    160, 161, 161, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
    // 176..191: 186 -> 185
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 185, 187, 188, 189, 190, 191,
    G16(192), G16(208), G16(224), G16(240)
#undef G16
#undef G4
};

namespace {

// One bit per 24-bit colour whose output gray (double evaluation) is one below
// the exact whole value. Only colours with 30r + 59g + 11b divisible by 100 can
// be such; they are found by solving for b (11 * 91 = 1 mod 100).
std::vector<uint64_t> BuildOutputBelow()
{
    std::vector<uint64_t> bits(size_t(1) << 18, 0);
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            const int need = ((100 - (30 * r + 59 * g) % 100) % 100) * 91 % 100;
            for (int b = need; b < 256; b += 100) {
                if (OutputGrayReference(r, g, b) != (30 * r + 59 * g + 11 * b) / 100) {
                    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
                    bits[key >> 6] |= uint64_t(1) << (key & 63);
                }
            }
        }
    }
    return bits;
}

} // namespace

bool OutputGrayBelow(int r, int g, int b)
{
    static const std::vector<uint64_t> bits = BuildOutputBelow();
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    return (bits[key >> 6] >> (key & 63)) & 1;
}

} // namespace detail

int AnalysisGrayReference(int r, int g, int b)
{
    const double v = std::fma(double(b), 0.072169, std::fma(double(r), 0.212671, double(g) * 0.71516));
    return int(v);
}

int OutputGrayReference(int r, int g, int b)
{
    const double v = std::fma(double(b), 0.11, std::fma(double(r), 0.3, double(g) * 0.59));
    return std::clamp(int(v), 0, 255);
}

int ImageDpi(const QImage& image)
{
    return int(std::lround(image.dotsPerMeterX() * 0.0254));
}

int MmToPixels(int mm, int dpi)
{
    return int(int64_t(mm) * dpi * 10 / 254);
}

namespace {

constexpr QRgb kWhite = 0xFFFFFFFFu;

using Hist = std::array<uint64_t, 256>;

// Gray of one 32-bit word without the table lookup, so that row loops vectorise.
inline uint32_t Gray32(uint32_t px)
{
    const uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    const uint32_t q = (212671u * r + 715160u * g + 72169u * b) / 1000000u;
    const uint32_t neutral = (r == g) & (g == b);
    const uint32_t odd = (r == 81) | (r == 93) | (r == 162) | (r == 186);
    return q - (neutral & odd);
}

// Row kernels of the hot loops, with restrict pointers so that they
// vectorise, and an AVX2 build chosen at run time (integer work only, so
// every build gives the same bytes).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEXA_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VEXA_SIMD_CLONES
#endif

VEXA_SIMD_CLONES void GrayRow(const uint32_t* __restrict in, uint8_t* __restrict out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = uint8_t(Gray32(in[i]));
}

VEXA_SIMD_CLONES void BinarizeRow(uint32_t* __restrict row, int n, uint32_t level)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t px = row[i];
        row[i] = (px & 0xFF000000u) | (Gray32(px) < level ? 0u : 0x00FFFFFFu);
    }
}

// Pixels at or above level (paintBelow false) or below it (true) get colour;
// the others keep their value, or become white outside [from, to).
VEXA_SIMD_CLONES void PaintRow(uint32_t* __restrict row, int n, int from, int to, uint32_t level, bool paintBelow,
                               uint32_t colour)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t px = row[i];
        const bool below = Gray32(px) < level;
        const uint32_t kept = (i < from || i >= to) ? 0xFFFFFFFFu : px;
        row[i] = below == paintBelow ? colour : kept;
    }
}

void CountLevels(const uint8_t* __restrict gray, int n, uint64_t* __restrict hist)
{
    // Four partial tables keep runs of equal levels from waiting on each other.
    uint32_t part[4][256] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        ++part[0][gray[i]];
        ++part[1][gray[i + 1]];
        ++part[2][gray[i + 2]];
        ++part[3][gray[i + 3]];
    }
    for (; i < n; ++i)
        ++part[0][gray[i]];
    for (int k = 0; k < 256; ++k)
        hist[k] += uint64_t(part[0][k]) + part[1][k] + part[2][k] + part[3][k];
}

bool Is32Bit(const QImage& image)
{
    const QImage::Format f = image.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// Non-32-bit images are turned into ARGB32 in place so that every routine can
// read words; the routines are only defined for 32-bit pages.
void Ensure32(QImage* image)
{
    if (!Is32Bit(*image))
        *image = image->convertToFormat(QImage::Format_ARGB32);
}

// Writable rows for band workers. The image is detached once, here on the
// calling thread: a scanLine() call in a worker would copy a shared image
// while the other workers write to it.
struct Rows
{
    uchar* base;
    qsizetype stride;
    uint32_t* operator()(int y) const { return reinterpret_cast<uint32_t*>(base + stride * y); }
};

Rows WritableRows(QImage& image)
{
    return Rows{image.bits(), image.bytesPerLine()};
}

int Workers(int64_t pixels)
{
    if (pixels < (int64_t(1) << 18))
        return 1;
    return parallel::ThreadBudget();
}

// Splits rows [0, rows) into one band per thread of the budget and runs
// fn(band, y0, y1) on each through the pool; the caller waits for all of them.
// The bands depend on the budget only, so per-band partial results combine
// the same way however the pool schedules them.
template <class F>
void ForBands(int rows, int64_t pixels, int& bandCount, F fn)
{
    bandCount = std::max(1, std::min(Workers(pixels), rows));
    if (bandCount == 1) {
        fn(0, 0, rows);
        return;
    }
    const int bands = bandCount;
    auto bandStart = [&](int i) { return int(int64_t(rows) * i / bands); };
    parallel::For(bands, [&](int i) { fn(i, bandStart(i), bandStart(i + 1)); });
}

template <class F>
void ForBands(int rows, int64_t pixels, F fn)
{
    int bands = 0;
    ForBands(rows, pixels, bands, [&](int, int y0, int y1) { fn(y0, y1); });
}

// Gray histogram of the pixels of rect; pixels closer to the page edge than
// the border of b pixels (x < b, y < b, x > w - b, y > h - b) count as white,
// as after Image_Fillborder.
Hist GrayHistogram(const QImage& image, const QRect& rect, int b)
{
    const int w = image.width(), h = image.height();
    std::vector<Hist> parts(16);
    int bands = 0;
    ForBands(rect.height(), int64_t(rect.width()) * rect.height(), bands, [&](int band, int y0, int y1) {
        Hist& hist = parts[size_t(band)];
        hist.fill(0);
        const int white = int(Gray32(kWhite));
        const int xs = rect.left(), xe = rect.right() + 1;
        std::vector<uint8_t> gray(size_t(std::max(0, xe - xs)));
        for (int y = rect.top() + y0; y < rect.top() + y1; ++y) {
            if (b > 0 && (y < b || y > h - b)) {
                hist[size_t(white)] += uint64_t(xe - xs);
                continue;
            }
            const int innerL = std::clamp(b, xs, xe);
            const int innerR = std::clamp(b > 0 ? w - b + 1 : xe, innerL, xe);
            hist[size_t(white)] += uint64_t(innerL - xs) + uint64_t(xe - innerR);
            const uint32_t* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            GrayRow(row + innerL, gray.data(), innerR - innerL);
            CountLevels(gray.data(), innerR - innerL, hist.data());
        }
    });
    Hist total{};
    for (int i = 0; i < bands; ++i)
        for (int k = 0; k < 256; ++k)
            total[size_t(k)] += parts[size_t(i)][size_t(k)];
    return total;
}

uint8_t OtsuFromHist(const Hist& hist, uint64_t count, uint8_t& mean)
{
    const float n = float(count);
    float p[256], omega[256], mu[256];
    for (int i = 0; i < 256; ++i)
        p[i] = float(hist[i]) / n;
    omega[0] = p[0];
    mu[0] = 0.0f;
    for (int i = 1; i < 256; ++i) {
        omega[i] = omega[i - 1] + p[i];
        mu[i] = std::fma(float(i), p[i], mu[i - 1]);
    }
    const float muT = mu[255];
    mean = uint8_t(std::clamp(muT >= 0.0f ? int(muT) : 0, 0, 255));
    float best = 0.0f;
    int level = 0;
    for (int k = 0; k < 256; ++k) {
        const float a = mu[k] - muT;
        const float sigma = (a * a / (1.0f - omega[k]) + mu[k] * mu[k] / omega[k]) * (1.0f - p[k]);
        if (sigma > best) {
            best = sigma;
            level = k;
        }
    }
    return uint8_t(level);
}

// Otsu over rect of image, counting a border of b pixels as white.
uint8_t Otsu(const QImage& image, const QRect& rect, int b, uint8_t& mean)
{
    if (image.format() == QImage::Format_ARGB32_Premultiplied) {
        const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
        return OtsuFromHist(GrayHistogram(plain, rect, b), uint64_t(rect.width()) * uint64_t(rect.height()), mean);
    }
    return OtsuFromHist(GrayHistogram(image, rect, b), uint64_t(rect.width()) * uint64_t(rect.height()), mean);
}

int BorderPixels(int mm, int dpi)
{
    return std::max(1, MmToPixels(mm, dpi));
}

// Dots per inch of an owned copy (its dots per metre are truncated).
int CopyDpi(int dpi)
{
    return int(std::lround(int(dpi * 39.37) * 0.0254));
}

int ResetLevel(int t, int m)
{
    if (t > 245)
        return t;
    const int d = std::abs(m - t);
    if (d <= 19)
        return std::max(2 * d, 35);
    if (d <= 128)
        return std::max(d, 35);
    if (t > d + d / 3)
        return d + d / 3;
    return std::max(t, 35);
}

struct MaxRect
{
    QRect rect;
    bool found = false;
};

// Block search of the content rectangle on a two-level test: isBlack(x, y)
// tells whether pixel (x, y) of the binarised copy is black.
template <class IsBlack>
MaxRect BlockSearch(int w, int h, int dpi, IsBlack isBlack)
{
    MaxRect out;
    const int f = 15 * dpi / 127;
    if (f < 1 || w <= 0 || h <= 0)
        return out;
    const int rows = (h + f - 1) / f, cols = (w + f - 1) / f;
    std::vector<uint8_t> marks(size_t(rows) * size_t(cols), 0);
    if (30 * dpi > 253) {
        ForBands(rows, int64_t(w) * h / f, [&](int r0, int r1) {
            for (int r = r0; r < r1; ++r) {
                for (int c = 0; c < cols; ++c) {
                    for (int k = 0; k < f; ++k) {
                        const int x = c * f + k, y = r * f + k;
                        if (x >= w || y >= h)
                            break;
                        if (isBlack(x, y)) {
                            marks[size_t(r) * size_t(cols) + size_t(c)] = 1;
                            break;
                        }
                    }
                }
            }
        });
    }
    int minC = 0, minR = 0, maxC = 0, maxR = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            uint8_t& m = marks[size_t(r) * size_t(cols) + size_t(c)];
            if (!m)
                continue;
            int n = 0;
            for (int rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr)
                for (int cc = std::max(0, c - 1); cc <= std::min(cols - 1, c + 1); ++cc)
                    n += marks[size_t(rr) * size_t(cols) + size_t(cc)];
            if (n < 4) {
                m = 0;
                continue;
            }
            if (!out.found) {
                minC = maxC = c;
                minR = maxR = r;
                out.found = true;
            } else {
                minC = std::min(minC, c);
                maxC = std::max(maxC, c);
                minR = std::min(minR, r);
                maxR = std::max(maxR, r);
            }
        }
    }
    if (!out.found)
        return out;
    const int left = std::clamp((minC - 1) * f, 0, w - 1);
    const int top = std::clamp((minR - 1) * f, 0, h - 1);
    const int right = std::clamp(maxC + 1 < cols ? (maxC + 2) * f : (maxC + 1) * f, 0, w - 1);
    const int bottom = std::clamp(maxR + 1 < rows ? (maxR + 2) * f : (maxR + 1) * f, 0, h - 1);
    out.rect = QRect(QPoint(left, top), QPoint(right, bottom));
    return out;
}

// Content search of a 32-bit (not premultiplied) image as the owned copy
// would see it: a border of extraB pixels is treated as white already (a
// caller's own border fill), then come the 3 mm border, the optional background
// reset and the block search. No copy is made: the search only needs the gray
// histogram and the gray levels on the blocks' diagonals.
MaxRect DetectMaxRectFast(const QImage& image, int extraB, bool resetBackground)
{
    const int w = image.width(), h = image.height();
    const int dpi = CopyDpi(ImageDpi(image));
    const int b = std::max(extraB, BorderPixels(3, dpi));
    const int white = int(Gray32(kWhite));
    auto grayAt = [&](int x, int y) -> int {
        if (x < b || y < b || x > w - b || y > h - b)
            return white;
        return int(Gray32(reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x]));
    };
    const uint64_t count = uint64_t(w) * uint64_t(h);
    const Hist full = GrayHistogram(image, QRect(0, 0, w, h), b);
    uint8_t mean = 0;
    const int t = OtsuFromHist(full, count, mean);
    if (!resetBackground)
        return BlockSearch(w, h, dpi, [&](int x, int y) { return grayAt(x, y) < t; });
    // Binarised at L. Below 128 the paint step would whiten the black content
    // of every two-level or clean page, so it is left out; from 128 up it
    // repaints white pixels white. The second threshold sees two levels only.
    const int level = ResetLevel(t, mean);
    Hist two{};
    for (int k = 0; k < 256; ++k)
        two[size_t(k < level ? 0 : white)] += full[size_t(k)];
    uint8_t m2 = 0;
    const int t2 = OtsuFromHist(two, count, m2);
    return BlockSearch(w, h, dpi, [&](int x, int y) { return (grayAt(x, y) < level ? 0 : white) < t2; });
}

// The free functions read words of RGB32 or ARGB32 pages; anything else is
// read from an ARGB32 conversion.
const QImage& Plain32(const QImage& image, QImage& holder)
{
    const QImage::Format f = image.format();
    if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32)
        return image;
    holder = image.convertToFormat(QImage::Format_ARGB32);
    return holder;
}

void MakePlain32(QImage* image)
{
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32)
        *image = image->convertToFormat(QImage::Format_ARGB32);
}

QRect WholeImage(const QImage& image)
{
    return QRect(0, 0, image.width(), image.height());
}

} // namespace

void ForEachBand(int count, int64_t work, const std::function<void(int, int)>& fn)
{
    if (count <= 0)
        return;
    ForBands(count, work, [&](int begin, int end) { fn(begin, end); });
}

void ForEachTask(int count, const std::function<void(int)>& fn)
{
    parallel::For(count, fn);
}

// ---------------------------------------------------------------------------

CUIImage::CUIImage(QImage* image) : m_image(image), m_owner(false) {}

CUIImage::CUIImage(const QImage& image) : m_image(new QImage(image.copy())), m_owner(true)
{
    const int dpm = int(ImageDpi(image) * 39.37);
    m_image->setDotsPerMeterX(dpm);
    m_image->setDotsPerMeterY(dpm);
}

CUIImage::~CUIImage()
{
    if (m_owner)
        delete m_image;
}

void CUIImage::Destory()
{
    if (m_owner)
        delete m_image;
    m_image = nullptr;
    m_owner = false;
}

uint8_t CUIImage::OTSU_threshold(uint8_t& mean) const
{
    return OTSU_threshold_ex(mean, nullptr);
}

uint8_t CUIImage::OTSU_threshold_ex(uint8_t& mean, const QRect* rect) const
{
    mean = 0;
    if (!m_image || m_image->isNull())
        return 0;
    const QImage* src = m_image;
    QImage converted;
    if (!Is32Bit(*src)) {
        converted = src->convertToFormat(QImage::Format_ARGB32);
        src = &converted;
    }
    const QRect area = rect ? rect->intersected(WholeImage(*src)) : WholeImage(*src);
    if (area.isEmpty())
        return 0;
    return Otsu(*src, area, 0, mean);
}

bool CUIImage::Gray2Value(uint8_t level)
{
    if (!m_image || m_image->isNull())
        return false;
    Ensure32(m_image);
    QImage& img = *m_image;
    const int w = img.width();
    const Rows rows = WritableRows(img);
    ForBands(img.height(), int64_t(w) * img.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            BinarizeRow(rows(y), w, level);
    });
    return true;
}

void CUIImage::ResetBackcolor(QRgb colour)
{
    if (!m_image || m_image->isNull())
        return;
    uint8_t mean = 0;
    const int t = OTSU_threshold(mean);
    const int level = ResetLevel(t, mean);
    Gray2Value(uint8_t(level));
    // Below 128 the paint step would paint the black pixels, that is all the
    // content of a two-level or clean page: it is left out.
    if (t < 128)
        return;
    QImage& img = *m_image;
    const int w = img.width();
    const Rows rows = WritableRows(img);
    ForBands(img.height(), int64_t(w) * img.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint32_t* row = rows(y);
            for (int x = 0; x < w; ++x)
                if (int(Gray32(row[x])) >= t)
                    row[x] = colour;
        }
    });
}

QRect CUIImage::DetectMaxRect()
{
    if (!m_image || m_image->isNull())
        return QRect();
    Ensure32(m_image);
    uint8_t mean = 0;
    const int t = OTSU_threshold(mean);
    Gray2Value(uint8_t(t));
    const QImage& img = *m_image;
    const MaxRect found = BlockSearch(img.width(), img.height(), ImageDpi(img), [&](int x, int y) {
        return (reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x] & 0x00FFFFFFu) == 0;
    });
    return found.found ? found.rect : WholeImage(img);
}

QImage CUIImage::To8bppGrayImage() const
{
    if (!m_image || m_image->isNull())
        return QImage();
    const QImage* src = m_image;
    QImage converted;
    if (!Is32Bit(*src)) {
        converted = src->convertToFormat(QImage::Format_ARGB32);
        src = &converted;
    }
    const int w = src->width(), h = src->height();
    QImage out(w, h, QImage::Format_Indexed8);
    if (out.isNull())
        return out;
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    out.setColorTable(table);
    out.setDotsPerMeterX(src->dotsPerMeterX());
    out.setDotsPerMeterY(src->dotsPerMeterX());
    uchar* const outBase = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    ForBands(h, int64_t(w) * h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            GrayRow(reinterpret_cast<const uint32_t*>(src->constScanLine(y)), outBase + outStride * y, w);
    });
    return out;
}

bool CUIImage::ImageMedianBlurEx(int n, QRect* rect)
{
    if (!m_image || m_image->isNull())
        return false;
    Ensure32(m_image);
    QImage& img = *m_image;
    const int w = img.width(), h = img.height();
    const int dpi = ImageDpi(img);
    const int64_t span = 2 * int64_t(n) * dpi;
    const int l = span <= 253 ? 1 : int(span / 254);
    const int rows = (h + l - 1) / l, cols = (w + l - 1) / l;
    uint8_t mean = 0;
    const int t = Otsu(img, WholeImage(img), 0, mean);
    QRect grid;
    if (rect) {
        const int left = l * (rect->left() / l);
        const int top = l * (rect->top() / l);
        const int right = l * ((rect->right() - 1 + l) / l) - 1;
        const int bottom = l * ((rect->bottom() - 1 + l) / l) - 1;
        *rect = QRect(QPoint(left, top), QPoint(right, bottom));
        grid = *rect;
    }
    const int64_t thr = 8 * int64_t(l) / 10;
    const Rows pixels = WritableRows(img);
    // Each band of block rows counts, decides and whitens its own blocks; the
    // counts are 32-bit so that large blocks at high resolution cannot wrap.
    ForBands(rows, int64_t(w) * h, [&](int r0, int r1) {
        std::vector<uint32_t> counts(static_cast<size_t>(cols), 0u);
        std::vector<uint8_t> gray(static_cast<size_t>(w));
        for (int r = r0; r < r1; ++r) {
            std::fill(counts.begin(), counts.end(), 0u);
            const int y0 = r * l, y1 = std::min(h, y0 + l);
            for (int y = y0; y < y1; ++y) {
                GrayRow(reinterpret_cast<const uint32_t*>(img.constScanLine(y)), gray.data(), w);
                for (int c = 0; c < cols; ++c) {
                    const int x0 = c * l, x1 = std::min(w, x0 + l);
                    uint32_t k = 0;
                    for (int x = x0; x < x1; ++x)
                        k += gray[size_t(x)] < t;
                    counts[size_t(c)] += k;
                }
            }
            for (int c = 0; c < cols; ++c) {
                const int x0 = c * l, x1 = std::min(w, x0 + l);
                const bool inside = rect && x0 >= grid.left() && x0 <= grid.right() && y0 >= grid.top()
                    && y0 <= grid.bottom();
                // sqrt(count) >= thr, decided exactly on integers
                const bool dense = int64_t(counts[size_t(c)]) >= thr * thr;
                if (inside || dense)
                    continue;
                for (int y = y0; y < y1; ++y) {
                    uint32_t* row = pixels(y);
                    std::fill(row + x0, row + x1, kWhite);
                }
            }
        }
    });
    return true;
}

bool CUIImage::DocumentMedianBlurEx(int n, QRect* rect)
{
    if (!m_image || m_image->isNull())
        return false;
    return ImageMedianBlurEx(n, rect);
}

// ---------------------------------------------------------------------------

void Image_Fillborder(QImage* image, int mm, QRgb colour)
{
    if (!image || image->isNull())
        return;
    Ensure32(image);
    const int w = image->width(), h = image->height();
    const int b = BorderPixels(mm, ImageDpi(*image));
    for (int y = 0; y < h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(image->scanLine(y));
        if (y < b || y > h - b) {
            std::fill(row, row + w, colour);
            continue;
        }
        std::fill(row, row + std::min(b, w), colour);
        if (w - b + 1 < w)
            std::fill(row + std::max(0, w - b + 1), row + w, colour);
    }
}

QRect Image_DetectMaxRect(QImage* image, bool resetBackground)
{
    if (!image || image->isNull())
        return QRect();
    QImage holder;
    const MaxRect found = DetectMaxRectFast(Plain32(*image, holder), 0, resetBackground);
    // No content block: the whole page, so that border removal and the noise
    // filter leave it as it is.
    return found.found ? found.rect : WholeImage(*image);
}

namespace {

// What the background reset paints: pixels below `level` (dark page) or at
// and above it (light page) get the colour; a border of b pixels turns white.
// Everything is decided on the unpainted page.
struct ResetPlan
{
    int b = 1;
    int level = 0;
    bool darkPage = false;
};

ResetPlan PlanReset(const QImage& img, int mm)
{
    const int w = img.width(), h = img.height();
    ResetPlan plan;
    plan.b = BorderPixels(mm, ImageDpi(img));
    uint8_t mean = 0;
    int t = Otsu(img, WholeImage(img), 0, mean);
    if (t > 250 || mean <= 14) {
        // The content search runs on the page with its border painted; the
        // second threshold reads the unpainted copy.
        const MaxRect found = DetectMaxRectFast(img, plan.b, false);
        const QRect r = found.found ? found.rect : WholeImage(img);
        uint8_t m2 = 0;
        const int t2 = Otsu(img, r, 0, m2);
        mean = m2;
        const int64_t area = int64_t(r.width()) * r.height();
        if (!(area > int64_t(w) * h * 85 / 100))
            t = t2;
    }
    if (t > 245) {
        plan.level = t;
    } else {
        int d = std::abs(int(mean) - t);
        if (d < 20)
            d *= 2;
        plan.level = std::max(d, 35);
    }
    plan.darkPage = mean <= 35;
    return plan;
}

} // namespace

void Image_ResetBackcolor(QImage* image, QRgb colour, int mm)
{
    if (!image || image->isNull()) {
        std::fprintf(stderr, "call Image_ResetBackcolor() failed! invalid image! \n");
        return;
    }
    MakePlain32(image);
    QImage& img = *image;
    const int w = img.width(), h = img.height();
    const ResetPlan plan = PlanReset(img, mm);
    const int b = plan.b;
    const Rows rows = WritableRows(img);
    ForBands(h, int64_t(w) * h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const bool bandRow = y < b || y > h - b;
            PaintRow(rows(y), w, bandRow ? w : b, bandRow ? w : w - b + 1, uint32_t(plan.level), plan.darkPage,
                     colour);
        }
    });
}

QByteArray ResetGrayLevels(const QImage& image, QRgb colour, int mm)
{
    if (image.isNull())
        return QByteArray();
    QByteArray out(qsizetype(image.width()) * image.height(), Qt::Uninitialized);
    ResetGrayLevels(image, colour, mm, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

void BackgroundReset::Row(const unsigned char* in, unsigned char* out, int y, int width, int height) const
{
    const int b = border;
    const bool bandRow = y < b || y > height - b;
    const int from = bandRow ? width : b, to = bandRow ? width : width - b + 1;
    const int lvl = level;
    const bool below = darkPage;
    const uint8_t paint = colourGray;
    for (int x = 0; x < width; ++x) {
        const uint8_t g = in[x];
        const uint8_t kept = (x < from || x >= to) ? 255 : g;
        out[x] = (g < lvl) == below ? paint : kept;
    }
}

void BackgroundReset::Apply(unsigned char* gray, int width, int height) const
{
    if (!gray || width <= 0 || height <= 0)
        return;
    ForBands(height, int64_t(width) * height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            unsigned char* row = gray + qsizetype(y) * width;
            Row(row, row, y, width, height);
        }
    });
}

bool PlainGrayLevels(const QImage& image, QRgb colour, int mm, unsigned char* dst, BackgroundReset& reset)
{
    if (image.isNull())
        return false;
    QImage holder;
    const QImage& img = Plain32(image, holder);
    const int w = img.width(), h = img.height();
    const ResetPlan plan = PlanReset(img, mm);
    reset.level = plan.level;
    reset.darkPage = plan.darkPage;
    reset.border = plan.b;
    reset.colourGray = uint8_t(Gray32(colour));
    ForBands(h, int64_t(w) * h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            GrayRow(reinterpret_cast<const uint32_t*>(img.constScanLine(y)), dst + qsizetype(y) * w, w);
    });
    return true;
}

bool ResetGrayLevels(const QImage& image, QRgb colour, int mm, unsigned char* dst)
{
    BackgroundReset reset;
    if (!PlainGrayLevels(image, colour, mm, dst, reset))
        return false;
    reset.Apply(dst, image.width(), image.height());
    return true;
}

void Image_MedianBlur(QImage* image, int n)
{
    if (!image || image->isNull())
        return;
    MakePlain32(image);
    const MaxRect found = DetectMaxRectFast(*image, 0, true);
    // Without a content block the filter has nothing to protect and would
    // erase a light page; it leaves the page alone.
    if (!found.found)
        return;
    CUIImage holder(image);
    QRect r = found.rect;
    holder.DocumentMedianBlurEx(n, &r);
}

QByteArray GrayLevels(const QImage& image)
{
    if (image.isNull())
        return QByteArray();
    const QImage* src = &image;
    QImage converted;
    if (!Is32Bit(image)) {
        converted = image.convertToFormat(QImage::Format_ARGB32);
        src = &converted;
    }
    const int w = src->width(), h = src->height();
    QByteArray out(qsizetype(w) * h, Qt::Uninitialized);
    uchar* dst = reinterpret_cast<uchar*>(out.data());
    ForBands(h, int64_t(w) * h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            GrayRow(reinterpret_cast<const uint32_t*>(src->constScanLine(y)), dst + qsizetype(y) * w, w);
    });
    return out;
}

} // namespace ImageHelper

namespace ImageFunctions {

void SheetSpan(const unsigned char* row, int width, int& left, int& right)
{
    // The light frame is at most a sixteenth of the row: wider, it is the
    // sheet's own margin.
    const int frame = width / 16;
    // A background whose gray lies near the background reset's level comes
    // out speckled, light pixels among dark ones, with light patches of a
    // millimetre or two in it: its run goes on across light gaps of up to
    // about 2.5 mm. The sheet's own margin is wider.
    const int gap = std::max(2, width / 80);
    int x = 0;
    while (x < frame && x < width && row[x] >= 128)
        ++x;
    left = 0;
    if (x < width && row[x] < 128) {
        int dark = x;
        for (; x < width && x - dark <= gap; ++x)
            if (row[x] < 128)
                dark = x;
        left = dark + 1;
    }
    x = width;
    while (width - x < frame && x > left && row[x - 1] >= 128)
        --x;
    right = width;
    if (x > left && row[x - 1] < 128) {
        int dark = x - 1;
        for (; x > left && dark - (x - 1) <= gap; --x)
            if (row[x - 1] < 128)
                dark = x - 1;
        right = dark;
    }
    // Dark up to the frame on the other side: the row misses the sheet.
    if (left > 0 && right - left <= frame)
        right = left;
}

namespace {

// rowAt(y) gives the levels of row y.
template <class RowAt>
bool IsTextPage(int width, int height, RowAt rowAt)
{
    if (height <= 0)
        return false;
    // Each sampled row is judged on the sheet alone, and a row that misses
    // the sheet is not sampled.
    int sampled = 0, light = 0;
    int64_t ink = 0, seen = 0;
    for (int y = 0; y < height; y += 10) {
        if (width <= 1) {
            ++sampled;
            continue;
        }
        const unsigned char* row = rowAt(y);
        int left = 0, right = width;
        SheetSpan(row, width, left, right);
        if (left == right)
            continue;
        ++sampled;
        int pairs = 0;
        for (int x = left; x + 1 < right; ++x)
            pairs += (row[x] >= 221) & (row[x + 1] >= 221);
        for (int x = left; x < right; ++x)
            ink += row[x] < 128;
        seen += right - left;
        if (double(pairs) / (right - left) > 0.85)
            ++light;
    }
    if (sampled <= 1)
        return false;
    // Body text, tilted or set in small type, crosses every sampled row
    // thinly, so every row is light; such a page is text when the rows hold
    // ink, and blank only when they do not.
    if (light == sampled)
        return ink * 2000 >= seen;
    const double q = double(light) / (sampled - 1);
    return q >= 0.4 && q <= 1.0;
}

} // namespace

bool IsTextImage(const unsigned char* gray, int width, int height)
{
    if (!gray)
        return false;
    return IsTextPage(width, height, [&](int y) { return gray + size_t(y) * size_t(width); });
}

bool IsTextImage(const unsigned char* gray, int width, int height, const ImageHelper::BackgroundReset& reset)
{
    if (!gray)
        return false;
    std::vector<unsigned char> row(size_t(std::max(width, 0)));
    return IsTextPage(width, height, [&](int y) {
        reset.Row(gray + size_t(y) * size_t(width), row.data(), y, width, height);
        return static_cast<const unsigned char*>(row.data());
    });
}

} // namespace ImageFunctions
