#include "imagedata.h"

#include "imagehelper.h"
#include "pixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The blur and gradient loops are the hot path of the edge map; GCC's -O2
// cost model leaves loops of unknown length scalar, and errno keeps the
// square root (of a sum of squares, never negative) out of vector code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "no-math-errno")
#endif

// The two blur kernels also get an AVX2 build, chosen at run time; lanes do
// the same float operations in the same order, so the sums are the same.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEXA_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VEXA_SIMD_CLONES
#endif

namespace {

constexpr int kTaps = 51;
constexpr int kCenter = 25;
constexpr unsigned char kPossibleEdge = 128;
constexpr unsigned char kNoEdge = 255;

// Page-sized working arrays come from the page memory the pipeline's images
// reuse, not from fresh memory of their own.
template <class T>
ImageData::PageArray<T> Allocate(size_t n, const char* message)
{
    ImageData::PageArray<T> p(n > SIZE_MAX / sizeof(T) ? nullptr
                                                        : static_cast<T*>(vexa::pixels::allocateBytes(n * sizeof(T))));
    if (!p)
        std::fputs(message, stderr);
    return p;
}

// sigma = 10: g(x) = e^(-x^2 / 200) / (10 sqrt(2 pi)), stored as float and
// normalised by the float sum of the taps.
std::vector<float> GaussianKernel()
{
    std::vector<float> k(kTaps);
    float sum = 0.0f;
    for (int i = 0; i < kTaps; ++i) {
        const double x = i - kCenter;
        k[size_t(i)] = float(std::pow(2.71828, -0.5 * x * x / 100.0) / 25.066282731988807);
        sum += k[size_t(i)];
    }
    for (float& v : k)
        v /= sum;
    return k;
}

// Sum of the taps that fall inside [0, n) around position p, added in tap order.
float TapWeight(const std::vector<float>& k, int p, int n)
{
    float sum = 0.0f;
    for (int i = -kCenter; i <= kCenter; ++i)
        if (p + i >= 0 && p + i < n)
            sum += k[size_t(i + kCenter)];
    return sum;
}

// Eight lanes of floats (two SSE registers in the plain build, one in the AVX2
// build). Each lane adds its taps in tap order, like the scalar sum.
typedef float F8 __attribute__((vector_size(32)));

// out[c] = (sum over taps t of in[c + t - 25] * k[t]) / weight for c in
// [c0, c1), where all 51 taps lie inside the row.
VEXA_SIMD_CLONES void BlurInterior(const float* __restrict in, float* __restrict out, int c0, int c1,
                                   const float* __restrict k, float weight)
{
    int c = c0;
    // Four independent sums at a time, so that the adds do not wait on each
    // other; each lane still adds its own taps in order.
    for (; c + 32 <= c1; c += 32) {
        F8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        const float* p = in + c - kCenter;
        for (int t = 0; t < kTaps; ++t) {
            F8 v0, v1, v2, v3;
            std::memcpy(&v0, p + t, sizeof v0);
            std::memcpy(&v1, p + t + 8, sizeof v1);
            std::memcpy(&v2, p + t + 16, sizeof v2);
            std::memcpy(&v3, p + t + 24, sizeof v3);
            const float g = k[t];
            a0 += v0 * g;
            a1 += v1 * g;
            a2 += v2 * g;
            a3 += v3 * g;
        }
        a0 /= weight;
        a1 /= weight;
        a2 /= weight;
        a3 /= weight;
        std::memcpy(out + c, &a0, sizeof a0);
        std::memcpy(out + c + 8, &a1, sizeof a1);
        std::memcpy(out + c + 16, &a2, sizeof a2);
        std::memcpy(out + c + 24, &a3, sizeof a3);
    }
    for (; c + 8 <= c1; c += 8) {
        F8 acc = {};
        const float* p = in + c - kCenter;
        for (int t = 0; t < kTaps; ++t) {
            F8 v;
            std::memcpy(&v, p + t, sizeof v);
            acc += v * k[t];
        }
        acc /= weight;
        std::memcpy(out + c, &acc, sizeof acc);
    }
    for (; c < c1; ++c) {
        float acc = 0.0f;
        for (int t = 0; t < kTaps; ++t)
            acc += in[c + t - kCenter] * k[t];
        out[c] = acc / weight;
    }
}

// One output row of the vertical pass over n columns: taps [t0, t1) are the
// rows inside the image, src[t] points at row r + t - 25.
VEXA_SIMD_CLONES void BlurDown(const float* const* __restrict src, int t0, int t1, int n, const float* __restrict k,
                               double weight, short* __restrict out)
{
    int c = 0;
    for (; c + 32 <= n; c += 32) {
        F8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (int t = t0; t < t1; ++t) {
            const float* p = src[t] + c;
            F8 v0, v1, v2, v3;
            std::memcpy(&v0, p, sizeof v0);
            std::memcpy(&v1, p + 8, sizeof v1);
            std::memcpy(&v2, p + 16, sizeof v2);
            std::memcpy(&v3, p + 24, sizeof v3);
            const float g = k[t];
            a0 += v0 * g;
            a1 += v1 * g;
            a2 += v2 * g;
            a3 += v3 * g;
        }
        float sums[32];
        std::memcpy(sums, &a0, sizeof a0);
        std::memcpy(sums + 8, &a1, sizeof a1);
        std::memcpy(sums + 16, &a2, sizeof a2);
        std::memcpy(sums + 24, &a3, sizeof a3);
        for (int i = 0; i < 32; ++i)
            out[c + i] = short(double(sums[i]) * 90.0 / weight + 0.5);
    }
    for (; c + 8 <= n; c += 8) {
        F8 acc = {};
        for (int t = t0; t < t1; ++t) {
            F8 v;
            std::memcpy(&v, src[t] + c, sizeof v);
            acc += v * k[t];
        }
        for (int i = 0; i < 8; ++i)
            out[c + i] = short(double(acc[i]) * 90.0 / weight + 0.5);
    }
    for (; c < n; ++c) {
        float acc = 0.0f;
        for (int t = t0; t < t1; ++t)
            acc += src[t][c] * k[t];
        out[c] = short(double(acc) * 90.0 / weight + 0.5);
    }
}

// Horizontal blur of one row into out; line is a scratch row of floats with
// kCenter zeros before and after the row's place. The columns near the ends
// add only the taps inside the row: the others add +0 to a sum that is never
// negative, which changes nothing.
void BlurRow(const unsigned char* in, int cols, const std::vector<float>& k, const std::vector<float>& colWeight,
             float* line, float* out)
{
    float* row = line + kCenter;
    for (int c = 0; c < cols; ++c)
        row[c] = float(in[c]);
    const int i0 = std::min(cols, kCenter), i1 = std::max(i0, cols - kCenter);
    if (i1 > i0)
        BlurInterior(row, out, i0, i1, k.data(), colWeight[size_t(i0)]);
    float sums[kCenter];
    BlurInterior(row, sums, 0, i0, k.data(), 1.0f);
    for (int c = 0; c < i0; ++c)
        out[c] = sums[c] / colWeight[size_t(c)];
    BlurInterior(row + i1, sums, 0, cols - i1, k.data(), 1.0f);
    for (int c = i1; c < cols; ++c)
        out[c] = sums[c - i1] / colWeight[size_t(c)];
}

// Gaussian blur into 16-bit values (x 90), a few rows at a time for one
// band of the image. Horizontally blurred rows live in a ring of kRing rows;
// output rows are made column tile by column tile, so that a tile's 51 rows
// stay in cache.
class Smoother
{
public:
    static constexpr int kChunk = 32;

