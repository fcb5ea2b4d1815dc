#include "skewmanager.h"

#include "imagehelper.h"
#include "pixels.h"
#include "parallelfor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// Row loops over pixels are the hot path of the page pipeline; GCC's -O2 cost
// model leaves loops of unknown length scalar.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

namespace skew {

double round(double value, int digits)
{
    const double p = std::pow(10.0, digits + 1);
    double t = value * p;
    t += value >= 0 ? 5.0 : -5.0;
    return std::trunc(t / 10.0) / std::pow(10.0, digits);
}

} // namespace skew

// The working copies of a page come from the page memory that the pipeline's
// images reuse, not from fresh memory of their own. Growing one leaves the
// new elements uninitialised: they are written next, on several threads.
template <class T>
struct UninitialisedPageAllocator : vexa::pixels::PageAllocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedPageAllocator<U>;
    };
    UninitialisedPageAllocator() = default;
    template <class U>
    UninitialisedPageAllocator(const UninitialisedPageAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using PageArray = std::vector<T, UninitialisedPageAllocator<T>>;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kUnset = 4294967295.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Below this share of the page, dark runs at the row ends are glyphs or specks
// touching the edge, not a background around the sheet.
constexpr double kDarkBackgroundShare = 0.01;
// A text search whose best score stands out less than this (over the median)
// found no clear text lines on the sheet; on a sheet with a dark background
// around it the sheet's boundary then decides when it is trusted.
constexpr double kClearTextEvidence = 8.0;
// A turn is made only when the page's own text lines confirm it: along the
// chosen angle they must line up clearly better than along the rows of the
// page as it lies, and at least about as well as a whole degree either side.
constexpr double kConfirmOverZero = 1.15;
constexpr double kConfirmOverNeighbour = 1.0;
// The least ink that can confirm a turn: a square of this fraction of the
// page width, about the ink of a handful of glyphs (3.4 mm square on A4).
constexpr int kHandfulOfGlyphs = 64;

int64_t LeastConfirmingInk(int width)
{
    const int64_t side = width / kHandfulOfGlyphs;
    return side * side;
}

// The text lines' angle comes in tenths, and a few lines leave its peak
// broad: near a whole degree the whole-degree correction is then taken from
// the sheet's edges when both agree this closely and lie this near the text
// angle. Within kWholeDegree of a whole degree they count as exactly on it.
constexpr double kNearWholeDegree = 0.2;
constexpr double kEdgesAgree = 0.02;
constexpr double kEdgesNearText = 0.25;
constexpr double kWholeDegree = 0.05;
// Scores within this share of the best one do not tell their angles apart.
// On the flat top of a few lines' peak the best tenth is then chance, and
// where it lies next to a whole degree it can decide the whole-degree
// correction alone: the middle of the top decides instead when it lies in
// another whole degree, clearly past the whole degree between them (within
// kClearlyPast of it either correction is about as good).
constexpr double kTopTie = 0.015;
constexpr double kClearlyPast = 0.15;

int DarkBytes(const unsigned char* row, unsigned from, unsigned to)
{
    int n = 0;
    for (unsigned i = from; i < to; ++i)
        n += row[i] < 128;
    return n;
}

int Ray(const ImageData& data, int row, double slope, int direction)
{
    const int width = int(data.Width()), height = int(data.Height());
    if (row < 0 || width <= 0 || row >= height)
        return 0;
    const unsigned char* base = data.Data();
    double x = 0.0;
    unsigned x0 = 0;
    int count = 0;
    int r = row;
    while (true) {
        const unsigned char* line = base + size_t(r) * size_t(width);
        x += slope;
        if (x > width) {
            count += DarkBytes(line, x0, unsigned(width));
            break;
        }
        const unsigned x1 = unsigned(x); // x > 0: truncation is the floor
        count += DarkBytes(line, x0, x1);
        x0 = x1;
        if (x >= width || r + direction < 0 || r + direction > height - 1)
            break;
        r += direction;
    }
    return count;
}

struct RayPlan
{
    int start = 0;
    int n = 0;
    int direction = 1;
    double slope = 0.0;
};

RayPlan PlanRays(int width, int height, double degrees, int step)
{
    const double t = std::tan(degrees / 57.29577951308232);
    const int offset = int(width * t);
    RayPlan plan;
    plan.start = offset >= 0 ? 0 : -offset;
    const int end = std::min(height, height - offset);
    plan.n = (end - plan.start) / step + 1;
    plan.direction = degrees < 0 ? -1 : 1;
    plan.slope = (degrees > -0.05 && degrees < 0.05) ? double(width) : plan.direction / t;
    return plan;
}

RayPlan PlanRays(const ImageData& data, double degrees, int step)
{
    return PlanRays(int(data.Width()), int(data.Height()), degrees, step);
}

double Variance(const unsigned* counts, int n)
{
    if (n <= 0)
        return 0.0; // 0 / n: never better than any score
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += counts[i];
    const double mean = sum / n;
    double var = 0.0;
    for (int i = 0; i < n; ++i)
        var += (counts[i] - mean) * (counts[i] - mean);
    return var / n;
}

int FloorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int CeilDiv(int a, int b)
{
    return -FloorDiv(-a, b);
}

// One trial of a score: rays every step rows at an angle over the columns
// [first, first + width) of the page, taken as a page of its own.
struct Trial
{
    double degrees = 0.0;
    int first = 0;
    int width = 0;
    int step = 1;
};

// The rays of one trial. Every ray starts at column 0 and adds the same
// slope to x, so its k-th row segment spans the same columns
// [bounds[k], bounds[k + 1]) on every ray (page columns); ray i starts on row
// start + i * step and its k-th segment lies k rows further in its
// direction. A ray stops where it leaves the page's rows.
struct RaySet
{
    RayPlan plan;
    int step = 1;
    int lastRay = -1; // the last ray that starts on a row of the page
    std::vector<unsigned> bounds;

    RaySet(const Trial& trial, int height) : plan(PlanRays(trial.width, height, trial.degrees, trial.step))
    {
        step = trial.step;
        if (trial.width <= 0 || plan.n <= 0 || plan.start > height - 1)
            return; // every ray counts 0
        lastRay = std::min(plan.n - 1, (height - 1 - plan.start) / step);
        // Ray()'s steps; no ray crosses more than height rows.
        const int width = trial.width;
        const unsigned first = unsigned(trial.first);
        bounds.push_back(first);
        double x = 0.0;
        while (int(bounds.size()) <= height) {
            x += plan.slope;
            if (x > width) {
                bounds.push_back(first + unsigned(width));
                break;
            }
            bounds.push_back(first + unsigned(x)); // x > 0: truncation is the floor
            if (x >= width)
                break;
        }
    }

    int Segments() const { return int(bounds.size()) - 1; }

    // The rays with a segment on row y: [lo, hi], empty when hi < lo.
    void RaysOnRow(int y, int& lo, int& hi) const
    {
        const int k = Segments();
        if (plan.direction > 0) {
            lo = CeilDiv(std::max(plan.start, y - k + 1) - plan.start, step);
            hi = std::min(lastRay, FloorDiv(y - plan.start, step));
        } else {
            lo = CeilDiv(std::max(plan.start, y) - plan.start, step);
            hi = std::min(lastRay, FloorDiv(y + k - 1 - plan.start, step));
        }
        lo = std::max(lo, 0);
    }
};

// before[x]: dark pixels (bytes below 128) of row[from..x), for x in
// [from, to].
void DarkBefore(const unsigned char* row, int from, int to, unsigned* before)
{
    unsigned n = 0;
    int x = from;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight pixels at a time: one bit per dark byte, and byte i of the
    // product is the number of dark bytes before byte i.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    for (; x + 8 <= to; x += 8) {
        uint64_t v;
        std::memcpy(&v, row + x, sizeof v);
        const uint64_t dark = (~v >> 7) & kOnes;
        const uint64_t prefix = (dark << 8) * kOnes;
        for (int i = 0; i < 8; ++i)
            before[x + i] = n + unsigned((prefix >> (8 * i)) & 0xff);
        n += unsigned((dark * kOnes) >> 56);
    }
#endif
    for (; x < to; ++x) {
        before[x] = n;
        n += row[x] < 128;
    }
    before[to] = n;
}

