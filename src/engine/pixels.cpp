#include "pixels.h"

#include "pagejpeg.h"
#include "parallelfor.h"
#include "UtilSaveFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace vexa {

namespace {

// The largest scan, 1200 dpi over 216 x 356 mm, is about 686 MB at 32 bits.
constexpr int kAllocationLimitMB = 1024;
constexpr qint64 kMaxImageBytes = qint64(kAllocationLimitMB) * 1024 * 1024;
// Below these an image, or scratch memory, is allocated the ordinary way.
constexpr qint64 kPageImageBytes = 8 * 1024 * 1024;
constexpr qint64 kScratchBytes = 256 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;
// Pages from this size on are encoded in strips (restart markers cost a
// little size on small pictures such as the thumbnail).
constexpr qint64 kStripCodecPixels = 1 << 20;

// Page-sized memory is kept for reuse. A fresh mapping costs the kernel a
// zeroed page for every page the pixels touch, and unmapping it flushes the
// TLBs of every core the pool's threads ran on; the steps of one page and the
// pages after it need memory of the same few sizes again and again. All of it
// is carved from one reserved address range: a released part goes back and
// is handed out again, uninitialised, to the next request it can hold, and
// parts freed side by side merge, so the estimator's arrays of one step and
// the rotated page of the next use the same memory. Untouched reserved
// memory costs nothing; the kernel backs the touched part with huge pages.
class PageArena
{
public:
    static PageArena &instance()
    {
        // Never destroyed: images may be released after static destructors ran.
        static PageArena *arena = new PageArena;
        return *arena;
    }

    // At least `bytes` of the range (the requested part addressable), or
    // null when the range is not there or has no room left.
    uchar *take(size_t bytes, pixels::Use use)
    {
        if (m_base == nullptr || bytes == 0 || bytes > m_size)
            return nullptr;
        const size_t length = (bytes + kGrain - 1) & ~(kGrain - 1);
        uchar *part = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            // The smallest free part that holds it, the lowest of equal ones.
            auto best = m_free.end();
            for (auto it = m_free.begin(); it != m_free.end(); ++it)
                if (it->second >= length && (best == m_free.end() || it->second < best->second))
                    best = it;
            size_t offset = 0;
            if (best != m_free.end()) {
                offset = best->first;
                const size_t rest = best->second - length;
                m_free.erase(best);
                if (rest > 0)
                    m_free.emplace(offset + length, rest);
            } else {
                if (length > m_size - m_top)
                    return nullptr;
                offset = m_top;
                m_top += length;
                // Fresh memory from here on: what lies free is given back
                // first, so the resident set does not exceed what is in use
                // beside this request.
                if (m_top > m_touched) {
                    for (const auto &[at, size] : m_free)
                        release(at, at + size);
                    m_touched = m_top;
                }
            }
            m_live.emplace(offset, length);
            m_lastUse = m_clock.elapsed();
            part = m_base + offset;
        }
        unpoison(part, bytes);
        poison(part + bytes, length - bytes);
        if (use == pixels::Use::Whole)
            populate(part, bytes);
        return part;
    }

    bool owns(const void *p) const
    {
        const auto *b = static_cast<const uchar *>(p);
        return m_base != nullptr && b >= m_base && b < m_base + m_size;
    }

    void give(uchar *part)
    {
        {
            QMutexLocker lock(&m_mutex);
            const auto live = m_live.find(size_t(part - m_base));
            if (live == m_live.end())
                return;
            size_t offset = live->first;
            size_t length = live->second;
            m_live.erase(live);
            poison(part, length);
            // Merged with the free parts on either side.
            auto next = m_free.lower_bound(offset);
            if (next != m_free.begin()) {
                auto prev = std::prev(next);
                if (prev->first + prev->second == offset) {
                    offset = prev->first;
                    length += prev->second;
                    m_free.erase(prev);
                }
            }
            if (next != m_free.end() && next->first == offset + length) {
                length += next->second;
                m_free.erase(next);
            }
            if (offset + length == m_top)
                m_top = offset;  // the top of the used range, still resident up to m_touched
            else
                m_free.emplace(offset, length);
            m_lastUse = m_clock.elapsed();
        }
        scheduleTrim();
    }

