#include "scanimage.h"

#include "imagedata.h"
#include "imagehelper.h"
#include "installroot.h"
#include "pagejpeg.h"
#include "pixels.h"
#include "skewmanager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QTime>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vexa {

int clamp(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

namespace {

constexpr double kPi = 3.141592653589793;
// The largest tilt the deskew step corrects, in degrees.
constexpr int kMaxDeskewDegrees = 45;
// Width of the thumbnail file.
constexpr int kShowWidth = 300;

// The pixels a turn reads: 32-bit as they are, others converted.
QImage turnSource(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
               ? image
               : image.convertToFormat(QImage::Format_ARGB32);
}

// A page turned clockwise by a whole number of degrees about its centre,
// pixel by pixel: the turned page's pixel centres are mapped back onto the
// source with the inverse turn (nearest pixel); what falls outside the
// source, or on a transparent pixel, is opaque white.
class Turn
{
public:
    // `source` is 32-bit (see turnSource) and outlives the turn; `angle` is
    // not a multiple of 360.
    Turn(const QImage &source, int angle, bool keepSize)
        : m_bits(source.constBits()), m_stride(source.bytesPerLine()), m_w0(source.width()), m_h0(source.height())
    {
        // Normalised fully: a sum of right, skew and fine angle can lie outside
        // -360..360, and the size exchange must match the turn actually made.
        const int a = ((angle % 360) + 360) % 360;
        width = m_w0;
        height = m_h0;
        if ((a >= 46 && a <= 134) || (a >= 226 && a <= 314))
            std::swap(width, height);
        int boundW;
        int boundH;
        if (a % 90 == 0) {
            // Quarter turns are exact.
            m_c = a == 180 ? -1 : 0;
            m_s = a == 90 ? 1 : (a == 270 ? -1 : 0);
            boundW = a == 180 ? m_w0 : m_h0;
            boundH = a == 180 ? m_h0 : m_w0;
        } else {
            const double rad = a * kPi / 180;
            m_c = std::cos(rad);
            m_s = std::sin(rad);
            boundW = int(std::ceil(m_w0 * std::fabs(m_c) + m_h0 * std::fabs(m_s) - 1e-9));
            boundH = int(std::ceil(m_w0 * std::fabs(m_s) + m_h0 * std::fabs(m_c) - 1e-9));
        }
        if (!keepSize) {
            width = boundW;
            height = boundH;
        }
        m_x0 = (boundW - width) / 2;
        m_y0 = (boundH - height) / 2;
        m_halfBoundW = boundW / 2.0;
        m_halfBoundH = boundH / 2.0;
        m_halfW0 = m_w0 / 2.0;
        m_halfH0 = m_h0 / 2.0;
    }

    // Pixel (x, y) of the turned page.
    QRgb pixel(int x, int y) const { return at(x, rowOffset(y)); }

    // Columns xFirst..xEnd-1 of rows first..end-1 into `out` (row `first`
    // at `out`, a row every `outStride` bytes, column x at x).
    void rows(int first, int end, int xFirst, int xEnd, uchar *out, qsizetype outStride) const
    {
        for (int y = first; y < end; ++y) {
            QRgb *dst = reinterpret_cast<QRgb *>(out + qsizetype(y - first) * outStride);
            const double v = rowOffset(y);
            for (int x = xFirst; x < xEnd; ++x)
                dst[x] = at(x, v);
        }
    }

    int width = 0;
    int height = 0;

private:
    double rowOffset(int y) const { return y + m_y0 + 0.5 - m_halfBoundH; }
    QRgb at(int x, double v) const
    {
        const double u = x + m_x0 + 0.5 - m_halfBoundW;
        const double p = u * m_c + v * m_s + m_halfW0;
        const double q = v * m_c - u * m_s + m_halfH0;
        if (!(p >= 0 && q >= 0 && p < m_w0 && q < m_h0))
            return 0xFFFFFFFF;
        const QRgb px = reinterpret_cast<const QRgb *>(m_bits + int(q) * m_stride)[int(p)];
        return qAlpha(px) == 0 ? 0xFFFFFFFF : px | 0xFF000000;
    }

    const uchar *m_bits;
    qsizetype m_stride;
    int m_w0;
    int m_h0;
    int m_x0 = 0;
    int m_y0 = 0;
    double m_c = 1;
    double m_s = 0;
    double m_halfBoundW = 0;
    double m_halfBoundH = 0;
    double m_halfW0 = 0;
    double m_halfH0 = 0;
};

// The columns and rows of a w x h image that QImage::scaledToWidth(width,
// Qt::FastTransformation) samples, taken from the toolkit itself on two
// thin images that number their columns and rows: nearest-neighbour scaling
// picks a source column per output column and a source row per output row.
bool thumbnailSamples(int w, int h, int width, std::vector<int> &columns, std::vector<int> &rows)
{
    if (w <= 0 || h <= 0 || w >= (1 << 24) || h >= (1 << 24) || width <= 0)
        return false;
    const qreal factor = qreal(width) / w;
    // Thick enough that the scaled probe keeps a row or column.
    const int thin = std::max(2, int(std::ceil(2 / factor)));
    QImage across(w, thin, QImage::Format_RGB32);
    QImage down(thin, h, QImage::Format_RGB32);
    if (across.isNull() || down.isNull())
        return false;
    for (int y = 0; y < thin; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(across.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xFF000000u | uint(x);
    }
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(down.scanLine(y));
        for (int x = 0; x < thin; ++x)
            line[x] = 0xFF000000u | uint(y);
    }
    const QImage cols = across.scaledToWidth(width, Qt::FastTransformation);
    const QImage rowsImage = down.transformed(QTransform::fromScale(factor, factor), Qt::FastTransformation);
    if (cols.width() != width || cols.height() < 1 || rowsImage.width() < 1 || rowsImage.height() < 1)
        return false;
    columns.resize(size_t(width));
    for (int x = 0; x < width; ++x)
        columns[size_t(x)] = int(cols.pixel(x, 0) & 0xFFFFFF);
    rows.resize(size_t(rowsImage.height()));
    for (int y = 0; y < rowsImage.height(); ++y)
        rows[size_t(y)] = int(rowsImage.pixel(0, y) & 0xFFFFFF);
    for (int c : columns)
        if (c >= w)
            return false;
    for (int r : rows)
        if (r >= h)
            return false;
    return true;
}

// Diagnostic line of a pipeline step: time, tag, then the step's own text.
void stepLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void stepLine(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const QByteArray now = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    qDebug("%s[%s] %s", now.constData(), "ScanImage", text);
}

// Live pages' base names, so two pages never share files.
QMutex s_namesMutex;
QSet<QString> s_liveNames;

// The decoded source of the page processed last, so that re-running its
// pipeline (rotation clicks, fine-angle steps) skips decoding the JPEG again.
// One slot only: memory does not grow with the number of pages.
struct SourceCache {
    QMutex mutex;
    const ScanImage *owner = nullptr;
    QImage image;
};

SourceCache &sourceCache()
{
    static SourceCache cache;
    return cache;
}

void dropCache(const ScanImage *owner)
{
    SourceCache &cache = sourceCache();
    QImage released;
    QMutexLocker lock(&cache.mutex);
    if (owner == nullptr || cache.owner == owner) {
        cache.owner = nullptr;
        released.swap(cache.image);  // freed after the lock is let go
    }
}

// A rectangle mapped by a scale: corner scaled and truncated, size scaled
// and truncated.
QRect scaledRect(const QRect &r, double s)
{
    const int left = int(r.left() * s);
    const int top = int(r.top() * s);
    const int right = left + int((r.right() - r.left() + 1) * s) - 1;
    const int bottom = top + int((r.bottom() - r.top() + 1) * s) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool pathExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

template <int Bpp>
struct Layout;
template <>
struct Layout<4> {
    static constexpr int b = 0, g = 1, r = 2;
};
template <>
struct Layout<3> {
    static constexpr int r = 0, g = 1, b = 2;
};

// Applies one table per channel to every pixel.
void applyTables(QImage *image, const uint8_t *tr, const uint8_t *tg, const uint8_t *tb)
{
    const int bpp = ScanImage::checkBytesPerPixel(image);
    const int width = image->width();
    uchar *const base = image->bits();  // detached once, before the threads share it
    const qsizetype stride = image->bytesPerLine();
    pixels::forRows(image->height(), width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *p = base + y * stride;
            if (bpp == 4) {
                for (int x = 0; x < width; ++x, p += 4) {
                    p[Layout<4>::b] = tb[p[Layout<4>::b]];
                    p[Layout<4>::g] = tg[p[Layout<4>::g]];
                    p[Layout<4>::r] = tr[p[Layout<4>::r]];
                }
            } else {
                for (int x = 0; x < width; ++x, p += 3) {
                    p[Layout<3>::b] = tb[p[Layout<3>::b]];
                    p[Layout<3>::g] = tg[p[Layout<3>::g]];
                    p[Layout<3>::r] = tr[p[Layout<3>::r]];
                }
            }
        }
    });
}

// Calls fn(r, g, b) -> level for every pixel and writes the level to all
// three channels.
template <int Bpp, typename Fn>
void mapToLevel(QImage *image, Fn fn)
{
    const int width = image->width();
    uchar *const base = image->bits();
    const qsizetype stride = image->bytesPerLine();
    pixels::forRows(image->height(), width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *p = base + y * stride;
            for (int x = 0; x < width; ++x, p += Bpp) {
                const uchar v = uchar(fn(p[Layout<Bpp>::r], p[Layout<Bpp>::g], p[Layout<Bpp>::b]));
                p[0] = p[1] = p[2] = v;
            }
        }
    });
}