// Scores of several trials, equal to Histogram() of each: the rays' dark
// pixels are gathered row by row (every segment on a row is counted from one
// running count of the row's dark pixels, and each row is read once for all
// trials), in chunks of rows on several threads. A ray's count is a sum of
// integers, so the chunks may add theirs in any order.
std::vector<double> Scores(const ImageData& data, const std::vector<Trial>& trials)
{
    std::vector<double> scores(trials.size(), 0.0);
    const int width = int(data.Width()), height = int(data.Height());
    const unsigned char* src = data.Data();
    if (!src || width <= 0 || height <= 0 || trials.empty())
        return scores;
    std::vector<RaySet> sets;
    sets.reserve(trials.size());
    std::vector<std::vector<unsigned>> counts;
    int lowColumn = width, highColumn = 0;
    for (const Trial& t : trials) {
        sets.emplace_back(t, height);
        counts.emplace_back(size_t(std::max(sets.back().plan.n, 0)), 0u);
        if (!sets.back().bounds.empty()) {
            lowColumn = std::min(lowColumn, int(sets.back().bounds.front()));
            highColumn = std::max(highColumn, int(sets.back().bounds.back()));
        }
    }
    std::mutex merge;
    auto gather = [&](int y0, int y1) {
        std::vector<unsigned> before(size_t(width) + 1, 0u);
        std::vector<std::vector<unsigned>> part(sets.size());
        std::vector<int> partLow(sets.size(), 0);
        for (size_t t = 0; t < sets.size(); ++t) {
            int lo0, hi0, lo1, hi1;
            sets[t].RaysOnRow(y0, lo0, hi0);
            sets[t].RaysOnRow(y1 - 1, lo1, hi1);
            partLow[t] = lo0;
            if (!sets[t].bounds.empty() && hi1 >= lo0)
                part[t].assign(size_t(hi1 - lo0 + 1), 0u);
        }
        const unsigned* dark = before.data();
        // The dark counts at the ends of one row's segments, for rays along
        // every row: at most one segment per row of the page, and one end more.
        size_t most = 0;
        for (const RaySet& set : sets)
            most = std::max(most, set.bounds.size());
        std::vector<unsigned> ends(most + 1);
        for (int y = y0; y < y1; ++y) {
            DarkBefore(src + size_t(y) * size_t(width), lowColumn, highColumn, before.data());
            for (size_t t = 0; t < sets.size(); ++t) {
                const RaySet& set = sets[t];
                if (part[t].empty())
                    continue;
                int lo, hi;
                set.RaysOnRow(y, lo, hi);
                if (hi < lo)
                    continue;
                const unsigned* b = set.bounds.data();
                unsigned* c = part[t].data() - partLow[t];
                const int step = set.step;
                // Ray i meets row y with its segment k = |y - its first row|.
                if (step == 1) {
                    // Neighbouring rays take neighbouring segments: the dark
                    // counts at their ends are looked up once, in ray order,
                    // and then taken apart in one pass the compiler vectors.
                    const int n = hi - lo + 1;
                    unsigned* at = ends.data();
                    if (set.plan.direction > 0) {
                        const int k = y - set.plan.start - lo; // ray lo's segment; ray lo + m has k - m
                        for (int m = 0; m <= n; ++m)
                            at[m] = dark[b[k + 1 - m]];
                        unsigned* cc = c + lo;
                        for (int m = 0; m < n; ++m)
                            cc[m] += at[m] - at[m + 1];
                    } else {
                        const int k = set.plan.start + lo - y; // ray lo + m has k + m
                        for (int m = 0; m <= n; ++m)
                            at[m] = dark[b[k + m]];
                        unsigned* cc = c + lo;
                        for (int m = 0; m < n; ++m)
                            cc[m] += at[m + 1] - at[m];
                    }
                } else if (set.plan.direction > 0) {
                    for (int i = lo, k = y - set.plan.start - lo * step; i <= hi; ++i, k -= step)
                        c[i] += dark[b[k + 1]] - dark[b[k]];
                } else {
                    for (int i = lo, k = set.plan.start + lo * step - y; i <= hi; ++i, k += step)
                        c[i] += dark[b[k + 1]] - dark[b[k]];
                }
            }
        }
        const std::lock_guard<std::mutex> guard(merge);
        for (size_t t = 0; t < sets.size(); ++t)
            for (size_t i = 0; i < part[t].size(); ++i)
                counts[t][size_t(partLow[t]) + i] += part[t][i];
    };
    const int64_t work = int64_t(highColumn - lowColumn) * height;
    const int chunks = work < (int64_t(1) << 18) ? 1 : std::min(height, 4 * parallel::ThreadBudget());
    ImageHelper::ForEachTask(chunks, [&](int i) {
        gather(int(int64_t(height) * i / chunks), int(int64_t(height) * (i + 1) / chunks));
    });
    for (size_t t = 0; t < sets.size(); ++t)
        scores[t] = Variance(counts[t].data(), sets[t].plan.n);
    return scores;
}

