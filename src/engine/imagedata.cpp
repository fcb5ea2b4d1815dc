#include "imagedata.h"

#include "imagehelper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int kTaps = 51;
constexpr int kCenter = 25;
constexpr unsigned char kPossibleEdge = 128;
constexpr unsigned char kNoEdge = 255;

template <class T>
std::unique_ptr<T[]> Allocate(size_t n, const char* message)
{
    std::unique_ptr<T[]> p(new (std::nothrow) T[n]);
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

// Horizontal blur of one row: every output adds its taps in tap order, so the
// tap-major loop (which vectorises over columns) gives the same sums.
void BlurRow(const unsigned char* in, int cols, const std::vector<float>& k, const std::vector<float>& colWeight,
             float* acc, float* out)
{
    std::fill(acc, acc + cols, 0.0f);
    for (int t = 0; t < kTaps; ++t) {
        const int off = t - kCenter;
        const int c0 = std::max(0, -off), c1 = std::min(cols, cols - off);
        const float g = k[size_t(t)];
        const unsigned char* src = in + off;
        for (int c = c0; c < c1; ++c)
            acc[c] += float(src[c]) * g;
    }
    for (int c = 0; c < cols; ++c)
        out[c] = acc[c] / colWeight[size_t(c)];
}

// Gaussian blur into 16-bit values (x 90) for rows [y0, y1), reading the rows
// it needs from the source; each band blurs its own halo rows horizontally.
bool SmoothBand(const unsigned char* image, int rows, int cols, const std::vector<float>& k,
                const std::vector<float>& colWeight, const std::vector<float>& rowWeight, int y0, int y1,
                short* smoothed)
{
    const int h0 = std::max(0, y0 - kCenter), h1 = std::min(rows, y1 + kCenter);
    std::unique_ptr<float[]> band(new (std::nothrow) float[size_t(h1 - h0) * size_t(cols)]);
    std::unique_ptr<float[]> acc(new (std::nothrow) float[size_t(cols)]);
    if (!band || !acc)
        return false;
    for (int r = h0; r < h1; ++r)
        BlurRow(image + size_t(r) * size_t(cols), cols, k, colWeight, acc.get(), band.get() + size_t(r - h0) * size_t(cols));
    // Vertical pass in column tiles so that the 51 rows of a tile stay in cache.
    constexpr int kTile = 1024;
    for (int cx = 0; cx < cols; cx += kTile) {
        const int cw = std::min(kTile, cols - cx);
        for (int r = y0; r < y1; ++r) {
            float* a = acc.get();
            std::fill(a, a + cw, 0.0f);
            for (int t = 0; t < kTaps; ++t) {
                const int rr = r + t - kCenter;
                if (rr < 0 || rr >= rows)
                    continue;
                const float g = k[size_t(t)];
                const float* src = band.get() + size_t(rr - h0) * size_t(cols) + size_t(cx);
                for (int c = 0; c < cw; ++c)
                    a[c] += src[c] * g;
            }
            const float wsum = rowWeight[size_t(r)];
            short* out = smoothed + size_t(r) * size_t(cols) + size_t(cx);
            for (int c = 0; c < cw; ++c)
                out[c] = short(double(a[c]) * 90.0 / double(wsum) + 0.5);
        }
    }
    return true;
}

// Derivatives and magnitude of rows [y0, y1).
void GradientBand(const short* s, int rows, int cols, int y0, int y1, short* dx, short* dy, short* mag)
{
    for (int r = y0; r < y1; ++r) {
        const short* row = s + size_t(r) * size_t(cols);
        short* gx = dx + size_t(r) * size_t(cols);
        short* gy = dy + size_t(r) * size_t(cols);
        short* m = mag + size_t(r) * size_t(cols);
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
        for (int c = 0; c < cols; ++c) {
            const int sq = int(gx[c]) * gx[c] + int(gy[c]) * gy[c];
            m[c] = short(std::sqrt(float(sq)) + 0.5f);
        }
    }
}

void NonMaxBand(const short* mag, const short* gradx, const short* grady, int rows, int cols, int y0, int y1,
                unsigned char* result)
{
    for (int r = y0; r < y1; ++r) {
        unsigned char* out = result + size_t(r) * size_t(cols);
        if (r < 1 || r > rows - 3) {
            std::fill(out, out + cols, 0);
            continue;
        }
        out[0] = 0;
        for (int c = std::max(1, cols - 2); c < cols; ++c)
            out[c] = 0;
        const short* m = mag + size_t(r) * size_t(cols);
        const short* gxr = gradx + size_t(r) * size_t(cols);
        const short* gyr = grady + size_t(r) * size_t(cols);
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
}

} // namespace

void non_max_supp(const short* mag, const short* gradx, const short* grady, int rows, int cols, unsigned char* result)
{
    ImageHelper::ForEachBand(rows, int64_t(rows) * cols,
                             [&](int y0, int y1) { NonMaxBand(mag, gradx, grady, rows, cols, y0, y1, result); });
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
    const int highCount = int(float(total) * thigh + 0.5f);
    int r = 1;
    uint64_t count = hist[1];
    while (r < maxMag - 1 && count < uint64_t(std::max(highCount, 0))) {
        ++r;
        count += hist[size_t(r)];
    }
    const int high = r;
    const short low = short(float(high) * tlow + 0.5f);
    // Traces depend on the order of their starts: one thread, row by row.
    for (size_t pos = 0; pos < n; ++pos) {
        if (edge[pos] == kPossibleEdge && mag[pos] >= high) {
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

    std::unique_ptr<short[]> smoothed = Allocate<short>(n, "Error allocating the smoothed image.\n");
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

    std::unique_ptr<short[]> dx = Allocate<short>(n, "Error allocating the delta_x image.\n");
    if (!dx)
        return false;
    std::unique_ptr<short[]> dy = Allocate<short>(n, "Error allocating the delta_x image.\n");
    if (!dy)
        return false;
    std::unique_ptr<short[]> mag = Allocate<short>(n, "Error allocating the magnitude image.\n");
    if (!mag)
        return false;
    ImageHelper::ForEachBand(rows, int64_t(n),
                             [&](int y0, int y1) { GradientBand(smoothed.get(), rows, cols, y0, y1, dx.get(), dy.get(), mag.get()); });
    smoothed.reset();

    std::unique_ptr<unsigned char[]> nms = Allocate<unsigned char>(n, "Error allocating the nms image.\n");
    if (!nms)
        return false;
    non_max_supp(mag.get(), dx.get(), dy.get(), rows, cols, nms.get());
    dx.reset();
    dy.reset();

    std::unique_ptr<unsigned char[]> edges = Allocate<unsigned char>(n, "Error allocating the edge image.\n");
    if (!edges)
        return false;
    apply_hysteresis(mag.get(), nms.get(), rows, cols, 0.1f, 0.87f, edges.get());

    m_owned = std::move(edges);
    m_data = m_owned.get();
    m_edges = m_data;
    return true;
}