template <typename Fn>
void mapToLevel(QImage *image, Fn fn)
{
    if (ScanImage::checkBytesPerPixel(image) == 4)
        mapToLevel<4>(image, fn);
    else
        mapToLevel<3>(image, fn);
}

}  // namespace

ScanImage::ScanImage()
{
    pixels::raiseAllocationLimit();
    chooseFileNames();
}

ScanImage::~ScanImage()
{
    qDebug("delete scan image");
    dropCache(this);
    // Only names this page created are its files; a file that appeared at a
    // name it never claimed belongs to someone else.
    if (m_filesReserved)
        for (const std::string *path : {&m_sourcePath, &m_showPath, &m_handlePath})
            ::unlink(path->c_str());
    QMutexLocker lock(&s_namesMutex);
    s_liveNames.remove(QString::fromStdString(m_sourcePath));
}

// A base name that no live page holds and that names no file yet.
bool ScanImage::chooseFileNames()
{
    const std::string folder = InstallRoot::ScanTmpDirStd() + "/";
    QMutexLocker lock(&s_namesMutex);
    if (!m_sourcePath.empty())
        s_liveNames.remove(QString::fromStdString(m_sourcePath));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    for (int attempt = 0;; ++attempt) {
        // After the 1000 random numbers of one second are used up, count on.
        const quint32 number = attempt < 2000 ? QRandomGenerator::global()->bounded(1000u) : quint32(attempt);
        Q_ASSERT(attempt < 1000000);
        const std::string source = folder + stamp.toStdString() + QStringLiteral("r%1").arg(number).toStdString();
        const QString key = QString::fromStdString(source);
        if (s_liveNames.contains(key) || pathExists(source) || pathExists(source + "show") ||
            pathExists(source + "handle"))
            continue;
        s_liveNames.insert(key);
        m_sourcePath = source;
        m_showPath = source + "show";
        m_handlePath = source + "handle";
        break;
    }
    qDebug("scan image temp file name %s", m_sourcePath.c_str());
    qDebug("scan image temp show file name %s", m_showPath.c_str());
    qDebug("scan image temp handle file name %s", m_handlePath.c_str());
    return true;
}