    // Gives the free memory back to the kernel when nothing was taken or
    // released for `idleMs`; true when that is still to come.
    bool trim(qint64 idleMs)
    {
        QMutexLocker lock(&m_mutex);
        if (m_clock.elapsed() - m_lastUse < idleMs)
            return true;
        releaseFree();
        return false;
    }

private:
    PageArena()
    {
        m_clock.start();
        keepFreedHeap();
        // Address space only: nothing is committed until it is touched.
        const size_t length = kReserve + kHugePage;
        void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            return;
        m_base = reinterpret_cast<uchar *>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) &
                                           ~uintptr_t(kHugePage - 1));
        m_size = kReserve;
        madvise(m_base, m_size, MADV_HUGEPAGE);
    }

    // The pool's threads each get a heap of their own from the C library,
    // which by default grows it by what a request needs and gives back what
    // is freed at its top. Each of these calls stalls the process's other
    // threads on the address space's lock, and giving back interrupts every
    // core they run on to flush its address cache. A page's steps allocate
    // and free the same scratch again and again: a heap grows in larger
    // steps and keeps up to 8 MB free instead. Setting that fixes the size
    // from which a block is mapped on its own (the library would raise it
    // as such blocks are freed), so it is set above a page's scratch blocks.
    static void keepFreedHeap()
    {
#ifdef __GLIBC__
        mallopt(M_TOP_PAD, 8 << 20);
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
    }

    // The kernel takes back the free parts and the free top of the range;
    // they stay free and come back zeroed when touched. Under the mutex: a
    // part handed out meanwhile must not lose what is written to it.
    void releaseFree()
    {
        for (const auto &[offset, length] : m_free)
            release(offset, offset + length);
        if (m_touched > m_top)
            release(m_top, m_touched);
        m_touched = m_top;
    }
    // Makes the part's memory resident before its user's threads write it,
    // each huge page faulted in by one thread: rows spread over the pool's
    // threads fault the same fresh huge pages from many threads at once,
    // which costs the kernel several times as long. Memory already resident
    // (most of it, after the first page) is left alone.
    static void populate(uchar *part, size_t bytes)
    {
        static const size_t page = size_t(sysconf(_SC_PAGESIZE));
        uchar *const from = part;
        uchar *const to = part + ((bytes + page - 1) & ~(page - 1));
        std::vector<unsigned char> resident(size_t(to - from) / page);
        if (mincore(from, size_t(to - from), resident.data()) != 0)
            return;
        std::vector<std::pair<uchar *, uchar *>> missing;
        for (uchar *a = from; a < to;) {
            const uintptr_t huge = reinterpret_cast<uintptr_t>(a) & ~uintptr_t(kHugePage - 1);
            uchar *const b = std::min(to, reinterpret_cast<uchar *>(huge + kHugePage));
            const auto first = resident.begin() + long(size_t(a - from) / page);
            const auto end = resident.begin() + long(size_t(b - from) / page);
            if (std::any_of(first, end, [](unsigned char r) { return (r & 1) == 0; }))
                missing.emplace_back(a, b);
            a = b;
        }
        // A write to each small page (the part is uninitialised): a fault
        // takes the lock of the range's mapping only, where a populating
        // call would hold the process's and stall threads that map memory.
        const auto one = [&](int i) {
            for (uchar *p = missing[size_t(i)].first; p < missing[size_t(i)].second; p += page)
                *reinterpret_cast<volatile uchar *>(p) = 0;
        };
        if (missing.size() > 1)
            parallel::For(int(missing.size()), one);
        else if (!missing.empty())
            one(0);
    }

    // Only the huge pages wholly inside [from, to): splitting one that a
    // part in use shares would cost more than it gives back.
    void release(size_t from, size_t to)
    {
        from = (from + kHugePage - 1) & ~(kHugePage - 1);
        to &= ~(kHugePage - 1);
        if (from < to)
            madvise(m_base + from, to - from, MADV_DONTNEED);
    }

    // Under AddressSanitizer a free part, and the part of a request past
    // what was asked for, cannot be touched unnoticed.
    static void poison(const uchar *p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
    static void unpoison(const uchar *p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }

    // Free memory goes back to the kernel after a few idle seconds, so a
    // window left open does not hold the memory of its last pages' steps.
    // The timer runs on the application's thread, whichever thread freed.
    void scheduleTrim()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (app == nullptr || m_trimScheduled.exchange(true))
            return;
        QMetaObject::invokeMethod(
            app, [this] { QTimer::singleShot(kIdleMs, QCoreApplication::instance(), [this] { trimLater(); }); },
            Qt::QueuedConnection);
    }
    void trimLater()
    {
        m_trimScheduled = false;
        if (trim(kIdleMs))
            scheduleTrim();
    }

    // Room for several of the largest pages (686 MB each) at once.
    static constexpr size_t kReserve = size_t(16) << 30;
    static constexpr int kIdleMs = 5000;
    // Parts are carved in steps of this; the kernel backs them with huge
    // pages all the same.
    static constexpr size_t kGrain = 64 * 1024;

    uchar *m_base = nullptr;
    size_t m_size = 0;
    QMutex m_mutex;
    // Guarded by m_mutex: offset -> length, below m_top.
    std::map<size_t, size_t> m_free;
    std::map<size_t, size_t> m_live;
    size_t m_top = 0;      // end of the highest part in use
    size_t m_touched = 0;  // end of the memory that may be resident
    qint64 m_lastUse = 0;
    QElapsedTimer m_clock;
    std::atomic<bool> m_trimScheduled{false};
};

