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

#include <sys/mman.h>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace vexa {

namespace {

// The largest scan, 1200 dpi over 216 x 356 mm, is about 686 MB at 32 bits.
constexpr int kAllocationLimitMB = 1024;
constexpr qint64 kMaxImageBytes = qint64(kAllocationLimitMB) * 1024 * 1024;
// Below this an image is allocated the ordinary way.
constexpr qint64 kHugeAllocThreshold = 8 * 1024 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;
// Pages from this size on are encoded in strips (restart markers cost a
// little size on small pictures such as the thumbnail).
constexpr qint64 kStripCodecPixels = 1 << 20;

// Page-sized memory is kept for reuse. A fresh mapping costs the kernel a
// zeroed page for every page the pixels touch, and unmapping it flushes the
// TLBs of every core the pool's threads ran on; the steps of one page and the
// pages after it need blocks of the same few sizes again and again. A block
// goes back to the pool when its image is released and is handed out again,
// uninitialised, to the next request it can hold.
class BlockPool
{
public:
    struct Block {
        void *base = nullptr;    // the mapping
        size_t length = 0;
        uchar *data = nullptr;   // aligned to a huge page
        size_t capacity = 0;
        qint64 freedAt = 0;      // ms on the pool's clock, while free
    };

    static BlockPool &instance()
    {
        // Never destroyed: images may be released after static destructors ran.
        static BlockPool *pool = new BlockPool;
        return *pool;
    }

    // A block of at least `bytes` (the requested part addressable), or null
    // when the kernel gives no memory.
    Block *take(size_t bytes)
    {
        const size_t capacity = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        std::vector<Block *> unfit;
        {
            QMutexLocker lock(&m_mutex);
            auto best = m_free.end();
            // A block much larger than asked would keep its whole size resident
            // for a small request (the deskew levels in a page's block).
            for (auto it = m_free.begin(); it != m_free.end(); ++it)
                if ((*it)->capacity >= capacity && (*it)->capacity <= capacity + capacity / 2 &&
                    (best == m_free.end() || (*it)->capacity < (*best)->capacity))
                    best = it;
            if (best != m_free.end()) {
                Block *block = *best;
                m_free.erase(best);
                lock.unlock();
                unpoison(block->data, bytes);
                return block;
            }
            // No free block fits this one: kept, they would only add to the
            // peak beside the new mapping.
            unfit.swap(m_free);
        }
        for (Block *block : unfit)
            unmap(block);
        const size_t length = capacity + kHugePage;
        void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        auto *block = new Block;
        block->base = base;
        block->length = length;
        block->data = reinterpret_cast<uchar *>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) &
                                                ~uintptr_t(kHugePage - 1));
        block->capacity = capacity;
        madvise(block->data, capacity, MADV_HUGEPAGE);
        poison(block->data + bytes, capacity - bytes);
        return block;
    }

    void give(Block *block)
    {
        poison(block->data, block->capacity);
        Block *dropped = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            block->freedAt = m_clock.elapsed();
            m_free.push_back(block);
            if (m_free.size() > kKeptBlocks) {
                // The one unused longest.
                auto oldest = std::min_element(m_free.begin(), m_free.end(),
                                               [](Block *a, Block *b) { return a->freedAt < b->freedAt; });
                dropped = *oldest;
                m_free.erase(oldest);
            }
        }
        if (dropped)
            unmap(dropped);
        scheduleTrim();
    }

    // Unmaps the blocks unused for `idleMs` or longer; true when free blocks remain.
    bool trim(qint64 idleMs)
    {
        std::vector<Block *> idle;
        bool remain = false;
        {
            QMutexLocker lock(&m_mutex);
            const qint64 now = m_clock.elapsed();
            auto kept = std::stable_partition(m_free.begin(), m_free.end(),
                                              [&](Block *b) { return now - b->freedAt < idleMs; });
            idle.assign(kept, m_free.end());
            m_free.erase(kept, m_free.end());
            remain = !m_free.empty();
        }
        for (Block *block : idle)
            unmap(block);
        return remain;
    }

private:
    BlockPool() { m_clock.start(); }

    // Under AddressSanitizer a free block, and the part of a block past
    // what was asked for, cannot be touched unnoticed.
    static void poison(const uchar *p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
    static void unpoison(const uchar *p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
    static void unmap(Block *block)
    {
        unpoison(block->data, block->capacity);
        munmap(block->base, block->length);
        delete block;
    }

    // Free blocks go back to the kernel after a few idle seconds, so a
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

    static constexpr size_t kKeptBlocks = 4;
    static constexpr int kIdleMs = 5000;

    QMutex m_mutex;
    std::vector<Block *> m_free;  // guarded by m_mutex
    QElapsedTimer m_clock;
    std::atomic<bool> m_trimScheduled{false};
};

void releaseOwner(void *info)
{
    delete static_cast<QImage *>(info);
}

void releaseBlock(void *info)
{
    BlockPool::instance().give(static_cast<BlockPool::Block *>(info));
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
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid)
        return QImage();
    const qint64 depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytesPerLine = (qint64(width) * depth + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * height;
    if (bytesPerLine > INT_MAX || bytes > kMaxImageBytes)
        return QImage();
    if (bytes < kHugeAllocThreshold || depth < 8)
        return QImage(width, height, format);
    BlockPool::Block *block = BlockPool::instance().take(size_t(bytes));
    if (block == nullptr)
        return QImage(width, height, format);
    clearRowPadding(block->data, bytesPerLine, qint64(width) * depth / 8, height);
    QImage image(block->data, width, height, bytesPerLine, format, releaseBlock, block);
    if (image.isNull())
        releaseBlock(block);
    return image;
}

Buffer::Buffer(size_t bytes) : m_size(bytes)
{
    if (bytes == 0)
        return;
    if (bytes >= size_t(kHugeAllocThreshold))
        m_block = BlockPool::instance().take(bytes);
    if (m_block != nullptr) {
        m_data = static_cast<BlockPool::Block *>(m_block)->data;
        return;
    }
    m_data = new (std::nothrow) uchar[bytes];
    if (m_data == nullptr)
        m_size = 0;
}

Buffer::~Buffer()
{
    if (m_block != nullptr)
        releaseBlock(m_block);
    else
        delete[] m_data;
}

Buffer::Buffer(Buffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_block(std::exchange(other.m_block, nullptr))
{
}

Buffer &Buffer::operator=(Buffer &&other) noexcept
{
    Buffer gone(std::move(*this));
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_block = std::exchange(other.m_block, nullptr);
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

bool replaceFile(const std::string &path, const QByteArray &data)
{
    SaveFile::Options options;
    options.target = SaveFile::Target::PrivateReplace;
    return SaveFile::Write(QFile::decodeName(QByteArray::fromStdString(path)), data, options);
}

}  // namespace pixels

}  // namespace vexa