// Claims the three names by creating them exclusively (never through a
// link); someone else's file at a name makes the page choose new names.
bool ScanImage::reserveFiles()
{
    if (m_filesReserved)
        return true;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::vector<const std::string *> created;
        bool clash = false;
        bool failed = false;
        for (const std::string *path : {&m_sourcePath, &m_showPath, &m_handlePath}) {
            const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                (errno == EEXIST ? clash : failed) = true;
                break;
            }
            ::close(fd);
            created.push_back(path);
        }
        if (!clash && !failed) {
            m_filesReserved = true;
            return true;
        }
        for (const std::string *path : created)
            ::unlink(path->c_str());
        if (failed)
            return false;
        chooseFileNames();
    }
    return false;
}

bool ScanImage::setImage(QImage *image, unsigned int dpi, int quality)
{
    return store(image, dpi, quality, false);
}

bool ScanImage::takeImage(QImage &&image, unsigned int dpi, int quality)
{
    QImage page = std::move(image);
    return store(&page, dpi, quality, true);
}

bool ScanImage::store(QImage *image, unsigned int dpi, int quality, bool release)
{
    qDebug("set image %s", m_sourcePath.c_str());
    if (image == nullptr) {
        qDebug("save image failed, because image is nullptr");
        return false;
    }
    m_pageWidth = image->width();
    m_pageHeight = image->height();
    const QString folder = QFileInfo(QString::fromStdString(m_sourcePath)).absolutePath();
    if (!QDir().mkpath(folder)) {
        qDebug("save image path [%s] can't make", qPrintable(folder));
        return false;
    }
    if (!reserveFiles()) {
        qWarning("save image failed, cannot create the page files in %s", qPrintable(folder));
        return false;
    }
    const int dotsPerMeter = int(dpi * METER_PER_INCH);
    image->setDotsPerMeterX(dotsPerMeter);
    image->setDotsPerMeterY(dotsPerMeter);
    handleMedianBlur(image, m_medianBlurSize);

    // The previous page's source is not needed any more; free it before
    // this page's copies are made.
    dropCache(nullptr);
    QByteArray jpeg;
    const bool saved = pixels::encodeJpeg(*image, quality, jpeg) && pixels::replaceFile(m_sourcePath, jpeg);
    qDebug(saved ? "save image to %s ok" : "save image failed", m_sourcePath.c_str());
    if (!saved) {
        preHandle();
        return false;
    }
    // The scanned pixels are not needed any more: a page handed over lets
    // its memory go to the decoded source.
    if (release)
        *image = QImage();
    // The pipeline reads the source as it was stored; decoding the bytes
    // just written gives the same image as reading the file back.
    QImage source;
    QString error;
    if (!pixels::readData(jpeg, source, &error)) {
        qWarning("cannot decode the stored source %s: %s", m_sourcePath.c_str(), qPrintable(error));
        return false;
    }
    jpeg = QByteArray();
    if (!m_resetBG)
        keepSource(source);
    return runPipeline(std::move(source));
}