void releaseOwner(void *info)
{
    delete static_cast<QImage *>(info);
}

void releasePart(void *info)
{
    PageArena::instance().give(static_cast<uchar *>(info));
}

// Clears the bytes past each row's pixels, which a reused block holds from
// before; nothing reads them, but files written from whole rows stay the same.
void clearRowPadding(uchar *bits, qsizetype bytesPerLine, qsizetype rowBytes, int height)
{
    if (rowBytes >= bytesPerLine)
        return;
    for (int y = 0; y < height; ++y)
        std::memset(bits + y * bytesPerLine + rowBytes, 0, size_t(bytesPerLine - rowBytes));
}

}  // namespace

namespace pixels {

void raiseAllocationLimit()
{
    static const bool raised = [] {
        if (QImageReader::allocationLimit() < kAllocationLimitMB)
            QImageReader::setAllocationLimit(kAllocationLimitMB);
        return true;
    }();
    (void)raised;
}

QImage allocate(int width, int height, QImage::Format format)
{
    return allocate(width, height, format, Use::Whole);
}

QImage allocate(int width, int height, QImage::Format format, Use use)
{
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid)
        return QImage();
    const qint64 depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytesPerLine = (qint64(width) * depth + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * height;
    if (bytesPerLine > INT_MAX || bytes > kMaxImageBytes)
        return QImage();
    if (bytes < kPageImageBytes || depth < 8)
        return QImage(width, height, format);
    uchar *part = PageArena::instance().take(size_t(bytes), use);
    if (part == nullptr)
        return QImage(width, height, format);
    clearRowPadding(part, bytesPerLine, qint64(width) * depth / 8, height);
    QImage image(part, width, height, bytesPerLine, format, releasePart, part);
    if (image.isNull())
        releasePart(part);
    return image;
}

void *allocateBytes(size_t bytes, Use use)
{
    if (bytes >= size_t(kScratchBytes))
        if (void *part = PageArena::instance().take(bytes, use))
            return part;
    return ::operator new(bytes, std::nothrow);
}

void releaseBytes(void *p)
{
    if (p == nullptr)
        return;
    if (PageArena::instance().owns(p))
        PageArena::instance().give(static_cast<uchar *>(p));
    else
        ::operator delete(p);
}

Buffer::Buffer(size_t bytes, Use use)
{
    if (bytes == 0)
        return;
    m_data = static_cast<uchar *>(allocateBytes(bytes, use));
    if (m_data != nullptr)
        m_size = bytes;
}

Buffer::~Buffer()
{
    releaseBytes(m_data);
}

Buffer::Buffer(Buffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

Buffer &Buffer::operator=(Buffer &&other) noexcept
{
    Buffer gone(std::move(*this));
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    return *this;
}

QImage copyRect(const QImage &image, const QRect &rect)
{
    const QRect part = rect & image.rect();
    if (image.isNull() || part.isEmpty())
        return QImage();
    if (image.depth() < 8)
        return image.copy(part);
    QImage out = allocate(part.width(), part.height(), image.format());
    if (out.isNull())
        return QImage();
    if (image.colorCount() > 0)
        out.setColorTable(image.colorTable());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    const int depth = image.depth();
    const qint64 offset = qint64(part.left()) * depth / 8;
    const qint64 rowBytes = qint64(part.width()) * depth / 8;
    uchar *const dst = out.bits();
    const uchar *const src = image.constBits();
    const qsizetype dstStride = out.bytesPerLine();
    const qsizetype srcStride = image.bytesPerLine();
    pixels::forRows(part.height(), part.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            std::memcpy(dst + y * dstStride, src + (part.top() + y) * srcStride + offset, size_t(rowBytes));
    });
    return out;
}

bool crop(QImage &image, const QRect &rect)
{
    const QRect part = rect & image.rect();
    if (image.isNull() || part.isEmpty())
        return false;
    if (part == image.rect())
        return true;
    if (!image.isDetached() || image.depth() < 8) {
        QImage out = copyRect(image, part);
        if (out.isNull())
            return false;
        image = std::move(out);
        return true;
    }
    const int depth = image.depth();
    const qsizetype oldStride = image.bytesPerLine();
    const qsizetype newStride = (qsizetype(part.width()) * depth + 31) / 32 * 4;
    const qsizetype rowBytes = qsizetype(part.width()) * depth / 8;
    const qsizetype offset = qsizetype(part.left()) * depth / 8;
    uchar *const bits = image.bits();
    // From the top down every row moves to where it was or lower addresses,
    // never over a row still to move; so one thread, in order.
    for (int y = 0; y < part.height(); ++y) {
        uchar *const row = bits + y * newStride;
        std::memmove(row, bits + (part.top() + y) * oldStride + offset, size_t(rowBytes));
        std::memset(row + rowBytes, 0, size_t(newStride - rowBytes));
    }
    // The part keeps the whole image alive as the owner of its memory.
    auto *owner = new QImage(std::move(image));
    QImage out(bits, part.width(), part.height(), newStride, owner->format(), releaseOwner, owner);
    if (owner->colorCount() > 0)
        out.setColorTable(owner->colorTable());
    out.setDotsPerMeterX(owner->dotsPerMeterX());
    out.setDotsPerMeterY(owner->dotsPerMeterY());
    image = std::move(out);
    return true;
}

QImage copy(const QImage &image)
{
    return copyRect(image, image.rect());
}

bool parallelAllowed()
{
    return QThreadPool::globalInstance()->maxThreadCount() > 1;
}

int bytesPerPixel(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return 4;
    case QImage::Format_RGB888:
        return 3;
    default:
        return 0;
    }
}