    Smoother(const unsigned char* image, int rows, int cols, const std::vector<float>& k,
             const std::vector<float>& colWeight, const std::vector<float>& rowWeight)
        : m_image(image), m_rows(rows), m_cols(cols), m_k(k), m_colWeight(colWeight), m_rowWeight(rowWeight),
          m_ring(new (std::nothrow) float[size_t(kRing) * size_t(cols)]),
          m_line(new (std::nothrow) float[size_t(cols) + 2 * kCenter]())
    {
    }

    bool ok() const { return m_ring && m_line; }

    // Rows [a, b) (at most kChunk of them, a at or after the rows asked
    // before) into out(r).
    template <class Out>
    void rows(int a, int b, Out out)
    {
        static_assert(kChunk + 2 * kCenter <= kRing, "a chunk and its halo fit in the ring");
        if (m_next < 0)
            m_next = std::max(0, a - kCenter);
        for (const int need = std::min(m_rows, b + kCenter); m_next < need; ++m_next)
            BlurRow(m_image + size_t(m_next) * size_t(m_cols), m_cols, m_k, m_colWeight, m_line.get(), slot(m_next));
        const float* src[kTaps];
        for (int cx = 0; cx < m_cols; cx += kTile) {
            const int cw = std::min(kTile, m_cols - cx);
            for (int r = a; r < b; ++r) {
                const int t0 = std::max(0, kCenter - r), t1 = std::min(kTaps, m_rows - r + kCenter);
                for (int t = t0; t < t1; ++t)
                    src[t] = slot(r + t - kCenter) + cx;
                BlurDown(src, t0, t1, cw, m_k.data(), m_rowWeight[size_t(r)], out(r) + cx);
            }
        }
    }

private:
    static constexpr int kRing = 96, kTile = 1024;
    float* slot(int r) { return m_ring.get() + size_t(r % kRing) * size_t(m_cols); }