bool ScanImage::loadSource(QImage &image)
{
    // The background reset paints the page in place: then the kept source is
    // handed over rather than copied (a 600 dpi page is 139 MB), and the next
    // run decodes the file again.
    const bool paintsInPlace = m_resetBG;
    SourceCache &cache = sourceCache();
    {
        QMutexLocker lock(&cache.mutex);
        if (cache.owner == this && !cache.image.isNull()) {
            if (paintsInPlace) {
                image.swap(cache.image);
                cache.owner = nullptr;
            } else {
                image = cache.image;
            }
            return true;
        }
    }
    dropCache(nullptr);
    QString error;
    if (!pixels::readFile(QString::fromStdString(m_sourcePath), image, &error)) {
        qWarning("cannot read the page source %s: %s", m_sourcePath.c_str(), qPrintable(error));
        return false;
    }
    if (!paintsInPlace)
        keepSource(image);
    return true;
}

void ScanImage::keepSource(const QImage &image)
{
    SourceCache &cache = sourceCache();
    QMutexLocker lock(&cache.mutex);
    cache.owner = this;
    cache.image = image;
}

bool ScanImage::preHandle()
{
    QImage image;
    if (m_pageWidth <= 0 || !loadSource(image)) {
        qDebug("save show image failed");
        return false;
    }
    return runPipeline(std::move(image));
}

bool ScanImage::runPipeline(QImage image)
{
    m_sourceWidth = image.width();
    // A source still shared must stay as read: paint on a copy of our own
    // (made in parallel) rather than let the toolkit detach it on first write.
    if (m_resetBG && !image.isNull() && !image.isDetached())
        image = pixels::copy(image);
    handleResetBGColor(&image, m_bgColour);
    handleDeskew(&image);
    handleElimBorder(&image);
    handleManualElimBorder(&image);
    const int angle = m_rightAngle + m_skewAngle + m_fineAngle;
    if (angle % 360 != 0 && !image.isNull()) {
        bool processedSaved = false;
        bool showSaved = false;
        if (saveTurned(image, angle, processedSaved, showSaved)) {
            qDebug(showSaved ? "save show image to %s ok" : "save show image failed", m_showPath.c_str());
            return processedSaved && showSaved;
        }
    }
    handleRote(&image, angle, true);
    if (image.isNull()) {
        qDebug("save show image failed");
        return false;
    }
    // The processed page and the thumbnail are encoded side by side; the
    // caller still gets both files before this returns.
    QFuture<bool> handleSaved;
    const bool background = pixels::parallelAllowed();
    if (background)
        handleSaved = QtConcurrent::run([this, &image] { return pixels::writeJpegFile(m_handlePath, image, 100); });
    const QImage thumbnail = image.scaledToWidth(kShowWidth, Qt::FastTransformation);
    const bool showSaved = pixels::writeJpegFile(m_showPath, thumbnail, 70);
    const bool processedSaved = background ? handleSaved.result() : pixels::writeJpegFile(m_handlePath, image, 100);
    if (!processedSaved)
        qWarning("save handle image failed: %s", m_handlePath.c_str());
    qDebug(showSaved ? "save show image to %s ok" : "save show image failed", m_showPath.c_str());
    return processedSaved && showSaved;
}

