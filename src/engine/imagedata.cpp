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

// Horizontal blur of one row into out; line is a scratch row of floats.
void BlurRow(const unsigned char* in, int cols, const std::vector<float>& k, const std::vector<float>& colWeight,
             float* line, float* out)
{
    for (int c = 0; c < cols; ++c)
        line[c] = float(in[c]);
    const int i0 = std::min(cols, kCenter), i1 = std::max(i0, cols - kCenter);
    if (i1 > i0)
        BlurInterior(line, out, i0, i1, k.data(), colWeight[size_t(i0)]);
    // Columns near the ends add only the taps inside the row, in tap order.
    auto edge = [&](int c) {
        float acc = 0.0f;
        for (int t = 0; t < kTaps; ++t) {
            const int x = c + t - kCenter;
            if (x >= 0 && x < cols)
                acc += line[x] * k[size_t(t)];
        }
        out[c] = acc / colWeight[size_t(c)];
    };
    for (int c = 0; c < i0; ++c)
        edge(c);
    for (int c = i1; c < cols; ++c)
        edge(c);
}

// Gaussian blur into 16-bit values (x 90) for rows [y0, y1). Horizontally
// blurred rows live in a ring of kRing rows; output rows are made in chunks of
// kChunk, column tile by column tile, so that a tile's 51 rows stay in cache.
bool SmoothBand(const unsigned char* image, int rows, int cols, const std::vector<float>& k,
                const std::vector<float>& colWeight, const std::vector<float>& rowWeight, int y0, int y1,
                short* smoothed)
{
    constexpr int kChunk = 32, kRing = 96, kTile = 1024;
    static_assert(kChunk + 2 * kCenter <= kRing, "a chunk and its halo fit in the ring");
    std::unique_ptr<float[]> ring(new (std::nothrow) float[size_t(kRing) * size_t(cols)]);
    std::unique_ptr<float[]> line(new (std::nothrow) float[size_t(cols)]);
    if (!ring || !line)
        return false;
    auto slot = [&](int r) { return ring.get() + size_t(r % kRing) * size_t(cols); };
    int next = std::max(0, y0 - kCenter);
    const float* src[kTaps];
    for (int a = y0; a < y1; a += kChunk) {
        const int b = std::min(y1, a + kChunk);
        for (const int need = std::min(rows, b + kCenter); next < need; ++next)
            BlurRow(image + size_t(next) * size_t(cols), cols, k, colWeight, line.get(), slot(next));
        for (int cx = 0; cx < cols; cx += kTile) {
            const int cw = std::min(kTile, cols - cx);
            for (int r = a; r < b; ++r) {
                const int t0 = std::max(0, kCenter - r), t1 = std::min(kTaps, rows - r + kCenter);
                for (int t = t0; t < t1; ++t)
                    src[t] = slot(r + t - kCenter) + cx;
                BlurDown(src, t0, t1, cw, k.data(), rowWeight[size_t(r)],
                         smoothed + size_t(r) * size_t(cols) + size_t(cx));
            }
        }
    }
    return true;
}

// Derivatives of row r of the smoothed image.
void GradientRow(const short* s, int rows, int cols, int r, short* gx, short* gy)
{
    const short* row = s + size_t(r) * size_t(cols);
    if (cols >= 2) {
        gx[0] = short(row[1] - row[0]);
        for (int c = 1; c < cols - 1; ++c)
            gx[c] = short(row[c + 1] - row[c - 1]);
        gx[cols - 1] = short(row[cols - 1] - row[cols - 2]);
    } else {
        std::fill(gx, gx + cols, short(0));
    }
    if (rows >= 2) {
        const short* above = s + size_t(r > 0 ? r - 1 : 0) * size_t(cols);
        const short* below = s + size_t(r < rows - 1 ? r + 1 : rows - 1) * size_t(cols);
        for (int c = 0; c < cols; ++c)
            gy[c] = short(below[c] - above[c]);
    } else {
        std::fill(gy, gy + cols, short(0));
    }
}

// Runs fn(r, gx, gy) for every row r with the derivatives of that row of the
// smoothed image, in bands on several threads. False (with the message) when
// a row buffer cannot be had.
template <class F>
bool ForEachGradientRow(const short* smoothed, int rows, int cols, F fn)
{
    std::atomic<bool> ok{true};
    ImageHelper::ForEachBand(rows, int64_t(rows) * cols, [&](int y0, int y1) {
        std::unique_ptr<short[]> gx(new (std::nothrow) short[size_t(cols)]);
        std::unique_ptr<short[]> gy(new (std::nothrow) short[size_t(cols)]);
        if (!gx || !gy) {
            ok = false;
            return;
        }
        for (int r = y0; r < y1; ++r) {
            GradientRow(smoothed, rows, cols, r, gx.get(), gy.get());
            fn(r, gx.get(), gy.get());
        }
    });
    if (!ok)
        std::fputs("Error allocating the delta_x image.\n", stderr);
    return ok;
}

void MagnitudeRow(const short* gx, const short* gy, int cols, short* m)
{
    for (int c = 0; c < cols; ++c) {
        const int sq = int(gx[c]) * gx[c] + int(gy[c]) * gy[c];
        m[c] = short(std::sqrt(float(sq)) + 0.5f);
    }
}