    const unsigned char* m_image;
    int m_rows, m_cols;
    const std::vector<float>& m_k;
    const std::vector<float>& m_colWeight;
    const std::vector<float>& m_rowWeight;
    std::unique_ptr<float[]> m_ring, m_line;
    int m_next = -1;
};

// Derivatives of a row of the smoothed image from the rows above and below
// it (at the top and bottom of the image, the row itself stands in for the
// missing one); vertical false: the image has a single row.
void GradientRow(const short* above, const short* row, const short* below, int cols, bool vertical, short* gx,
                 short* gy)
{
    if (cols >= 2) {
        gx[0] = short(row[1] - row[0]);
        for (int c = 1; c < cols - 1; ++c)
            gx[c] = short(row[c + 1] - row[c - 1]);
        gx[cols - 1] = short(row[cols - 1] - row[cols - 2]);
    } else {
        std::fill(gx, gx + cols, short(0));
    }
    if (vertical) {
        for (int c = 0; c < cols; ++c)
            gy[c] = short(below[c] - above[c]);
    } else {
        std::fill(gy, gy + cols, short(0));
    }
}

void MagnitudeRow(const short* __restrict gx, const short* __restrict gy, int cols, short* __restrict m)
{
    int c = 0;
#if defined(__SSE2__)
    // Four at a time: the compiler keeps the root scalar (and checks it for
    // errno), the instruction is the same correctly rounded root. Squares of
    // blurred levels' differences stay far below 2^31 and their roots below
    // 32767, so the 16-bit products, sums and packing are exact.
    const __m128 half = _mm_set1_ps(0.5f);
    for (; c + 4 <= cols; c += 4) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(gx + c));
        const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(gy + c));
        const __m128i xy = _mm_unpacklo_epi16(x, y);
        const __m128i sq = _mm_madd_epi16(xy, xy);
        const __m128 root = _mm_add_ps(_mm_sqrt_ps(_mm_cvtepi32_ps(sq)), half);
        const __m128i r = _mm_cvttps_epi32(root);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(m + c), _mm_packs_epi32(r, r));
    }
#endif
    for (; c < cols; ++c) {
        const int sq = int(gx[c]) * gx[c] + int(gy[c]) * gy[c];
        m[c] = short(std::sqrt(float(sq)) + 0.5f);
    }
}

// Suppression of row r: 128 or 255 for columns 1..cols-3 of rows 1..rows-3,
// 0 elsewhere. up, m and down are the magnitudes of rows r - 1, r and r + 1
// (only read for the rows examined).
void NonMaxRow(const short* up, const short* m, const short* down, const short* gxr, const short* gyr, int rows,
               int cols, int r, unsigned char* out)
{
    if (r < 1 || r > rows - 3) {
        std::fill(out, out + cols, 0);
        return;
    }
    out[0] = 0;
    for (int c = std::max(1, cols - 2); c < cols; ++c)
        out[c] = 0;
    for (int c = 1; c <= cols - 3; ++c) {
        const int m00 = m[c];
        if (m00 == 0) {
            out[c] = kNoEdge;
            continue;
        }
        const int gx = gxr[c], gy = gyr[c];
        const int ax = std::abs(gx), ay = std::abs(gy);
        const int sx = gx < 0 ? -1 : 1;
        const short* forward = gy < 0 ? up : down;
        const short* backward = gy < 0 ? down : up;
        // One pixel along the gradient: between the straight neighbour on
        // the major axis and the diagonal one, weighted minor / major.
        // Compared as integers scaled by the major component (exact).
        int major, minor, aheadStraight, behindStraight;
        if (ax >= ay) {
            major = ax;
            minor = ay;
            aheadStraight = m[c + sx];
            behindStraight = m[c - sx];
        } else {
            major = ay;
            minor = ax;
            aheadStraight = forward[c];
            behindStraight = backward[c];
        }
        const int64_t self = int64_t(m00) * major;
        const int64_t ahead = int64_t(aheadStraight) * (major - minor) + int64_t(forward[c + sx]) * minor;
        const int64_t behind = int64_t(behindStraight) * (major - minor) + int64_t(backward[c - sx]) * minor;
        out[c] = (behind <= self && ahead < self) ? kPossibleEdge : kNoEdge;
    }
}

