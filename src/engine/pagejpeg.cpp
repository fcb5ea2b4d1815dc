#include "pagejpeg.h"

#include "pixels.h"

#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace vexa {
namespace pagejpeg {

namespace {

// Rows of one block row with 4:2:0 sampling, and block rows per strip step:
// strips start at multiples of 8 block rows, so the restart markers a strip
// writes itself (RST0..RST7 from its start) are the ones the whole file needs.
constexpr int kBlockRows = 16;
constexpr int kStripStep = 8;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool warned;
};

void onError(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// Any warning (corrupt data, premature end) makes our own file unusable.
void onMessage(j_common_ptr info, int level)
{
    if (level < 0)
        reinterpret_cast<ErrorManager *>(info->err)->warned = true;
}

void onOutput(j_common_ptr)
{
}

void setUpErrors(ErrorManager &err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.pub.output_message = onOutput;
    err.warned = false;
}

// The compressed bytes of all strips of one page, in chunks carved in turn
// from one piece of page memory: a strip takes the next chunk when it has
// filled its last, so the bytes lie close together, only as much memory is
// touched as the file needs, and the next page's strips reuse it.
class ChunkStore
{
public:
    static constexpr size_t kChunk = 32 * 1024;

    explicit ChunkStore(size_t capacity) : m_memory(capacity, pixels::Use::Part) {}

    // kChunk bytes, or null when no memory is left.
    uchar *take()
    {
        const size_t at = m_used.fetch_add(kChunk);
        if (!m_memory.isNull() && at + kChunk <= m_memory.size())
            return m_memory.data() + at;
        QMutexLocker lock(&m_mutex);
        m_extra.emplace_back(new (std::nothrow) uchar[kChunk]);
        return m_extra.back().get();
    }

private:
    pixels::Buffer m_memory;
    std::atomic<size_t> m_used{0};
    QMutex m_mutex;
    std::vector<std::unique_ptr<uchar[]>> m_extra;  // guarded by m_mutex
};

// One strip's bytes: whole chunks, the last one filled up to `lastUsed`.
struct Strip {
    jpeg_destination_mgr pub;  // first, so libjpeg's pointer is the strip's
    ChunkStore *store = nullptr;
    std::vector<uchar *> chunks;
    size_t lastUsed = 0;

    size_t size() const { return chunks.empty() ? 0 : (chunks.size() - 1) * ChunkStore::kChunk + lastUsed; }
    uchar byteAt(size_t at) const { return chunks[at / ChunkStore::kChunk][at % ChunkStore::kChunk]; }
    // Hands the bytes [from, to) to `sink` chunk by chunk.
    bool copy(size_t from, size_t to, const std::function<bool(const char *, qsizetype)> &sink) const
    {
        while (from < to) {
            const size_t offset = from % ChunkStore::kChunk;
            const size_t n = std::min(to - from, ChunkStore::kChunk - offset);
            if (!sink(reinterpret_cast<const char *>(chunks[from / ChunkStore::kChunk] + offset), qsizetype(n)))
                return false;
            from += n;
        }
        return true;
    }
};

bool nextChunk(j_compress_ptr info)
{
    auto *strip = reinterpret_cast<Strip *>(info->dest);
    uchar *chunk = strip->store->take();
    if (chunk == nullptr)
        return false;
    strip->chunks.push_back(chunk);
    strip->pub.next_output_byte = chunk;
    strip->pub.free_in_buffer = ChunkStore::kChunk;
    return true;
}

void startStrip(j_compress_ptr info)
{
    reinterpret_cast<Strip *>(info->dest)->chunks.clear();
    if (!nextChunk(info))
        ERREXIT(info, JERR_OUT_OF_MEMORY);
}

boolean stripFull(j_compress_ptr info)
{
    if (!nextChunk(info))
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    return TRUE;
}

void endStrip(j_compress_ptr info)
{
    auto *strip = reinterpret_cast<Strip *>(info->dest);
    strip->lastUsed = ChunkStore::kChunk - strip->pub.free_in_buffer;
}

// Encodes `rows` rows of 32-bit pixels into `strip`; rowAt(i) gives row i,
// asked for in order.
bool encodeRows(const std::function<const uchar *(int)> &rowAt, int width, int rows, int quality, int xDensity,
                int yDensity, Strip &strip)
{
    jpeg_compress_struct info;
    ErrorManager err;
    setUpErrors(err);
    info.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    strip.pub.init_destination = startStrip;
    strip.pub.empty_output_buffer = stripFull;
    strip.pub.term_destination = endStrip;
    info.dest = &strip.pub;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(rows);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    if (quality >= 0)
        jpeg_set_quality(&info, quality > 100 ? 100 : quality, TRUE);
    info.density_unit = 1;
    info.X_density = UINT16(xDensity);
    info.Y_density = UINT16(yDensity);
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rowAt(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

struct Layout {
    int width = 0;
    int height = 0;
    int densityUnit = 0;
    int xDensity = 0;
    int yDensity = 0;
    qsizetype sofHeight = 0;  // offset of the two height bytes in SOF0
    qsizetype sosEnd = 0;     // first byte of entropy-coded data
    std::vector<qsizetype> rowStart;  // entropy data of each block row
    std::vector<qsizetype> rowEnd;
};

int be16(const uchar *p)
{
    return (p[0] << 8) | p[1];
}

// Recognises a file written by `encode` (4:2:0 baseline with a restart
// marker after every block row) and finds its block rows.
DecodeResult parse(const QByteArray &data, Layout &layout)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return NotOurs;
    qsizetype pos = 2;
    int interval = -1;
    bool sof = false;
    while (pos + 4 <= n) {
        if (p[pos] != 0xFF)
            return NotOurs;
        const uchar marker = p[pos + 1];
        const int length = be16(p + pos + 2);
        if (length < 2 || pos + 2 + length > n)
            return NotOurs;
        const uchar *seg = p + pos + 4;
        if (marker == 0xC0) {
            if (length != 17 || seg[0] != 8 || seg[5] != 3)
                return NotOurs;
            layout.height = be16(seg + 1);
            layout.width = be16(seg + 3);
            layout.sofHeight = pos + 5;
            // Y sampled 2 x 2, Cb and Cr 1 x 1.
            if (seg[7] != 0x22 || seg[10] != 0x11 || seg[13] != 0x11)
                return NotOurs;
            sof = true;
        } else if (marker == 0xE0 && length >= 16 && std::memcmp(seg, "JFIF", 5) == 0) {
            layout.densityUnit = seg[7];
            layout.xDensity = be16(seg + 8);
            layout.yDensity = be16(seg + 10);
        } else if (marker == 0xDD) {
            if (length != 4)
                return NotOurs;
            interval = be16(seg);
        } else if (marker == 0xDA) {
            // One scan holding all three components; a file with a scan per
            // component has no rows of blocks to cut it at.
            if (length < 3 || seg[0] != 3)
                return NotOurs;
            layout.sosEnd = pos + 2 + length;
            break;
        } else if ((marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)) {
            return NotOurs;  // progressive, lossless or arithmetic coding
        }
        pos += 2 + length;
    }
    if (!sof || layout.sosEnd == 0 || layout.width <= 0 || layout.height <= 0)
        return NotOurs;
    const int blockRows = (layout.height + kBlockRows - 1) / kBlockRows;
    if (interval != (layout.width + 15) / 16)
        return NotOurs;
    // From here on the file claims to be one of ours: a broken row structure
    // is damage (truncation, lost bytes), not a reason to guess.
    layout.rowStart.reserve(size_t(blockRows));
    layout.rowEnd.reserve(size_t(blockRows));
    layout.rowStart.push_back(layout.sosEnd);
    int expected = 0;
    for (qsizetype i = layout.sosEnd; i + 1 < n; ++i) {
        if (p[i] != 0xFF)
            continue;
        const uchar m = p[i + 1];
        if (m == 0x00 || m == 0xFF)
            continue;
        if (m >= 0xD0 && m <= 0xD7) {
            if (m - 0xD0 != expected)
                return Damaged;
            expected = (expected + 1) % 8;
            layout.rowEnd.push_back(i);
            layout.rowStart.push_back(i + 2);
            ++i;
            continue;
        }
        if (m == 0xD9) {
            layout.rowEnd.push_back(i);
            break;
        }
        return Damaged;
    }
    return int(layout.rowStart.size()) == blockRows && layout.rowEnd.size() == layout.rowStart.size() ? Decoded
                                                                                                  : Damaged;
}

// Decodes block rows [first, last) of the file into the image rows from
// `keepFrom` to `keepTo` (pixel rows); other rows of the range only give the
// chroma smoothing its neighbours.
bool decodeRows(const QByteArray &data, const Layout &layout, int first, int last, int keepFrom, int keepTo,
                uchar *bits, qsizetype stride, uchar *scratch)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const int top = first * kBlockRows;
    const int rows = std::min(layout.height, last * kBlockRows) - top;
    std::vector<uchar> stream;
    qsizetype size = layout.sosEnd + 2;
    for (int r = first; r < last; ++r)
        size += layout.rowEnd[size_t(r)] - layout.rowStart[size_t(r)] + 2;
    stream.reserve(size_t(size));
    stream.insert(stream.end(), p, p + layout.sosEnd);
    stream[size_t(layout.sofHeight)] = uchar(rows >> 8);
    stream[size_t(layout.sofHeight) + 1] = uchar(rows & 0xFF);
    for (int r = first; r < last; ++r) {
        stream.insert(stream.end(), p + layout.rowStart[size_t(r)], p + layout.rowEnd[size_t(r)]);
        if (r + 1 < last) {
            stream.push_back(0xFF);
            stream.push_back(uchar(0xD0 + (r - first) % 8));
        }
    }
    stream.push_back(0xFF);
    stream.push_back(0xD9);

    jpeg_decompress_struct info;
    ErrorManager err;
    setUpErrors(err);
    info.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    if (int(info.output_width) != layout.width || int(info.output_height) != rows || info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        const int y = top + int(info.output_scanline);
        JSAMPROW row = (y >= keepFrom && y < keepTo) ? bits + qsizetype(y) * stride : scratch;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return !err.warned;
}

}  // namespace

bool encodes(const QImage &image)
{
    return !image.isNull() && (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32) &&
           image.width() <= 65500 && image.height() <= 65500;
}

namespace {

// Encodes the strips side by side, then hands the file's bytes in order to
// `sink`: `total` first (the file's size), then the pieces.
// `bits` (a row every `stride` bytes) holds the rows, or null when
// rows.render makes them.
bool encodeTo(const RowSource &rows, const uchar *bits, qsizetype stride, int quality,
              const std::function<void(qsizetype total)> &sizeKnown,
              const std::function<bool(const char *, qsizetype)> &sink)
{
    const int width = rows.width;
    const int height = rows.height;
    if (width <= 0 || height <= 0 || width > 65500 || height > 65500 || (bits == nullptr && !rows.render))
        return false;
    const int blockRows = (height + kBlockRows - 1) / kBlockRows;
    const int threads = pixels::parallelAllowed() ? QThreadPool::globalInstance()->maxThreadCount() : 1;
    // Strips of whole multiples of 8 block rows, about two per thread.
    int stripBlocks = (blockRows + 2 * threads - 1) / (2 * threads);
    stripBlocks = std::max(kStripStep, (stripBlocks + kStripStep - 1) / kStripStep * kStripStep);
    const int strips = (blockRows + stripBlocks - 1) / stripBlocks;
    const int xDensity = std::max(1, qRound(rows.dotsPerMeterX * 0.0254));
    const int yDensity = std::max(1, qRound(rows.dotsPerMeterY * 0.0254));
    // Address room for a byte per pixel and a chunk per strip; what a page
    // needs beyond that comes from the heap.
    ChunkStore store(size_t(width) * size_t(height) + size_t(strips) * 2 * ChunkStore::kChunk);
    std::vector<Strip> parts(static_cast<size_t>(strips));
    for (Strip &part : parts)
        part.store = &store;
    // Made rows come one block row at a time, into a band of the strip's own
    // that it reuses; the bands lie side by side in one piece of page memory.
    const qsizetype bandStride = qsizetype(width) * 4;
    const size_t bandBytes = size_t(bandStride) * kBlockRows;
    const pixels::Buffer bands(bits == nullptr ? bandBytes * size_t(strips) : 0);
    if (bits == nullptr && bands.isNull())
        return false;
    std::atomic<bool> failed{false};
    pixels::forRows(strips, qint64(width) * stripBlocks * kBlockRows, [&](int s0, int s1) {
        for (int s = s0; s < s1; ++s) {
            uchar *const band = bits == nullptr ? bands.data() + bandBytes * size_t(s) : nullptr;
            const int y0 = s * stripBlocks * kBlockRows;
            const int y1 = std::min(height, y0 + stripBlocks * kBlockRows);
            auto rowAt = [&](int i) -> const uchar * {
                const int y = y0 + i;
                if (bits != nullptr)
                    return bits + qsizetype(y) * stride;
                if (i % kBlockRows == 0)
                    rows.render(y, std::min(y1, y + kBlockRows), band, bandStride);
                return band + qsizetype(i % kBlockRows) * bandStride;
            };
            if (!encodeRows(rowAt, width, y1 - y0, quality, xDensity, yDensity, parts[size_t(s)]))
                failed = true;
        }
    });
    if (failed)
        return false;
    // Strip 0 brings the headers; its frame height becomes the page's.
    const Strip &head = parts[0];
    const size_t headSize = head.size();
    size_t sofHeight = 0;
    size_t sosEnd = 0;
    for (size_t pos = 2; pos + 4 <= headSize;) {
        const size_t length = (size_t(head.byteAt(pos + 2)) << 8) | head.byteAt(pos + 3);
        if (head.byteAt(pos + 1) == 0xC0)
            sofHeight = pos + 5;
        if (head.byteAt(pos + 1) == 0xDA) {
            sosEnd = pos + 2 + length;
            break;
        }
        pos += 2 + length;
    }
    if (sofHeight == 0 || sosEnd == 0 || sofHeight + 2 > sosEnd)
        return false;
    qsizetype total = qsizetype(headSize);
    for (int s = 1; s < strips; ++s)
        total += qsizetype(parts[size_t(s)].size() - sosEnd);
    sizeKnown(total);
    const char height16[2] = {char(height >> 8), char(height & 0xFF)};
    static const char rst7[2] = {char(0xFF), char(0xD7)};
    static const char eoi[2] = {char(0xFF), char(0xD9)};
    // Without strip 0's end marker; each strip's own headers end where strip 0's do.
    if (!head.copy(0, sofHeight, sink) || !sink(height16, 2) || !head.copy(sofHeight + 2, headSize - 2, sink))
        return false;
    for (int s = 1; s < strips; ++s) {
        const Strip &part = parts[size_t(s)];
        if (!sink(rst7, 2) || !part.copy(sosEnd, part.size() - 2, sink))
            return false;
    }
    return sink(eoi, 2);
}

// The size and resolution of an image; its rows are read in place.
RowSource shapeOf(const QImage &image)
{
    RowSource rows;
    if (!encodes(image))
        return rows;
    rows.width = image.width();
    rows.height = image.height();
    rows.dotsPerMeterX = image.dotsPerMeterX();
    rows.dotsPerMeterY = image.dotsPerMeterY();
    return rows;
}

}  // namespace

bool encode(const QImage &image, int quality, QByteArray &out)
{
    out.clear();
    const bool ok = encodeTo(
        shapeOf(image), image.constBits(), image.bytesPerLine(), quality, [&](qsizetype total) { out.reserve(total); },
        [&](const char *data, qsizetype size) {
            out.append(data, size);
            return true;
        });
    if (!ok)
        out.clear();
    return ok;
}

namespace {

bool writeTo(const RowSource &rows, const uchar *bits, qsizetype stride, int quality, QIODevice &device)
{
    // The pieces (markers of two bytes among them) go out in blocks.
    constexpr qsizetype kBlock = 64 * 1024;
    const std::unique_ptr<char[]> block(new (std::nothrow) char[kBlock]);
    if (!block)
        return false;
    qsizetype used = 0;
    auto flush = [&] {
        const bool ok = used == 0 || device.write(block.get(), used) == used;
        used = 0;
        return ok;
    };
    const bool encoded = encodeTo(
        rows, bits, stride, quality, [](qsizetype) {},
        [&](const char *data, qsizetype size) {
            while (size > 0) {
                const qsizetype n = std::min(size, kBlock - used);
                std::memcpy(block.get() + used, data, size_t(n));
                used += n;
                data += n;
                size -= n;
                if (used == kBlock && !flush())
                    return false;
            }
            return true;
        });
    return encoded && flush();
}

}  // namespace

bool write(const QImage &image, int quality, QIODevice &device)
{
    return writeTo(shapeOf(image), image.constBits(), image.bytesPerLine(), quality, device);
}

bool write(const RowSource &rows, int quality, QIODevice &device)
{
    return writeTo(rows, nullptr, 0, quality, device);
}

DecodeResult decode(const QByteArray &data, QImage &image, QImage (*allocate)(int, int, QImage::Format))
{
    Layout layout;
    const DecodeResult recognised = parse(data, layout);
    if (recognised != Decoded)
        return recognised;
    image = allocate(layout.width, layout.height, QImage::Format_RGB32);
    if (image.isNull())
        return Damaged;
    uchar *const bits = image.bits();  // detached once, before the threads write
    const qsizetype stride = image.bytesPerLine();
    const int blockRows = int(layout.rowStart.size());
    const int threads = pixels::parallelAllowed() ? QThreadPool::globalInstance()->maxThreadCount() : 1;
    const int stripBlocks = std::max(4, (blockRows + 2 * threads - 1) / (2 * threads));
    const int strips = (blockRows + stripBlocks - 1) / stripBlocks;
    std::atomic<bool> failed{false};
    pixels::forRows(strips, qint64(layout.width) * stripBlocks * kBlockRows, [&](int s0, int s1) {
        std::vector<uchar> scratch(size_t(layout.width) * 4);
        for (int s = s0; s < s1 && !failed; ++s) {
            const int first = s * stripBlocks;
            const int last = std::min(blockRows, first + stripBlocks);
            // One block row of overlap on each side for the chroma smoothing.
            if (!decodeRows(data, layout, std::max(0, first - 1), std::min(blockRows, last + 1),
                            first * kBlockRows, std::min(layout.height, last * kBlockRows), bits, stride,
                            scratch.data()))
                failed = true;
        }
    });
    if (failed) {
        image = QImage();
        return Damaged;
    }
    // Resolution as the image library's reader takes it from the JFIF header.
    if (layout.densityUnit == 1) {
        image.setDotsPerMeterX(int(100. * layout.xDensity / 2.54));
        image.setDotsPerMeterY(int(100. * layout.yDensity / 2.54));
    } else if (layout.densityUnit == 2) {
        image.setDotsPerMeterX(int(100. * layout.xDensity));
        image.setDotsPerMeterY(int(100. * layout.yDensity));
    }
    return Decoded;
}

}  // namespace pagejpeg
}  // namespace vexa
