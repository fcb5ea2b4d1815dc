#include "pixels.h"

#include "pagejpeg.h"
#include "parallelfor.h"
#include "UtilSaveFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QThreadPool>

#include <sys/mman.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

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

struct MappedBlock {
    void *base;
    size_t length;
};

void releaseMappedBlock(void *info)
{
    auto *block = static_cast<MappedBlock *>(info);
    munmap(block->base, block->length);
    delete block;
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
    if (bytes < kHugeAllocThreshold || format == QImage::Format_Indexed8 || depth < 8)
        return QImage(width, height, format);
    const size_t length = size_t(bytes) + kHugePage;
    void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return QImage(width, height, format);
    auto aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    madvise(reinterpret_cast<void *>(aligned), size_t(bytes), MADV_HUGEPAGE);
    auto *block = new MappedBlock{base, length};
    QImage image(reinterpret_cast<uchar *>(aligned), width, height, bytesPerLine, format, releaseMappedBlock,
                 block);
    if (image.isNull())
        releaseMappedBlock(block);
    return image;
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
    if (size.isValid() && format != QImage::Format_Invalid)
        image = allocate(size.width(), size.height(), format);
    else
        image = QImage();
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