bool ScanImage::saveTurned(const QImage &image, int angle, bool &processedSaved, bool &showSaved)
{
    // The turned page is needed only for its two files: the processed page
    // is coded from turned rows made strip by strip, and the thumbnail takes
    // just the pixels it shows, so no second page is held beside the source.
    const QImage source = turnSource(image);
    const Turn turn(source, angle, true);
    std::vector<int> columns;
    std::vector<int> rows;
    if (!pixels::writesInStrips(turn.width, turn.height) ||
        !thumbnailSamples(turn.width, turn.height, kShowWidth, columns, rows))
        return false;
    QImage thumbnail(kShowWidth, int(rows.size()), QImage::Format_RGB32);
    if (thumbnail.isNull())
        return false;
    qDebug("%s handle rote %d", "[ScanImage]", angle);
    pagejpeg::RowSource turned;
    turned.width = turn.width;
    turned.height = turn.height;
    turned.dotsPerMeterX = image.dotsPerMeterX();
    turned.dotsPerMeterY = image.dotsPerMeterY();
    turned.render = [&turn](int first, int end, uchar *bits, qsizetype stride) {
        // Across in tiles, so the source reads stay close together.
        constexpr int kTile = 64;
        for (int x = 0; x < turn.width; x += kTile)
            turn.rows(first, end, x, std::min(turn.width, x + kTile), bits, stride);
    };
    QFuture<bool> handleSaved;
    const bool background = pixels::parallelAllowed();
    if (background)
        handleSaved = QtConcurrent::run([this, &turned] { return pixels::writeJpegFile(m_handlePath, turned, 100); });
    thumbnail.setDotsPerMeterX(image.dotsPerMeterX());
    thumbnail.setDotsPerMeterY(image.dotsPerMeterY());
    for (int y = 0; y < thumbnail.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(thumbnail.scanLine(y));
        for (int x = 0; x < kShowWidth; ++x)
            line[x] = turn.pixel(columns[size_t(x)], rows[size_t(y)]);
    }
    showSaved = pixels::writeJpegFile(m_showPath, thumbnail, 70);
    processedSaved = background ? handleSaved.result() : pixels::writeJpegFile(m_handlePath, turned, 100);
    if (!processedSaved) {
        // A second try as the whole turned page would be written.
        QImage whole = image;
        handleRote(&whole, angle, true);
        processedSaved = !whole.isNull() && pixels::writeJpegFile(m_handlePath, whole, 100);
    }
    if (!processedSaved)
        qWarning("save handle image failed: %s", m_handlePath.c_str());
    return true;
}

bool ScanImage::setRightAngle(int angle)
{
    m_rightAngle = angle % 360;
    return preHandle();
}

bool ScanImage::rote90Left()
{
    return setRightAngle(m_rightAngle - 90);
}

bool ScanImage::rote90Right()
{
    return setRightAngle(m_rightAngle + 90);
}

bool ScanImage::setFineAngle(int angle)
{
    m_fineAngle = angle % 360;
    return preHandle();
}

bool ScanImage::setDeskew(bool on)
{
    if (m_deskew == on)
        return true;
    m_deskew = on;
    return preHandle();
}

bool ScanImage::setResetBGColor(bool on, QRgb colour)
{
    m_bgColour = colour;
    if (m_resetBG == on)
        return true;
    m_resetBG = on;
    return preHandle();
}

bool ScanImage::setMedianBlur(bool on, int size)
{
    m_medianBlur = on;
    m_medianBlurSize = size;
    return preHandle();
}

bool ScanImage::setElimBorder(bool on)
{
    m_elimBorder = on;
    m_manualCrop = false;
    return preHandle();
}

bool ScanImage::setElimBorderRect(QRect rect)
{
    m_cropRect = rect;
    m_manualCrop = true;
    return preHandle();
}

void ScanImage::setContract(int value)
{
    m_contrast = std::clamp(value, CONTRACT_MIN_VALUE, CONTRACT_MAX_VALUE);
}

void ScanImage::setBrightness(int value)
{
    m_brightness = std::clamp(value, BRIGHTNESS_MIN_VALUE, BRIGHTNESS_MAX_VALUE);
}

void ScanImage::setGamma(int value)
{
    m_gamma = value <= 0 ? GAMMA_MIN_VALUE : (value > GAMMA_MAX_VALUE ? GAMMA_MAX_VALUE : value);
}

void ScanImage::setOCROut(bool on)
{
    m_ocrOut = on;
}