// Scores of several trial angles over the whole page.
std::vector<double> Scores(const ImageData& data, const std::vector<double>& angles, int step)
{
    std::vector<Trial> trials;
    for (double degrees : angles)
        trials.push_back(Trial{degrees, 0, int(data.Width()), step});
    return Scores(data, trials);
}

// The best trial angle in degrees and how clearly it stands out: its score
// over the median score of the whole-degree search. Text lines give a sharp
// peak (a ratio of tens); a page that is not text, or text drowned by other
// dark areas, gives a flat profile.
struct TextEstimate
{
    double degrees = 0.0;
    double evidence = 0.0;
    // The lines' angle: the best tenth, or the middle of a flat top around
    // it that lies clearly in another whole degree.
    double lines = 0.0;
};

TextEstimate SearchText(const ImageData& data, int step, int fineStep)
{
    TextEstimate result;
    if (!data.Data() || step <= 0 || fineStep <= 0)
        return result;
    double best = 0.0, bestScore = 0.0;
    std::vector<double> coarse;
    for (int d = -25; d <= 25; ++d)
        coarse.push_back(d);
    const std::vector<double> coarseScores = Scores(data, coarse, step);
    for (size_t i = 0; i < coarse.size(); ++i) {
        if (coarseScores[i] > bestScore) {
            bestScore = coarseScores[i];
            best = coarse[i];
        }
    }
    std::vector<double> sorted = coarseScores;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    result.evidence = median > 0 ? bestScore / median : (bestScore > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    // A different ray spacing scores on another scale: the fine search
    // then starts afresh from its own score of the whole degree.
    if (fineStep != step)
        bestScore = Scores(data, {best}, fineStep)[0];
    const int centre = int(best) * 10;
    std::vector<double> fine;
    for (int k = -10; k <= 10; ++k)
        fine.push_back((centre + k) / 10.0);
    const std::vector<double> fineScores = Scores(data, fine, fineStep);
    for (size_t i = 0; i < fine.size(); ++i) {
        if (fineScores[i] > bestScore) {
            bestScore = fineScores[i];
            best = fine[i];
        }
    }
    result.degrees = best;
    const int at = int(std::lround(best * 10)) - centre + 10;
    int lo = at, hi = at;
    const double tie = fineScores[size_t(at)] * (1.0 - kTopTie);
    while (lo > 0 && fineScores[size_t(lo - 1)] >= tie)
        --lo;
    while (hi + 1 < int(fine.size()) && fineScores[size_t(hi + 1)] >= tie)
        ++hi;
    const double middle = (centre + (lo + hi) / 2.0 - 10) / 10.0;
    const double wholeBest = std::trunc(best), wholeMiddle = std::trunc(middle);
    const double between = std::fabs(wholeMiddle) > std::fabs(wholeBest) ? wholeMiddle : wholeBest;
    result.lines = wholeMiddle != wholeBest && std::fabs(middle - between) > kClearlyPast ? middle : best;
    return result;
}

constexpr uint8_t kShortRun = 1, kLongRun = 2, kWhiten = 3;
// About this much of a band's run lengths at a time (a page's rows of them
// would be a second page of levels).
constexpr size_t kRingBytes = 128 * 1024;

// A row of dark run lengths down the columns, capped at cap: 0 for a light
// pixel, else one more than the pixel above.
void RunsDown(const unsigned char* __restrict row, const uint8_t* __restrict above, uint8_t* __restrict out, int n,
              uint8_t cap)
{
    for (int x = 0; x < n; ++x) {
        const uint8_t next = std::min<uint8_t>(cap, uint8_t(above[x] + 1));
        out[x] = row[x] < 128 ? next : 0;
    }
}

// A row's verdicts from the bottom up: the lowest pixel of a run (below it a
// light pixel, or no row) holds the run's length, and the pixels above it in
// the same run take its verdict. True when the row holds a long run's pixel.
// Without kStore the row keeps its run lengths (only the verdicts carried
// up change): rows below a chunk that the next chunk continues from.
template <bool kLast, bool kStore = true>
bool VerdictsUp(uint8_t* __restrict runs, const uint8_t* __restrict below, uint8_t* __restrict verdict, int n,
                int reach)
{
    uint8_t anyLong = 0;
    for (int x = 0; x < n; ++x) {
        const uint8_t length = runs[x];
        const bool lowest = kLast || below[x] == 0;
        const uint8_t mine = length > reach ? kLongRun : kShortRun;
        const uint8_t v = lowest ? mine : verdict[x];
        verdict[x] = v;
        const uint8_t out = length != 0 ? v : 0;
        if (kStore)
            runs[x] = out;
        anyLong |= uint8_t(out == kLongRun);
    }
    return anyLong != 0;
}

// Marks kWhiten the long column runs' pixels inside a dark run along the row
// longer than reach. True when any was marked.
bool WhitenRow(uint8_t* runs, int n, int reach)
{
    bool any = false;
    for (int x = 0; x < n;) {
        if (runs[x] == 0) {
            ++x;
            continue;
        }
        int end = x;
        while (end < n && runs[end] != 0)
            ++end;
        if (end - x > reach) {
            for (int i = x; i < end; ++i) {
                if (runs[i] == kLongRun) {
                    runs[i] = kWhiten;
                    any = true;
                }
            }
        }
        x = end;
    }
    return any;
}

// Solid dark areas (a photo's dark parts, a filled box) are not text: a
// pixel whose dark run is longer than about 2 mm both along its row and
// along its column is made white. Glyph strokes, ruled lines and thin type
// stay. The pixels are src; sheet is either src itself (whitened in place)
// or empty, and then becomes a whitened copy of src when src holds any such
// area. True when anything was made white.
bool WhitenSolids(const unsigned char* src, int width, int height, PageArray<unsigned char>& sheet)
{
    if (!src || width <= 0 || height <= 0)
        return false;
    const int reach = std::min(250, std::max(3, width / 100));
    const uint8_t cap = uint8_t(reach + 1);
    const size_t size = size_t(width) * size_t(height);
    // Each band goes down its rows a chunk at a time. A dark pixel of a chunk
    // gets kLongRun when its dark run down the column is longer than reach,
    // else kShortRun (0 for a light pixel): the run lengths are counted down
    // from cap rows above the band (a longer run is long either way) to
    // reach rows below the chunk (by then a run of a chunk's pixel is long or
    // has ended); those rows below keep their lengths, and the next chunk
    // goes on from them. The lengths live in a ring of chunk + reach rows.
    const int chunk = std::min(height, std::max(2 * reach, int(kRingBytes / size_t(width)) - reach));
    const int ringRows = chunk + reach;
    const size_t slotBytes = size_t(ringRows + 3) * size_t(width) + size_t(chunk);
    const int slotCount = parallel::ThreadBudget();
    vexa::pixels::Buffer slotMemory(slotBytes * size_t(slotCount));
    // The pixels to make white, a bit each; only the rows that hold any are
    // written, so a page without solid areas touches none of it (taken after
    // the rings, so its untouched memory lies above theirs, not between
    // parts that later steps reuse).
    const size_t words = (size_t(width) + 63) / 64;
    ImageData::PageArray<uint64_t> white(static_cast<uint64_t*>(
        vexa::pixels::allocateBytes(words * sizeof(uint64_t) * size_t(height), vexa::pixels::Use::Part)));
    if (!white)
        return false;
    std::vector<char> whiteRows(size_t(height), 0);
    std::atomic<int> nextSlot{0};
    std::atomic<bool> any{false};
    std::atomic<bool> ok{true};
    ImageHelper::ForEachBand(height, int64_t(size), [&](int y0, int y1) {
        const int slot = nextSlot++;
        std::vector<uint8_t> own;
        uint8_t* base = nullptr;
        if (slot < slotCount && !slotMemory.isNull()) {
            base = slotMemory.data() + size_t(slot) * slotBytes;
        } else {
            try {
                own.resize(slotBytes);
            } catch (const std::bad_alloc&) {
                ok = false;
                return;
            }
            base = own.data();
        }
        uint8_t* const above = base;
        uint8_t* const verdict = base + 2 * size_t(width);
        char* const longRows = reinterpret_cast<char*>(base + 3 * size_t(width));
        uint8_t* const ring = base + 3 * size_t(width) + size_t(chunk);
        std::fill(above, above + 3 * size_t(width), uint8_t(0));
        auto runRow = [&](int y) { return ring + size_t((y - y0) % ringRows) * size_t(width); };
        // Downward: the rows above the band in turn in two rows of their own.
        const int top = std::max(0, y0 - int(cap));
        const uint8_t* previous = above;
        for (int y = top; y < y0; ++y) {
            uint8_t* out = above + size_t((y - top + 1) % 2) * size_t(width);
            RunsDown(src + size_t(y) * size_t(width), previous, out, width, cap);
            previous = out;
        }
        bool mine = false;
        int have = y0;
        for (int c0 = y0; c0 < y1;) {
            const int c1 = std::min(y1, c0 + chunk), bottom = std::min(height, c1 + reach);
            for (int y = have; y < bottom; ++y) {
                uint8_t* out = runRow(y);
                RunsDown(src + size_t(y) * size_t(width), previous, out, width, cap);
                previous = out;
            }
            have = bottom;
            for (int y = bottom - 1; y >= c0; --y) {
                uint8_t* row = runRow(y);
                const uint8_t* below = y + 1 < bottom ? runRow(y + 1) : nullptr;
                if (y >= c1) {
                    if (below)
                        VerdictsUp<false, false>(row, below, verdict, width, reach);
                    else
                        VerdictsUp<true, false>(row, nullptr, verdict, width, reach);
                    continue;
                }
                longRows[y - c0] = below ? VerdictsUp<false>(row, below, verdict, width, reach)
                                         : VerdictsUp<true>(row, nullptr, verdict, width, reach);
            }
            for (int y = c0; y < c1; ++y) {
                uint8_t* row = runRow(y);
                if (!longRows[y - c0] || !WhitenRow(row, width, reach))
                    continue;
                mine = true;
                whiteRows[size_t(y)] = 1;
                uint64_t* bits = white.get() + size_t(y) * words;
                for (size_t w = 0; w < words; ++w) {
                    uint64_t b = 0;
                    const int n = std::min(64, width - int(w * 64));
                    for (int i = 0; i < n; ++i)
                        b |= uint64_t(row[w * 64 + size_t(i)] == kWhiten) << i;
                    bits[w] = b;
                }
            }
            c0 = c1;
        }
        if (mine)
            any = true;
    });
    slotMemory = vexa::pixels::Buffer();
    if (!ok || !any)
        return false;
    const bool inPlace = !sheet.empty();
    if (!inPlace) {
        try {
            sheet.resize(size);
        } catch (const std::bad_alloc&) {
            sheet.clear();
            return false;
        }
    }
    // Only now: in place, a band's whitening would change what the next
    // band's upper rows read.
    unsigned char* out = sheet.data();
    ImageHelper::ForEachBand(height, int64_t(size), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            unsigned char* row = out + size_t(y) * size_t(width);
            const unsigned char* in = src + size_t(y) * size_t(width);
            if (!whiteRows[size_t(y)]) {
                if (!inPlace)
                    std::memcpy(row, in, size_t(width));
                continue;
            }
            const uint64_t* bits = white.get() + size_t(y) * words;
            for (int x = 0; x < width; ++x)
                row[x] = (bits[x >> 6] >> (x & 63)) & 1 ? 255 : in[x];
        }
    });
    return true;
}