bool allGray(const QImage &image)
{
    const int bpp = bytesPerPixel(image);
    const int width = image.width();
    std::atomic<bool> gray{true};
    forRows(image.height(), width, [&](int y0, int y1) {
        for (int y = y0; y < y1 && gray.load(std::memory_order_relaxed); ++y) {
            const uchar *p = image.constScanLine(y);
            bool rowGray = true;
            for (int x = 0; x < width; ++x, p += bpp)
                rowGray &= (p[0] == p[1]) & (p[1] == p[2]);
            if (!rowGray)
                gray.store(false, std::memory_order_relaxed);
        }
    });
    return gray.load();
}

void forRows(int rows, qint64 pixelsPerRow, const std::function<void(int, int)> &fn)
{
    parallel::ForRows(rows, pixelsPerRow, fn);
}

void forPageRows(const QImage &image, const std::function<void(int, int)> &fn)
{
    const int rows = image.height();
    const qsizetype stride = image.bytesPerLine();
    if (rows <= 0 || stride <= 0)
        return;
    // A chunk ends with the row that runs into the next huge page.
    const auto base = reinterpret_cast<uintptr_t>(image.constBits());
    const uintptr_t end = base + uintptr_t(rows) * uintptr_t(stride);
    std::vector<int> starts{0};
    for (uintptr_t page = (base & ~uintptr_t(kHugePage - 1)) + kHugePage; page < end; page += kHugePage) {
        const int y = int((page - base + uintptr_t(stride) - 1) / uintptr_t(stride));
        if (y > starts.back() && y < rows)
            starts.push_back(y);
    }
    starts.push_back(rows);
    parallel::For(int(starts.size()) - 1, [&](int i) { fn(starts[size_t(i)], starts[size_t(i) + 1]); });
}