void ScanImage::setShowSize(int width, int height, bool)
{
    m_showWidth = std::clamp(width, 1, 10000);
    m_showHeight = std::clamp(height, 1, 10000);
    qDebug("set show image size in (%d, %d) result is (%d, %d)", m_showWidth, m_showHeight, m_showWidth,
           m_showHeight);
}

QSize ScanImage::getImageSize() const
{
    return QSize(m_pageWidth, m_pageHeight);
}

QRect ScanImage::getElimBorderRect() const
{
    return m_cropRect;
}

int ScanImage::getContrast() const
{
    return m_contrast;
}

int ScanImage::getBrightness() const
{
    return m_brightness;
}

int ScanImage::getGamma() const
{
    return m_gamma;
}

int ScanImage::getRightAngle() const
{
    return m_rightAngle;
}

int ScanImage::getFineAngle() const
{
    return m_fineAngle;
}

int ScanImage::getSkewAngle() const
{
    return m_skewAngle;
}

int ScanImage::getRoteAngle() const
{
    return m_rightAngle + m_skewAngle + m_fineAngle;
}

bool ScanImage::getDeskew() const
{
    return m_deskew;
}

bool ScanImage::getElimBorder() const
{
    return m_elimBorder || m_manualCrop;
}

bool ScanImage::getOCROut() const
{
    return m_ocrOut;
}

bool ScanImage::getResetBGColor() const
{
    return m_resetBG;
}

const std::string &ScanImage::getSourcePath() const
{
    return m_sourcePath;
}

const std::string &ScanImage::getShowPath() const
{
    return m_showPath;
}

const std::string &ScanImage::getHandlePath() const
{
    return m_handlePath;
}