// The text is split across into parts of equal width for the check that its
// parts agree. The text search's own peak can come from the staggered lines
// of neighbouring columns: its angle is checked in three parts, so that the
// lines of up to three narrow columns each lie mostly in a part of their own
// (two columns in one half line up along their angle of stagger). An angle
// measured on the sheet itself (its edges, its boundary) owes nothing to the
// stagger; it is checked in halves.
constexpr int kLinesParts = 3;
constexpr int kSheetParts = 2;

// Each part of the text (its columns of ink split across into parts) that
// holds a fair share of its dark pixels lines up along the angle
// at least as well as along the rows, and the parts together line up along
// it at least as well as a whole degree either side. A few short lines far
// apart, or the staggered lines of neighbouring columns, can line up across
// the page along an angle that none of them has; the parts then refute it. A
// few specks, less ink than a handful of glyphs, line up along some angle by
// chance and confirm nothing.
bool PartsAgree(const ImageData& data, double degrees, int parts)
{
    double atAngle = 0.0, below = 0.0, above = 0.0;
    const int width = int(data.Width()), height = int(data.Height());
    const unsigned char* src = data.Data();
    if (!src)
        return true;
    // Dark pixels per column.
    std::vector<int64_t> columns(size_t(width), 0);
    std::mutex merge;
    ImageHelper::ForEachBand(height, int64_t(width) * height, [&](int y0, int y1) {
        std::vector<uint32_t> mine(size_t(width), 0);
        for (int y = y0; y < y1; ++y) {
            const unsigned char* row = src + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x)
                mine[size_t(x)] += row[x] < 128;
        }
        const std::lock_guard<std::mutex> guard(merge);
        for (int x = 0; x < width; ++x)
            columns[size_t(x)] += mine[size_t(x)];
    });
    int first = width, end = 0;
    int64_t total = 0;
    for (int x = 0; x < width; ++x) {
        if (columns[size_t(x)] != 0) {
            first = std::min(first, x);
            end = x + 1;
        }
        total += columns[size_t(x)];
    }
    if (total < LeastConfirmingInk(width))
        return false;
    if (end - first < 2)
        return true;
    std::vector<Trial> trials;
    for (int k = 0; k < parts; ++k) {
        const int a = first + int(int64_t(end - first) * k / parts);
        const int b = first + int(int64_t(end - first) * (k + 1) / parts);
        int64_t dark = 0;
        for (int x = a; x < b; ++x)
            dark += columns[size_t(x)];
        if (dark * 10 < total)
            continue;
        trials.push_back(Trial{degrees, a, b - a, 1});
        trials.push_back(Trial{0.0, a, b - a, 1});
        trials.push_back(Trial{degrees - 1.0, a, b - a, 1});
        trials.push_back(Trial{degrees + 1.0, a, b - a, 1});
    }
    const std::vector<double> s = Scores(data, trials);
    for (size_t i = 0; i + 3 < s.size(); i += 4) {
        if (!(s[i] > s[i + 1]))
            return false;
        atAngle += s[i];
        below += s[i + 2];
        above += s[i + 3];
    }
    return atAngle >= std::max(below, above);
}