namespace {
bool readDevice(QIODevice *device, QImage &image, QString *error)
{
    raiseAllocationLimit();
    QImageReader reader(device);
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    // Decode straight into memory of our own when the reader tells the size.
    // Cleared: a reader may leave rows it cannot decode as they are, and a
    // reused block holds another page.
    if (size.isValid() && format != QImage::Format_Invalid)
        image = allocate(size.width(), size.height(), format);
    else
        image = QImage();
    if (!image.isNull())
        image.fill(0);
    if (!reader.read(&image) || image.isNull()) {
        if (error)
            *error = reader.errorString();
        image = QImage();
        return false;
    }
    return true;
}
}  // namespace

bool readFile(const QString &path, QImage &image, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        image = QImage();
        return false;
    }
    // Page files are a few megabytes; read whole, they can be decoded in strips.
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        image = QImage();
        return false;
    }
    return readData(data, image, error);
}

bool readData(const QByteArray &data, QImage &image, QString *error)
{
    switch (pagejpeg::decode(data, image, allocate)) {
    case pagejpeg::Decoded:
        return true;
    case pagejpeg::Damaged:
        if (error)
            *error = QStringLiteral("damaged JPEG data");
        image = QImage();
        return false;
    case pagejpeg::NotOurs:
        break;
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return readDevice(&buffer, image, error);
}

bool encodeJpeg(const QImage &image, int quality, QByteArray &out)
{
    out.clear();
    if (image.isNull())
        return false;
    if (qint64(image.width()) * image.height() >= kStripCodecPixels && pagejpeg::encode(image, quality, out))
        return true;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    return writer.write(image);
}

bool writesInStrips(int width, int height)
{
    return width > 0 && height > 0 && width <= 65500 && height <= 65500 &&
           qint64(width) * height >= kStripCodecPixels;
}

bool writeJpegFile(const std::string &path, const pagejpeg::RowSource &rows, int quality)
{
    if (!writesInStrips(rows.width, rows.height))
        return false;
    SaveFile::Options options;
    options.target = SaveFile::Target::PrivateReplace;
    return SaveFile::Write(QFile::decodeName(QByteArray::fromStdString(path)),
                           [&](SaveFile::Output &out) { return pagejpeg::write(rows, quality, out); }, options);
}

bool writeJpegFile(const std::string &path, const QImage &image, int quality)
{
    if (writesInStrips(image.width(), image.height()) && pagejpeg::encodes(image)) {
        SaveFile::Options options;
        options.target = SaveFile::Target::PrivateReplace;
        if (SaveFile::Write(QFile::decodeName(QByteArray::fromStdString(path)),
                            [&](SaveFile::Output &out) { return pagejpeg::write(image, quality, out); }, options))
            return true;
    }
    QByteArray data;
    return encodeJpeg(image, quality, data) && replaceFile(path, data);
}

bool replaceFile(const std::string &path, const QByteArray &data)
{
    SaveFile::Options options;
    options.target = SaveFile::Target::PrivateReplace;
    return SaveFile::Write(QFile::decodeName(QByteArray::fromStdString(path)), data, options);
}

}  // namespace pixels

}  // namespace vexa