QImage *ScanImage::requestImage(const std::string &path, vexa_color_format colour, bool scale)
{
    QImage image;
    pixels::readFile(QString::fromStdString(path), image);
    if (image.format() != QImage::Format_RGB32) {
        qDebug("image format is %d not RGB32", int(image.format()));
        return nullptr;
    }
    if (scale) {
        const QSize size = keepAspectRatio(image.width(), image.height(), m_showWidth, m_showHeight);
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    handleContractAndBrightness(&image, m_contrast, m_brightness);
    handleGamma(&image, m_gamma);
    if (colour == vexa_color_gray)
        handleGray(&image, gray_weighted, 0.3, 0.59, 0.11);
    else if (colour == vexa_color_mono)
        handleMono(&image, 128);
    qDebug("generate show image in (%d, %d)", image.width(), image.height());
    return new QImage(std::move(image));
}

QImage *ScanImage::getShowImage(vexa_color_format colour)
{
    return requestImage(m_showPath, colour, true);
}

QImage *ScanImage::getSaveImage(vexa_color_format colour)
{
    qDebug("get save image");
    return requestImage(m_handlePath, colour, false);
}

int ScanImage::skewDegrees(double radians)
{
    if (radians >= 0.01 || radians <= -0.01) {
        // The estimate is a whole number of tenths of a degree; the way back
        // from radians lands a hair below 11, 15 and 22 degrees, which would
        // truncate to one degree less.
        const double degrees = -(radians * 180 / kPi);
        return int(degrees + (degrees >= 0 ? 1e-9 : -1e-9));
    }
    return 0;
}

QSize ScanImage::keepAspectRatio(int width, int height, int maxWidth, int maxHeight)
{
    if (width == 0 || height == 0)
        return QSize(maxWidth, maxHeight);
    const int e = int(double(maxWidth) / width * height);
    if (maxHeight < e)
        return QSize(int(double(maxHeight) / height * width), maxHeight);
    return QSize(maxWidth, e);
}

int ScanImage::checkBytesPerPixel(const QImage *image)
{
    return image == nullptr ? 0 : pixels::bytesPerPixel(*image);
}

void ScanImage::handleGamma(QImage *image, int gamma)
{
    stepLine("handle gamma[%d]", gamma);
    if (image == nullptr) {
        qDebug("skip handle gamma, because image is nullptr");
        return;
    }
    if (gamma == GAMMA_DEF_VALUE) {
        qDebug("skip handle gamma, because gamma value is %d", gamma);
        return;
    }
    if (checkBytesPerPixel(image) < 3) {
        qDebug("skip handle gamma, because image not format xRGB.");
        return;
    }
    uint8_t table[256];
    const double exponent = 1.0 / (gamma * 0.1);
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(std::min(255, int(255.0 * std::pow(i / 255.0, exponent) + 0.5)));
    applyTables(image, table, table, table);
}

void ScanImage::handleContractAndBrightness(QImage *image, int contrast, int brightness)
{
    stepLine("handle contract[%d] & brightness[%d]", contrast, brightness);
    if (image == nullptr) {
        qDebug("skip handle contract & brightness, because image is nullptr");
        return;
    }
    if (contrast == 0 && brightness == 0) {
        qDebug("skip handle contract & brightness");
        return;
    }
    const int bpp = checkBytesPerPixel(image);
    if (bpp < 3) {
        qDebug("skip handle contract & brightness, because image not format xRGB.");
        return;
    }
    // Whole-number sums are exact in 64 bits and in double up to 2^53, so
    // adding them per band gives the same sums as adding doubles pixel by pixel.
    const int width = image->width();
    QMutex sumsMutex;
    quint64 sums[3] = {0, 0, 0};  // red, green, blue
    pixels::forRows(image->height(), width, [&](int y0, int y1) {
        quint64 r = 0, g = 0, b = 0;
        for (int y = y0; y < y1; ++y) {
            const uchar *p = image->constScanLine(y);
            if (bpp == 4) {
                for (int x = 0; x < width; ++x, p += 4) {
                    r += p[Layout<4>::r];
                    g += p[Layout<4>::g];
                    b += p[Layout<4>::b];
                }
            } else {
                for (int x = 0; x < width; ++x, p += 3) {
                    r += p[Layout<3>::r];
                    g += p[Layout<3>::g];
                    b += p[Layout<3>::b];
                }
            }
        }
        QMutexLocker lock(&sumsMutex);
        sums[0] += r;
        sums[1] += g;
        sums[2] += b;
    });
    const double count = double(width) * image->height();
    int means[3];
    for (int i = 0; i < 3; ++i)
        means[i] = int(double(sums[i]) / count);
    qDebug("rgb means:(%d, %d, %d)", means[0], means[1], means[2]);
    const double c = 1 + contrast * 0.01;
    const double b = 1 + brightness * 0.01;
    uint8_t tables[3][256];
    for (int i = 0; i < 3; ++i) {
        const int m = means[i];
        for (int v = 0; v < 256; ++v)
            tables[i][v] = uint8_t(clamp(int(m * b) + int((v - m) * c)));
    }
    applyTables(image, tables[0], tables[1], tables[2]);
}

void ScanImage::handleGray(QImage *image, GrayType type, double rw, double gw, double bw)
{
    stepLine("handle Gray: type[%d], rw[%f], gw[%f], bw[%f]", int(type), rw, gw, bw);
    if (image == nullptr) {
        qDebug("skip handle gray, because image nullptr");
        return;
    }
    if (checkBytesPerPixel(image) < 3) {
        qDebug("skip handle gray, because image not format xRGB.");
        return;
    }
    switch (type) {
    case gray_max_channel:
        mapToLevel(image, [](int r, int g, int b) { return std::max(r, std::max(g, b)); });
        break;
    case gray_average:
        mapToLevel(image, [](int r, int g, int b) { return (r + g + b) / 3; });
        break;
    case gray_weighted:
        if (rw == 0.3 && gw == 0.59 && bw == 0.11) {
            // Exact integer form of the output weights (same levels).
            mapToLevel(image, [](int r, int g, int b) { return ImageHelper::OutputGray(r, g, b); });
        } else {
            mapToLevel(image, [rw, gw, bw](int r, int g, int b) {
                double t = g * gw;
                t = std::fma(r, rw, t);
                t = std::fma(b, bw, t);
                return clamp(int(t));
            });
        }
        break;
    }
}

void ScanImage::handleMono(QImage *image, int gate)
{
    if (image == nullptr)
        return;
    stepLine("handle mono: gateValue[%d]", gate);
    const int bpp = checkBytesPerPixel(image);
    if (bpp < 3) {
        qDebug("skip handle mono, because image not format xRGB.");
        return;
    }
    if (!pixels::allGray(*image))
        handleGray(image, gray_weighted, 0.3, 0.59, 0.11);
    const int blue = bpp == 4 ? Layout<4>::b : Layout<3>::b;
    const int width = image->width();
    uchar *const base = image->bits();
    const qsizetype stride = image->bytesPerLine();
    pixels::forRows(image->height(), width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *p = base + y * stride;
            for (int x = 0; x < width; ++x, p += bpp) {
                const uchar v = p[blue] > gate ? 255 : 0;
                p[0] = p[1] = p[2] = v;
            }
        }
    });
}

void ScanImage::handleResetBGColor(QImage *image, QRgb colour)
{
    if (!m_resetBG)
        return;
    stepLine("handle reset background color");
    if (image == nullptr || image->isNull()) {
        qDebug("skip handle reset background color");
        return;
    }
    ImageHelper::Image_ResetBackcolor(image, colour, 3);
}