// Row-profile scores, rays along every row, of a chosen angle, of the page
// as it lies (0 degrees) and of the whole degrees either side of the angle.
SkewManager::Confirmation Scored(const ImageData& data, double degrees, int parts)
{
    SkewManager::Confirmation c;
    c.degrees = degrees;
    if (!data.Data())
        return c;
    const std::vector<double> s = Scores(data, {degrees, 0.0, degrees - 1.0, degrees + 1.0}, 1);
    c.atAngle = s[0];
    c.atZero = s[1];
    c.below = s[2];
    c.above = s[3];
    c.confirmed = c.atAngle >= kConfirmOverZero * c.atZero &&
        c.atAngle >= kConfirmOverNeighbour * std::max(c.below, c.above) && PartsAgree(data, degrees, parts);
    return c;
}

// The sheet's extent on each row, [left, right): where a dark background
// around it ends (the whole row when there is none).
std::vector<std::pair<int, int>> SheetSpans(const ImageData& data, const ImageHelper::BackgroundReset* reset)
{
    const int width = int(data.Width()), height = int(data.Height());
    if (!data.Data() || width <= 0 || height <= 0)
        return {};
    std::vector<std::pair<int, int>> spans(static_cast<size_t>(height));
    ImageHelper::ForEachBand(height, int64_t(width) * height / 16, [&](int y0, int y1) {
        std::vector<unsigned char> resetRow(reset ? size_t(width) : 0);
        for (int y = y0; y < y1; ++y) {
            auto& [left, right] = spans[size_t(y)];
            const unsigned char* row = data.Data() + size_t(y) * size_t(width);
            if (reset) {
                reset->Row(row, resetRow.data(), y, width, height);
                row = resetRow.data();
            }
            ImageFunctions::SheetSpan(row, width, left, right);
        }
    });
    return spans;
}

// The share of the page that lies outside the sheet's spans.
double OutsideShare(const std::vector<std::pair<int, int>>& spans, int width, int height)
{
    if (width <= 0 || height <= 0 || spans.size() != size_t(height))
        return 0.0;
    int64_t outside = 0;
    for (const auto& [left, right] : spans)
        outside += width - (right - left);
    return double(outside) / (double(width) * height);
}

// The page with the background around the sheet made white, so that the text
// search scores the sheet alone: left in, the dark rows above, below and
// beside a tilted sheet outweigh the text lines and a straight angle wins.
// Empty when the page shows (almost) no such background; the share of the
// page it covered goes to outsideShare.
PageArray<unsigned char> SheetOnly(const ImageData& data, const std::vector<std::pair<int, int>>& spans,
                                     double& outsideShare)
{
    outsideShare = 0.0;
    const int width = int(data.Width()), height = int(data.Height());
    if (!data.Data() || width <= 0 || height <= 0 || spans.size() != size_t(height))
        return {};
    outsideShare = OutsideShare(spans, width, height);
    if (outsideShare < kDarkBackgroundShare)
        return {};
    PageArray<unsigned char> sheet;
    try {
        sheet.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        return {};
    }
    ImageHelper::ForEachBand(height, int64_t(width) * height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            unsigned char* row = sheet.data() + size_t(y) * size_t(width);
            const unsigned char* in = data.Data() + size_t(y) * size_t(width);
            const auto [left, right] = spans[size_t(y)];
            std::fill(row, row + left, 255);
            std::copy(in + left, in + right, row + left);
            std::fill(row + right, row + width, 255);
        }
    });
    return sheet;
}

// The page the text lines are scored on: the sheet alone, without solid dark
// areas. A copy when anything was left out, else the page itself.
struct TextView
{
    PageArray<unsigned char> sheet;
    std::unique_ptr<ImageData> own;
    ImageData* text = nullptr;
};

TextView MakeTextView(ImageData& data, const std::vector<std::pair<int, int>>& spans)
{
    TextView view;
    double outsideShare = 0.0;
    view.sheet = SheetOnly(data, spans, outsideShare);
    // Solid dark areas are left out as well; without a background to leave
    // out, a copy of the page is made for that when the page holds any.
    WhitenSolids(view.sheet.empty() ? data.Data() : view.sheet.data(), int(data.Width()), int(data.Height()),
                 view.sheet);
    if (view.sheet.empty()) {
        view.text = &data;
        return view;
    }
    view.own = std::make_unique<ImageData>();
    view.own->Load(view.sheet.data(), data.Width(), data.Height(), 1);
    view.text = view.own.get();
    return view;
}