constexpr size_t kMagnitudes = 32768;

// First step of the hysteresis on row r of the map, in place: 128 where the
// suppressed map is a possible edge (never on the map's outer frame), else
// 255; the possible edges' magnitudes are counted in hist.
void MarkRow(const short* m, int rows, int cols, int r, unsigned char* map, uint32_t* hist)
{
    if (r == 0 || r == rows - 1 || cols <= 2) {
        std::fill(map, map + cols, kNoEdge);
        return;
    }
    map[0] = kNoEdge;
    map[cols - 1] = kNoEdge;
    for (int c = 1; c < cols - 1; ++c)
        map[c] = map[c] == kPossibleEdge ? kPossibleEdge : kNoEdge;
    for (int c = 1; c < cols - 1; ++c)
        if (map[c] == kPossibleEdge && m[c] > 0)
            ++hist[size_t(m[c])];
}

// The rest of the hysteresis on the marked map, from the magnitudes'
// histogram: the thresholds, the traces from the strong possible edges, and
// 255 for every pixel that is not an edge.
void TraceEdges(const short* mag, int rows, int cols, const std::vector<uint64_t>& hist, float tlow, float thigh,
                unsigned char* edge)
{
    const size_t n = size_t(rows) * size_t(cols);
    uint64_t total = 0;
    int maxMag = 0;
    for (int r = 1; r < int(kMagnitudes); ++r) {
        if (hist[size_t(r)] != 0)
            maxMag = r;
        total += hist[size_t(r)];
    }
    // Only the products are single precision; the rounding adds in double,
    // which matters once the product passes 2^23.
    const int highCount = int(double(float(total) * thigh) + 0.5);
    int r = 1;
    uint64_t count = hist[1];
    while (r < maxMag - 1 && count < uint64_t(std::max(highCount, 0))) {
        ++r;
        count += hist[size_t(r)];
    }
    const int high = r;
    const short low = short(double(float(high) * tlow) + 0.5);
    // Traces depend on the order of their starts, so they run on one thread,
    // row by row. The starts are gathered first in parallel: a pixel can only
    // lose its 128 to an earlier trace, so a start is a pixel that was a strong
    // 128 before any trace and still is 128 when its turn comes.
    std::mutex lock;
    std::vector<std::pair<int, std::vector<size_t>>> starts;
    ImageHelper::ForEachBand(rows, int64_t(n), [&](int y0, int y1) {
        std::vector<size_t> mine;
        for (size_t pos = size_t(y0) * size_t(cols), end = size_t(y1) * size_t(cols); pos < end; ++pos)
            if (edge[pos] == kPossibleEdge && mag[pos] >= high)
                mine.push_back(pos);
        const std::lock_guard<std::mutex> guard(lock);
        starts.emplace_back(y0, std::move(mine));
    });
    std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& band : starts) {
        for (size_t pos : band.second) {
            if (edge[pos] != kPossibleEdge)
                continue;
            edge[pos] = 0;
            follow_edges(edge + pos, mag + pos, low, cols);
        }
    }
    ImageHelper::ForEachBand(rows, int64_t(n), [&](int y0, int y1) {
        unsigned char* p = edge + size_t(y0) * size_t(cols);
        unsigned char* e = edge + size_t(y1) * size_t(cols);
        for (; p < e; ++p)
            if (*p != 0)
                *p = kNoEdge;
    });
}

// Working rows of one band of the edge map [y0, y1): the smoothed rows from
// two above the band to two below it (in a ring), the derivatives of the
// last two rows, and the magnitudes of the rows just above and below the
// band (the band's own go into the page's array).
class EdgeBand
{
public:
    EdgeBand(const unsigned char* image, int rows, int cols, const std::vector<float>& k,
             const std::vector<float>& colWeight, const std::vector<float>& rowWeight, short* mag,
             unsigned char* edges, int y0, int y1)
        : m_smoother(image, rows, cols, k, colWeight, rowWeight), m_rows(rows), m_cols(cols), m_mag(mag),
          m_edges(edges), m_y0(y0), m_y1(y1), m_smooth(new (std::nothrow) short[size_t(kSmoothRing) * size_t(cols)]),
          m_gx(new (std::nothrow) short[2 * size_t(cols)]), m_gy(new (std::nothrow) short[2 * size_t(cols)]),
          m_halo(new (std::nothrow) short[2 * size_t(cols)]), m_hist(new (std::nothrow) uint32_t[kMagnitudes]())
    {
    }