void ScanImage::handleDeskew(QImage *image)
{
    if (!m_deskew) {
        m_skewAngle = 0;
        return;
    }
    stepLine("handle deskew: ");
    if (image == nullptr || image->isNull()) {
        qDebug("skip handle deskew");
        return;
    }
    const int width = image->width();
    const int height = image->height();
    // The page's gray levels, with what a background reset of a copy would
    // make of them, without making the copy: the page itself stays as it is.
    // The text test, the sheet's geometry and the boundary fit read the reset
    // levels, the text lines the levels as they are.
    pixels::Buffer gray(size_t(width) * size_t(height));
    ImageHelper::BackgroundReset reset;
    if (gray.isNull() || !ImageHelper::PlainGrayLevels(*image, 0xFFFFFFFF, 3, gray.data(), reset)) {
        m_skewAngle = 0;
        qDebug("skew angle %d", m_skewAngle);
        return;
    }
    unsigned char *levels = gray.data();
    const bool isText = ImageFunctions::IsTextImage(levels, width, height, reset);
    SkewManager manager;
    double angle = 0;
    m_skewAngle = manager.GetSkewAngle(isText, levels, unsigned(width), unsigned(height), reset, angle, 0)
        ? skewDegrees(angle)
        : 0;
    // A boundary fit cannot tell a tilt beyond 45 degrees from a quarter turn
    // the other way; such an estimate comes from edges that are not the
    // page's (text taken for a picture) and would turn the page on its side.
    if (m_skewAngle > kMaxDeskewDegrees || m_skewAngle < -kMaxDeskewDegrees) {
        qDebug("skew angle %d ignored", m_skewAngle);
        m_skewAngle = 0;
    }
    qDebug("skew angle %d", m_skewAngle);
}

void ScanImage::handleElimBorder(QImage *image)
{
    if (!m_elimBorder)
        return;
    stepLine("handle elim black border");
    if (image == nullptr || image->isNull()) {
        qDebug("skip handle elim black border");
        return;
    }
    const double s = double(m_sourceWidth) / image->width();
    qDebug("wait real handle");
    const QRect r = ImageHelper::Image_DetectMaxRect(image, true);
    m_cropRect = scaledRect(r, s);
    pixels::crop(*image, r);
}

void ScanImage::handleManualElimBorder(QImage *image)
{
    if (!m_manualCrop || image == nullptr || image->isNull() || m_pageWidth <= 0)
        return;
    const double s = double(image->width()) / m_pageWidth;
    // Only the part of the rectangle that lies on the page is kept; a
    // rectangle beside the page leaves the page whole rather than empty.
    if (!pixels::crop(*image, scaledRect(m_cropRect, s)))
        qDebug("skip manual crop, the rectangle lies outside the page");
}

void ScanImage::handleRote(QImage *image, int angle, bool keepSize)
{
    qDebug("%s handle rote %d", "[ScanImage]", angle);
    if (angle % 360 == 0) {
        qDebug("skip handle rote");
        return;
    }
    if (image == nullptr || image->isNull())
        return;
    const QImage source = turnSource(*image);
    const Turn turn(source, angle, keepSize);
    QImage out = pixels::allocate(turn.width, turn.height, QImage::Format_RGB32);
    if (out.isNull())
        return;
    out.setDotsPerMeterX(image->dotsPerMeterX());
    out.setDotsPerMeterY(image->dotsPerMeterY());
    uchar *const outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    constexpr int kTile = 64;
    const int tileRows = (turn.height + kTile - 1) / kTile;
    // Tiles keep the source reads close together.
    pixels::forRows(tileRows, qint64(turn.width) * kTile, [&](int t0, int t1) {
        for (int ty = t0; ty < t1; ++ty) {
            const int yEnd = std::min(turn.height, (ty + 1) * kTile);
            for (int tx = 0; tx < turn.width; tx += kTile)
                turn.rows(ty * kTile, yEnd, tx, std::min(turn.width, tx + kTile),
                          outBits + qsizetype(ty) * kTile * outStride, outStride);
        }
    });
    *image = std::move(out);
}

void ScanImage::handleMedianBlur(QImage *image, int)
{
    if (!m_medianBlur)
        return;
    stepLine("handle median blur");
    if (image == nullptr || image->isNull()) {
        qDebug("skip handle median blur");
        return;
    }
    ImageHelper::Image_MedianBlur(image, m_medianBlurSize);
}

}  // namespace vexa