// Whether a picture's boundary, fitted at degrees on its (reset) levels,
// stands against the rest of the sheet's content, checked as the sheet's
// candidates on a text page are: on the sheet alone, without solid areas,
// in halves. A fit on a few words or specks follows their glyphs' edges and
// lands on any angle, which their rows refute. Without even a handful of
// glyphs' ink there, the fit followed the picture itself (a light photo on
// a dark page, a dark one whitened as a solid area), and nothing refutes it.
bool BoundaryStands(ImageData& levels, double degrees)
{
    const TextView sheet = MakeTextView(levels, SheetSpans(levels, nullptr));
    const ImageData& view = *sheet.text;
    const unsigned width = view.Width(), height = view.Height();
    int64_t ink = 0;
    for (unsigned y = 0; y < height; ++y)
        ink += DarkBytes(view.Data() + size_t(y) * width, 0, width);
    return ink < LeastConfirmingInk(int(width)) || Scored(view, degrees, kSheetParts).confirmed;
}

// The tilt in degrees of the sheet's left and right edges against a dark
// background, fitted along every row where the edge runs on: far more exact
// than the text lines when these are few. NaN unless both edges are long and
// agree with each other.
double SheetEdgesTilt(const std::vector<std::pair<int, int>>& spans, int width)
{
    const int height = int(spans.size());
    double tilt[2] = {kNaN, kNaN};
    for (int side = 0; side < 2; ++side) {
        // Least squares x = a + b y over rows whose edge moves by at most two
        // pixels from the row before: along a side edge it does, along the
        // top or bottom edge (or where the sheet meets the image border) not.
        double n = 0, sy = 0, syy = 0, sx = 0, sxy = 0;
        int previous = -1;
        for (int y = 0; y < height; ++y) {
            const int x = side == 0 ? spans[size_t(y)].first : spans[size_t(y)].second;
            const bool edge = side == 0 ? x > 0 && x < width / 2 : x < width && x > width / 2;
            if (edge && previous >= 0 && std::abs(x - previous) <= 2) {
                n += 1;
                sy += y;
                syy += double(y) * y;
                sx += x;
                sxy += double(x) * y;
            }
            previous = edge ? x : -1;
        }
        const double det = n * syy - sy * sy;
        if (n * 4 >= height && det > 0)
            tilt[side] = -std::atan((n * sxy - sy * sx) / det) * 180.0 / kPi;
    }
    if (!(std::fabs(tilt[0] - tilt[1]) <= kEdgesAgree))
        return kNaN;
    return (tilt[0] + tilt[1]) / 2;
}

// Fewer than one pixel in kBlankInk of every tenth row is dark: the share
// below which the text page test calls a page of light rows blank.
constexpr int64_t kBlankInk = 2000;

bool NextToNoInk(const ImageData& data)
{
    const int width = int(data.Width()), height = int(data.Height());
    const unsigned char* src = data.Data();
    if (!src || width <= 0 || height <= 0)
        return false;
    int64_t ink = 0, seen = 0;
    for (int y = 0; y < height; y += 10) {
        ink += DarkBytes(src + size_t(y) * size_t(width), 0, unsigned(width));
        seen += width;
    }
    return ink * kBlankInk < seen;
}

struct Hit
{
    double x = kUnset;
    double y = kUnset;
    double slope = kUnset;
    double rounded = kUnset;
    int votes = -1;
};

struct SideResult
{
    double confidence = 0.0;
    double spread = 0.0;
    double angle = 0.0;
};

int ChooseSide(const SideResult r[4])
{
    if (r[0].confidence >= 0.4999 && r[2].confidence >= 0.4999)
        return r[0].spread <= r[2].spread ? 2 : 0;
    int c = 0;
    for (int t = 1; t < 4; ++t) {
        const bool bothHigh = r[t].confidence >= 0.6999 && r[c].confidence >= 0.6999;
        if (bothHigh ? r[t].spread > r[c].spread : r[t].confidence > r[c].confidence)
            c = t;
    }
    return c;
}

} // namespace

SkewManager::~SkewManager() = default;

int SkewManager::bit_count(const unsigned char* row, unsigned from, unsigned to)
{
    if (!row || from >= to)
        return 0;
    return DarkBytes(row, from, to);
}

int SkewManager::CastRay(ImageData& data, int row, double slope, int direction)
{
    if (!data.Data())
        return 0;
    return Ray(data, row, slope, direction);
}

double SkewManager::Histogram(ImageData& data, double degrees)
{
    if (!data.Data())
        return 0.0;
    const int step = std::max(1, m_rayStep);
    const RayPlan plan = PlanRays(data, degrees, step);
    const size_t need = std::max<size_t>(data.Height(), size_t(std::max(plan.n, 0)));
    if (m_rayCounts.size() < need)
        m_rayCounts.resize(need);
    for (int i = 0; i < plan.n; ++i)
        m_rayCounts[size_t(i)] = unsigned(CastRay(data, plan.start + i * step, plan.slope, plan.direction));
    return Variance(m_rayCounts.data(), plan.n);
}

std::vector<double> SkewManager::Histograms(const ImageData& data, const std::vector<double>& degrees, int step,
                                            int first, int width)
{
    const int columns = int(data.Width());
    if (width < 0)
        width = columns - first;
    if (first < 0 || width < 0 || first + width > columns || step <= 0)
        return std::vector<double>(degrees.size(), 0.0);
    std::vector<Trial> trials;
    for (double d : degrees)
        trials.push_back(Trial{d, first, width, step});
    return Scores(data, trials);
}

double SkewManager::GetTextSkewAngle(ImageData& data, int step, int fineStep)
{
    m_rayStep = step;
    if (m_rayCounts.size() < data.Height())
        m_rayCounts.resize(data.Height());
    const TextEstimate estimate = SearchText(data, step, fineStep > 0 ? fineStep : step);
    m_lastTextAngle = estimate.degrees;
    m_lastTextEvidence = estimate.evidence;
    return estimate.degrees * kPi / 180.0;
}