// Suppression of row r: 128 or 255 for columns 1..cols-3 of rows 1..rows-3,
// 0 elsewhere.
void NonMaxRow(const short* mag, const short* gxr, const short* gyr, int rows, int cols, int r, unsigned char* out)
{
    if (r < 1 || r > rows - 3) {
        std::fill(out, out + cols, 0);
        return;
    }
    out[0] = 0;
    for (int c = std::max(1, cols - 2); c < cols; ++c)
        out[c] = 0;
    const short* m = mag + size_t(r) * size_t(cols);
    for (int c = 1; c <= cols - 3; ++c) {
        const int m00 = m[c];
        if (m00 == 0) {
            out[c] = kNoEdge;
            continue;
        }
        const int gx = gxr[c], gy = gyr[c];
        const int ax = std::abs(gx), ay = std::abs(gy);
        const int sx = gx < 0 ? -1 : 1, sy = gy < 0 ? -1 : 1;
        // One pixel along the gradient: between the straight neighbour on
        // the major axis and the diagonal one, weighted minor / major.
        // Compared as integers scaled by the major component (exact).
        int major, minor;
        ptrdiff_t straight, diagonal;
        if (ax >= ay) {
            major = ax;
            minor = ay;
            straight = sx;
            diagonal = sx + ptrdiff_t(sy) * cols;
        } else {
            major = ay;
            minor = ax;
            straight = ptrdiff_t(sy) * cols;
            diagonal = ptrdiff_t(sy) * cols + sx;
        }
        const int64_t self = int64_t(m00) * major;
        const int64_t ahead = int64_t(m[c + straight]) * (major - minor) + int64_t(m[c + diagonal]) * minor;
        const int64_t behind = int64_t(m[c - straight]) * (major - minor) + int64_t(m[c - diagonal]) * minor;
        out[c] = (behind <= self && ahead < self) ? kPossibleEdge : kNoEdge;
    }
}

} // namespace

void non_max_supp(const short* mag, const short* gradx, const short* grady, int rows, int cols, unsigned char* result)
{
    ImageHelper::ForEachBand(rows, int64_t(rows) * cols, [&](int y0, int y1) {
        for (int r = y0; r < y1; ++r) {
            const size_t off = size_t(r) * size_t(cols);
            NonMaxRow(mag, gradx + off, grady + off, rows, cols, r, result + off);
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
    std::vector<uint64_t> hist(32768, 0);
    std::mutex histLock;
    ImageHelper::ForEachBand(rows, int64_t(n), [&](int y0, int y1) {
        std::vector<uint32_t> part(32768, 0);
        for (int r = y0; r < y1; ++r) {
            const unsigned char* in = nms + size_t(r) * size_t(cols);
            unsigned char* out = edge + size_t(r) * size_t(cols);
            const short* m = mag + size_t(r) * size_t(cols);
            const bool frameRow = r == 0 || r == rows - 1;
            for (int c = 0; c < cols; ++c) {
                const bool possible = !frameRow && c != 0 && c != cols - 1 && in[c] == kPossibleEdge;
                out[c] = possible ? kPossibleEdge : kNoEdge;
                if (possible && m[c] > 0)
                    ++part[size_t(m[c])];
            }
        }
        const std::lock_guard<std::mutex> guard(histLock);
        for (size_t k = 0; k < hist.size(); ++k)
            hist[k] += part[k];
    });
    uint64_t total = 0;
    int maxMag = 0;
    for (int r = 1; r < 32768; ++r) {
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
    std::vector<std::pair<int, std::vector<size_t>>> starts;
    ImageHelper::ForEachBand(rows, int64_t(n), [&](int y0, int y1) {
        std::vector<size_t> mine;
        for (size_t pos = size_t(y0) * size_t(cols), end = size_t(y1) * size_t(cols); pos < end; ++pos)
            if (edge[pos] == kPossibleEdge && mag[pos] >= high)
                mine.push_back(pos);
        const std::lock_guard<std::mutex> guard(histLock);
        starts.emplace_back(y0, std::move(mine));
    });
    std::sort(starts.begin(), starts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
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

    ImageData::PageArray<short> smoothed = Allocate<short>(n, "Error allocating the smoothed image.\n");
    if (!smoothed)
        return false;
    std::atomic<bool> bandsOk{true};
    ImageHelper::ForEachBand(rows, int64_t(n) * 8, [&](int y0, int y1) {
        if (!SmoothBand(m_data, rows, cols, kernel, colWeight, rowWeight, y0, y1, smoothed.get()))
            bandsOk = false;
    });
    if (!bandsOk) {
        std::fputs("Error allocating the buffer image.\n", stderr);
        return false;
    }

    // Derivatives are recomputed per row where they are needed instead of
    // being stored: two subtractions cost less than two page-sized buffers.
    ImageData::PageArray<short> mag = Allocate<short>(n, "Error allocating the magnitude image.\n");
    if (!mag)
        return false;
    if (!ForEachGradientRow(smoothed.get(), rows, cols, [&](int r, const short* gx, const short* gy) {
            MagnitudeRow(gx, gy, cols, mag.get() + size_t(r) * size_t(cols));
        }))
        return false;
    // The suppressed map becomes the edge map in place.
    ImageData::PageArray<unsigned char> edges = Allocate<unsigned char>(n, "Error allocating the nms image.\n");
    if (!edges)
        return false;
    if (!ForEachGradientRow(smoothed.get(), rows, cols, [&](int r, const short* gx, const short* gy) {
            NonMaxRow(mag.get(), gx, gy, rows, cols, r, edges.get() + size_t(r) * size_t(cols));
        }))
        return false;
    smoothed.reset();
    apply_hysteresis(mag.get(), edges.get(), rows, cols, 0.1f, 0.87f, edges.get());

    m_owned = std::move(edges);
    m_data = m_owned.get();
    m_edges = m_data;
    return true;
}