    // False (with the message) when a working row cannot be had.
    bool run()
    {
        if (!m_smoother.ok()) {
            std::fputs("Error allocating the buffer image.\n", stderr);
            return false;
        }
        if (!m_smooth) {
            std::fputs("Error allocating the smoothed image.\n", stderr);
            return false;
        }
        if (!m_gx || !m_gy) {
            std::fputs("Error allocating the delta_x image.\n", stderr);
            return false;
        }
        if (!m_halo || !m_hist) {
            std::fputs("Error allocating the magnitude image.\n", stderr);
            return false;
        }
        const int s0 = std::max(0, m_y0 - 2), s1 = std::min(m_rows, m_y1 + 2);
        const int q1 = std::min(m_rows, m_y1 + 1);
        int nextMag = std::max(0, m_y0 - 1), nextEdge = m_y0;
        for (int a = s0; a < s1; a += Smoother::kChunk) {
            const int b = std::min(s1, a + Smoother::kChunk);
            m_smoother.rows(a, b, [&](int r) { return smoothRow(r); });
            // A row's derivatives need the smoothed rows next to it, its
            // suppression the magnitudes next to it: it follows right after
            // the magnitudes of the row below, so derivatives are kept for
            // two rows only.
            for (; nextMag < q1 && std::min(nextMag + 1, m_rows - 1) < b; ++nextMag) {
                const int q = nextMag;
                GradientRow(smoothRow(std::max(q - 1, 0)), smoothRow(q), smoothRow(std::min(q + 1, m_rows - 1)), m_cols,
                            m_rows >= 2, gx(q), gy(q));
                MagnitudeRow(gx(q), gy(q), m_cols, magRow(q));
                for (; nextEdge < m_y1 && std::min(nextEdge + 1, m_rows - 1) <= q; ++nextEdge) {
                    const int r = nextEdge;
                    const bool examined = r >= 1 && r <= m_rows - 3;
                    unsigned char* out = m_edges + size_t(r) * size_t(m_cols);
                    NonMaxRow(examined ? magRow(r - 1) : nullptr, magRow(r), examined ? magRow(r + 1) : nullptr,
                              gx(r), gy(r), m_rows, m_cols, r, out);
                    MarkRow(magRow(r), m_rows, m_cols, r, out, m_hist.get());
                }
            }
        }
        return true;
    }

    const uint32_t* hist() const { return m_hist.get(); }

private:
    static constexpr int kSmoothRing = Smoother::kChunk + 8;

    short* smoothRow(int r) { return m_smooth.get() + size_t(r % kSmoothRing) * size_t(m_cols); }
    short* gx(int r) { return m_gx.get() + size_t(r % 2) * size_t(m_cols); }
    short* gy(int r) { return m_gy.get() + size_t(r % 2) * size_t(m_cols); }
    short* magRow(int r)
    {
        if (r < m_y0)
            return m_halo.get();
        if (r >= m_y1)
            return m_halo.get() + m_cols;
        return m_mag + size_t(r) * size_t(m_cols);
    }

    Smoother m_smoother;
    int m_rows, m_cols;
    short* m_mag;
    unsigned char* m_edges;
    int m_y0, m_y1;
    std::unique_ptr<short[]> m_smooth, m_gx, m_gy, m_halo;
    std::unique_ptr<uint32_t[]> m_hist;
};

} // namespace

void non_max_supp(const short* mag, const short* gradx, const short* grady, int rows, int cols, unsigned char* result)
{
    ImageHelper::ForEachBand(rows, int64_t(rows) * cols, [&](int y0, int y1) {
        for (int r = y0; r < y1; ++r) {
            const size_t off = size_t(r) * size_t(cols);
            const bool examined = r >= 1 && r <= rows - 3;
            NonMaxRow(examined ? mag + off - cols : nullptr, mag + off, examined ? mag + off + cols : nullptr,
                      gradx + off, grady + off, rows, cols, r, result + off);
        }
    });
}