double SkewManager::GetImageSkewAngle(ImageData& data, int lines, EdgeType type, int hit, double* confidence,
                                      double* spread)
{
    // Until two hits are found: angle 0, spread 0, confidence 0 / 0.
    if (confidence)
        *confidence = kNaN;
    if (spread)
        *spread = 0.0;
    const int width = int(data.Width()), height = int(data.Height());
    const unsigned char* edges = data.Data();
    if (!edges || width <= 0 || height <= 0 || lines <= 0 || type < Left || type > Bottom)
        return 0.0;
    const bool rowLines = type == Left || type == Right;
    const int extent = rowLines ? height : width;
    const int length = rowLines ? width : height;
    const int step = extent / lines;
    // A side shorter than the number of lines gives step 0: no scan at all.
    if (step <= 0 || extent <= step)
        return 0.0;
    const double sign = (type == Left || type == Top) ? 1.0 : -1.0;

    auto pixel = [&](int u, int k) -> unsigned char {
        switch (type) {
        case Left:
            return edges[size_t(height - 1 - u) * size_t(width) + size_t(k)];
        case Top:
            return edges[size_t(k) * size_t(width) + size_t(u)];
        case Right:
            return edges[size_t(height - 1 - u) * size_t(width) + size_t(width - 1 - k)];
        default:
            return edges[size_t(height - 1 - k) * size_t(width) + size_t(u)];
        }
    };

    std::vector<Hit> hits;
    hits.reserve(size_t(2 * lines));
    for (int u = step; u < extent; u += step) {
        int met = 0;
        for (int k = 0; k < length;) {
            if (pixel(u, k) != 0) {
                ++k;
                continue;
            }
            ++met;
            if (met < hit) {
                k += 4;
                continue;
            }
            Hit h;
            h.x = k;
            h.y = u;
            h.votes = 0;
            hits.push_back(h);
            break;
        }
    }
    const size_t nh = hits.size();
    int total = 0, vertical = 0, positive = 0, negative = 0;
    for (size_t i = 0; i < nh; ++i) {
        if (i == 0) {
            hits[i].slope = 0.0;
            hits[i].rounded = 0.0;
            continue;
        }
        ++total;
        if (hits[i].x == hits[i - 1].x) {
            ++vertical;
            hits[i].slope = kUnset;
            hits[i].rounded = kUnset;
        } else {
            hits[i].slope = (hits[i].y - hits[i - 1].y) / (hits[i].x - hits[i - 1].x);
            hits[i].rounded = skew::round(hits[i].slope, 1);
            if (hits[i].slope < 0)
                ++negative;
            else
                ++positive;
        }
    }
    if (nh < 2)
        return 0.0;

    int maxVotes = 0;
    for (size_t a = 0; a + 1 < nh; ++a) {
        for (size_t b = a + 1; b < nh; ++b) {
            if (hits[a].rounded != hits[b].rounded)
                continue;
            const double phi = hits[a].x == hits[b].x
                ? 1.570796326562066
                : std::fabs(std::atan((hits[b].y - hits[a].y) / (hits[b].x - hits[a].x)));
            if (std::fabs(phi - std::fabs(std::atan(hits[a].slope))) < 0.0349) {
                ++hits[a].votes;
                ++hits[b].votes;
                maxVotes = std::max(maxVotes, hits[a].votes);
            }
        }
    }

    if (positive > negative)
        positive += vertical;
    else
        negative += vertical;
    if (confidence)
        *confidence = double(std::abs(positive - negative)) / total;

    size_t p1 = nh, p2 = nh;
    for (size_t i = 1; i < nh; ++i) {
        if (hits[i].votes == maxVotes) {
            if (p1 == nh)
                p1 = i;
            p2 = i;
        }
    }
    // Only hit 0 reached the most votes: no baseline, angle 0.
    if (p1 == nh)
        return 0.0;
    if (spread)
        *spread = std::fabs(hits[p2].y - hits[p1].y);
    const double dx = hits[p2].x - hits[p1].x;
    if (dx == 0.0)
        return 0.0;
    const double t = sign * std::atan((hits[p2].y - hits[p1].y) / dx);
    return t >= 0 ? kHalfPi - t : -(t + kHalfPi);
}

bool SkewManager::GetBoundarySkewAngle(ImageData& data, double& angle, int blurMode, bool* trusted)
{
    if (trusted)
        *trusted = false;
    if (!data.BlurToEdges(blurMode))
        return false;
    SideResult r[4];
    auto measure = [&](int hit) {
        for (int type = 0; type < 4; ++type) {
            SideResult& s = r[type];
            s.angle = GetImageSkewAngle(data, 50, EdgeType(type), hit, &s.confidence, &s.spread);
        }
    };
    measure(2);
    int kept = 0;
    for (SideResult& s : r) {
        if (s.confidence < 0.2999)
            s = SideResult();
        else
            ++kept;
    }
    if (kept <= 1) {
        measure(1);
        kept = 0;
        for (SideResult& s : r) {
            if (!(s.confidence > 0.39))
                s = SideResult();
            else
                ++kept;
        }
    }
    if (trusted)
        *trusted = kept > 0;
    angle = r[ChooseSide(r)].angle;
    return true;
}

bool SkewManager::GetSkewAngle(bool isText, ImageData& data, double& angle, int blurMode)
{
    if (!isText)
        return PictureAngle(data, angle, blurMode);
    double text = 0.0;
    angle = TextLinesAngle(data, blurMode, true, text) ? text : 0.0;
    return true;
}

bool SkewManager::GetSkewAngle(bool isText, unsigned char* levels, unsigned width, unsigned height,
                               const ImageHelper::BackgroundReset& reset, double& angle, int blurMode)
{
    ImageData data;
    data.Load(levels, width, height, 1);
    m_plainLevels = levels;
    m_plainWidth = width;
    m_plainHeight = height;
    m_reset = reset;
    const bool ok = GetSkewAngle(isText, data, angle, blurMode);
    m_plainLevels = nullptr;
    return ok;
}

void SkewManager::ResetLevels()
{
    if (!m_plainLevels)
        return;
    m_reset.Apply(m_plainLevels, int(m_plainWidth), int(m_plainHeight));
    m_plainLevels = nullptr;
}

bool SkewManager::PictureAngle(ImageData& data, double& angle, int blurMode)
{
    // The boundary decides a picture, unless the page holds text lines
    // after all (a text page taken for a picture, such as dense CJK type
    // or a photo with its caption): a boundary fit on text follows the
    // glyphs' edges and lands on any angle. Text lines that confirm a
    // turn decide it; clear ones also decide that the page is straight.
    // A page with next to no ink (the background reset can leave only a
    // few words and specks of a light page) has no picture whose
    // boundary could be followed: the fit would follow the specks. Nor
    // has a page of a few words: a boundary turn of a degree or more is
    // kept only when the rest of the sheet's content does not refute it.
    if (data.HasEdges())
        return GetBoundarySkewAngle(data, angle, blurMode, nullptr);
    const unsigned char* gray = data.Data();
    ImageData levels;
    levels.Load(gray, data.Width(), data.Height(), 1);
    bool confirmed = false;
    double text = 0.0;
    const bool plainFirst = m_plainLevels != nullptr;
    // The text lines read the levels as they are, before these become the
    // reset levels that the boundary fit reads.
    if (plainFirst)
        confirmed = TextLinesAngle(levels, blurMode, false, text);
    ResetLevels();
    if (!GetBoundarySkewAngle(data, angle, blurMode, nullptr))
        return false;
    if (NextToNoInk(levels))
        angle = 0.0;
    if (!plainFirst)
        confirmed = TextLinesAngle(levels, blurMode, false, text);
    if (confirmed)
        angle = text;
    else if (std::isfinite(m_sheetTilt))
        angle = m_sheetTilt * kPi / 180.0; // the same boundary, fitted along both whole side edges
    else if (std::fabs(angle) * 180.0 / kPi >= 1.0 && !BoundaryStands(levels, angle * 180.0 / kPi))
        angle = 0.0; // a fit that followed glyphs or specks, not a picture's edges
    return true;
}

bool SkewManager::TextLinesAngle(ImageData& data, int blurMode, bool textPage, double& angle)
{
    // Text lines are searched on the sheet alone, on rays along every row:
    // the tenth decides the whole-degree correction of a page tilted by a
    // whole degree, and rays every tenth row leave it a tenth off on many
    // real pages, and on a few lines of large type even the whole degree
    // (their phase against the text lines changes with the angle, so the
    // best whole degree can lie two or three degrees off the lines' peak).
    //
    // Levels given with their reset: the text lines are searched and
    // confirmed on the levels as they are, where thin type keeps its
    // strokes. The sheet's geometry (its spans, side edges and boundary)
    // and the confirmation of a turn by it read the reset levels: in those
    // the painted border leaves the image edges light, and a photo's
    // mid-tones, which along the levels as they are outweigh the few lines
    // along the sheet's edges, are gone.
    const bool plain = m_plainLevels != nullptr && data.Data() == m_plainLevels;
    const unsigned width = data.Width(), height = data.Height();
    const unsigned char* gray = data.Data();
    const std::vector<std::pair<int, int>> sheetSpans = SheetSpans(data, plain ? &m_reset : nullptr);
    const bool framed = OutsideShare(sheetSpans, int(width), int(height)) >= kDarkBackgroundShare;
    const double edges = framed ? SheetEdgesTilt(sheetSpans, int(width)) : kNaN;
    m_sheetTilt = edges;

    TextView lines = MakeTextView(data, plain ? SheetSpans(data, nullptr) : sheetSpans);
    m_rayStep = 10;
    const TextEstimate estimate = SearchText(*lines.text, 1, 1);
    m_lastTextAngle = estimate.degrees;
    m_lastTextEvidence = estimate.evidence;
    m_lastConfirmation = Confirmation();
    const Confirmation linesConfirmation =
        std::fabs(estimate.lines) >= 1.0 ? Scored(*lines.text, estimate.lines, kLinesParts) : Confirmation();
    // The sheet's geometry is confirmed on a view of its own: the view of the
    // levels as they are is let go first, so that only one is held.
    if (plain)
        lines = TextView();
    const bool clear = estimate.evidence >= kClearTextEvidence;
    // On a picture, text lines that are not clear may still confirm a turn
    // of their own, but do not say that the picture is straight.
    const bool straightCounts = textPage || clear;
    // The candidates, the most trusted first: the tilt of the sheet's side
    // edges when both agree; on a sheet with a dark background around it and
    // hardly any clear text lines, the sheet's boundary when a side is
    // trusted; then the text search's angle. Where the side edges are found,
    // the boundary, a coarser fit of the same sheet, may confirm their
    // whole-degree correction at an angle of its own, but not decide another
    // one: a few tenths off them across a whole degree, it turns the page a
    // degree short. Nor may it decide another whole degree than text lines
    // that confirm their own angle within a degree of it: these are found
    // along every row in tenths, the boundary only fitted along the ink's
    // outline.
    std::vector<double> candidates;
    if (std::isfinite(edges))
        candidates.push_back(edges);
    if (textPage && framed && !clear) {
        if (plain)
            ResetLevels();
        double boundary = 0.0;
        bool trusted = false;
        if (GetBoundarySkewAngle(data, boundary, blurMode, &trusted) && trusted) {
            const double degrees = boundary * 180.0 / kPi;
            const bool besideEdges = std::isfinite(edges) && std::trunc(degrees) != std::trunc(edges);
            const bool besideLines = linesConfirmation.confirmed && std::fabs(degrees - estimate.lines) < 1.0 &&
                                     std::trunc(degrees) != std::trunc(estimate.lines);
            if (!besideEdges && !besideLines)
                candidates.push_back(degrees);
        }
    }
    const size_t sheetCandidates = candidates.size();
    candidates.push_back(estimate.lines);
    auto turn = [&](double degrees) {
        if (std::fabs(degrees - std::round(degrees)) <= kNearWholeDegree &&
            std::fabs(edges - degrees) <= kEdgesNearText) {
            const double nearest = std::round(edges);
            degrees = std::fabs(edges - nearest) <= kWholeDegree ? nearest : edges;
        }
        angle = degrees * kPi / 180.0;
        return true;
    };
    // Under a degree nothing is turned; any larger turn needs the text's
    // confirmation. The first confirmed candidate wins, else the first one
    // under a degree; without either the page stays as it is.
    TextView sheet;
    ImageData resetLevels;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const double degrees = candidates[i];
        if (std::fabs(degrees) < 1.0)
            continue;
        if (i < sheetCandidates) {
            if (!sheet.text) {
                if (plain) {
                    ResetLevels();
                    resetLevels.Load(gray, width, height, 1);
                    sheet = MakeTextView(resetLevels, sheetSpans);
                } else {
                    sheet = std::move(lines);
                }
            }
            m_lastConfirmation = Scored(*sheet.text, degrees, kSheetParts);
        } else {
            m_lastConfirmation = linesConfirmation;
        }
        if (m_lastConfirmation.confirmed)
            return turn(degrees);
    }
    for (double degrees : candidates) {
        if (std::fabs(degrees) < 1.0 && straightCounts) {
            angle = degrees * kPi / 180.0;
            return true;
        }
    }
    return false;
}