void follow_edges(unsigned char* pixel, const short* magnitude, short low, int cols)
{
    const ptrdiff_t c = cols;
    const ptrdiff_t order[8] = {1, -c + 1, -c, -c - 1, -1, c - 1, c, c + 1};
    // The map's outer frame is never a possible edge, so every neighbour
    // visited lies inside the buffers.
    while (true) {
        bool moved = false;
        for (ptrdiff_t d : order) {
            if (pixel[d] == kPossibleEdge && magnitude[d] > low) {
                pixel += d;
                magnitude += d;
                *pixel = 0;
                moved = true;
                break;
            }
        }
        if (!moved)
            return;
    }
}

void apply_hysteresis(const short* mag, const unsigned char* nms, int rows, int cols, float tlow, float thigh,
                      unsigned char* edge)
{
    if (rows <= 0 || cols <= 0)
        return;
    const size_t n = size_t(rows) * size_t(cols);
    std::vector<uint64_t> hist(kMagnitudes, 0);
    std::mutex histLock;
    ImageHelper::ForEachBand(rows, int64_t(n), [&](int y0, int y1) {
        std::vector<uint32_t> part(kMagnitudes, 0);
        for (int r = y0; r < y1; ++r) {
            const size_t off = size_t(r) * size_t(cols);
            if (edge != nms)
                std::copy(nms + off, nms + off + cols, edge + off);
            MarkRow(mag + off, rows, cols, r, edge + off, part.data());
        }
        const std::lock_guard<std::mutex> guard(histLock);
        for (size_t k = 0; k < hist.size(); ++k)
            hist[k] += part[k];
    });
    TraceEdges(mag, rows, cols, hist, tlow, thigh, edge);
}

ImageData::~ImageData()
{
    Cleanup();
}

bool ImageData::Load(const unsigned char* data, unsigned width, unsigned height, int bytesPerPixel)
{
    if (!data)
        return false;
    Cleanup();
    m_data = data;
    m_width = width;
    m_height = height;
    m_bytesPerPixel = bytesPerPixel;
    return true;
}

void ImageData::PageFree::operator()(void* p) const
{
    vexa::pixels::releaseBytes(p);
}

void ImageData::Cleanup()
{
    m_owned.reset();
    m_data = nullptr;
    m_edges = nullptr;
}

bool ImageData::BlurToEdges(int mode)
{
    if (m_edges)
        return true;
    if (!m_data || mode != 0 || m_bytesPerPixel != 1 || m_width == 0 || m_height == 0)
        return false;
    if (m_width > unsigned(INT32_MAX / 2) || m_height > unsigned(INT32_MAX / 2))
        return false;
    const int rows = int(m_height), cols = int(m_width);
    const size_t n = size_t(rows) * size_t(cols);

    const std::vector<float> kernel = GaussianKernel();
    std::vector<float> colWeight(static_cast<size_t>(cols)), rowWeight(static_cast<size_t>(rows));
    for (int c = 0; c < cols; ++c)
        colWeight[size_t(c)] = TapWeight(kernel, c, cols);
    for (int r = 0; r < rows; ++r)
        rowWeight[size_t(r)] = TapWeight(kernel, r, rows);

    // Band by band: the blur, the derivatives (made where they are needed
    // instead of being stored) and the suppression run a few rows apart, so
    // only the magnitudes and the map take page-sized memory.
    ImageData::PageArray<short> mag = Allocate<short>(n, "Error allocating the magnitude image.\n");
    if (!mag)
        return false;
    ImageData::PageArray<unsigned char> edges = Allocate<unsigned char>(n, "Error allocating the nms image.\n");
    if (!edges)
        return false;
    std::vector<uint64_t> hist(kMagnitudes, 0);
    std::mutex histLock;
    std::atomic<bool> bandsOk{true};
    ImageHelper::ForEachBand(rows, int64_t(n) * 8, [&](int y0, int y1) {
        EdgeBand band(m_data, rows, cols, kernel, colWeight, rowWeight, mag.get(), edges.get(), y0, y1);
        if (!band.run()) {
            bandsOk = false;
            return;
        }
        const std::lock_guard<std::mutex> guard(histLock);
        for (size_t k = 0; k < kMagnitudes; ++k)
            hist[k] += band.hist()[k];
    });
    if (!bandsOk)
        return false;
    TraceEdges(mag.get(), rows, cols, hist, 0.1f, 0.87f, edges.get());

    m_owned = std::move(edges);
    m_data = m_owned.get();
    m_edges = m_data;
    return true;
}
