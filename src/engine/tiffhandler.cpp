/*
 * Writes a list of QImages as the pages of one multi-page TIFF through libtiff. Saving opens the
 * TIFF on a duplicated descriptor, appends the images in order, finishes and then closes.
 * Appending sorts the image into a page kind, sets the tags that kind needs, then converts and
 * writes the rows in bounded chunks. The page count and failure flag live in the object, are reset
 * by the append marked as first, and are read when finishing, so one object serves one TIFF at a
 * time.
 */
#include "tiffhandler.h"

#include "UtilSaveFile.h"

#include <QDebug>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

constexpr QRgb kOpaqueWhite = 0xFFFFFFFFu;
constexpr QRgb kOpaqueBlack = 0xFF000000u;

// Pixel budget of one converted copy: 16 Mi one-byte pixels, or 4 Mi
// four-byte pixels, so a large page never needs a second full-size copy.
constexpr qint64 kChunkPixels8 = 16777216;
constexpr qint64 kChunkPixels32 = 4194304;

// The kind fixes both the tags and the row layout, so setPageTags and convertedChunk must agree on
// it: 1 bit, 8 bits or four 8-bit samples per pixel.
enum class PageKind { Mono, Gray, Palette, Rgba };

// 256 opaque grays, ascending from black or descending from any other first entry.
bool checkGrayscale(const QVector<QRgb> &table)
{
    if (table.size() != 256)
        return false;
    // Any first entry but opaque black selects the descending test, which then wants white at
    // index 0. A table starting with mid gray therefore fails at once and the page is stored as a
    // palette.
    const bool ascending = table.at(0) == kOpaqueBlack;
    for (int i = 0; i < 256; ++i) {
        const int v = ascending ? i : 255 - i;
        if (table.at(i) != qRgb(v, v, v))
            return false;
    }
    return true;
}

PageKind pageKind(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return PageKind::Mono;
    case QImage::Format_Indexed8:
        return checkGrayscale(image.colorTable()) ? PageKind::Gray : PageKind::Palette;
    default:
        return PageKind::Rgba;
    }
}

uint16_t whiteOrBlackIsZero(const QImage &image)
{
    const QVector<QRgb> table = image.colorTable();
    // Only entry 0 decides, and an empty table counts as black at zero. The pixel values are never
    // inverted; the tag alone tells readers what 0 means.
    return !table.isEmpty() && table.at(0) == kOpaqueWhite ? PHOTOMETRIC_MINISWHITE
                                                           : PHOTOMETRIC_MINISBLACK;
}

bool setResolution(TIFF *tiff, const QImage &image)
{
    const int dpmX = image.dotsPerMeterX();
    const int dpmY = image.dotsPerMeterY();
    // Multiples of 100 dots per metre are whole dots per centimetre and are stored exactly: 11800
    // becomes 118. Others fall back to rounded dots per inch: 11811 becomes 300.
    if (dpmX % 100 == 0 && dpmY % 100 == 0) {
        return TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) == 1
            && TIFFSetField(tiff, TIFFTAG_XRESOLUTION, double(dpmX / 100)) == 1
            && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, double(dpmY / 100)) == 1;
    }
    return TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1
        && TIFFSetField(tiff, TIFFTAG_XRESOLUTION, double(image.logicalDpiX())) == 1
        && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, double(image.logicalDpiY())) == 1;
}

bool setColorMap(TIFF *tiff, const QImage &image)
{
    // libtiff reads 1 << bits-per-sample entries from each array, so all 256 must exist; those
    // beyond a shorter table stay black.
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    const QVector<QRgb> table = image.colorTable();
    for (int i = 0; i < table.size() && i < 256; ++i) {
        // TIFF colour maps are 16 bits wide. Multiplying by 257 spreads 0..255 over the full
        // range, as 255 * 257 = 65535.
        red[i] = uint16_t(qRed(table.at(i)) * 257);
        green[i] = uint16_t(qGreen(table.at(i)) * 257);
        blue[i] = uint16_t(qBlue(table.at(i)) * 257);
    }
    return TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()) == 1;
}

bool setPageTags(TIFF *tiff, const QImage &image, PageKind kind, bool compressed)
{
    const auto set = [tiff](ttag_t tag, auto value) { return TIFFSetField(tiff, tag, value) == 1; };
    bool ok = set(TIFFTAG_IMAGEWIDTH, uint32_t(image.width()))
        && set(TIFFTAG_IMAGELENGTH, uint32_t(image.height()))
        && set(TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG))
        && setResolution(tiff, image);
    if (!ok)
        return false;

    switch (kind) {
    case PageKind::Mono:
        ok = set(TIFFTAG_PHOTOMETRIC, whiteOrBlackIsZero(image))
            && set(TIFFTAG_COMPRESSION, uint16_t(compressed ? COMPRESSION_CCITTRLE : COMPRESSION_NONE))
            && set(TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        break;
    case PageKind::Gray:
        ok = set(TIFFTAG_PHOTOMETRIC, whiteOrBlackIsZero(image))
            && set(TIFFTAG_COMPRESSION, uint16_t(compressed ? COMPRESSION_PACKBITS : COMPRESSION_NONE))
            && set(TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        break;
    case PageKind::Palette:
        ok = set(TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_PALETTE))
            && set(TIFFTAG_COMPRESSION, uint16_t(compressed ? COMPRESSION_PACKBITS : COMPRESSION_NONE))
            && set(TIFFTAG_BITSPERSAMPLE, uint16_t(8))
            && setColorMap(tiff, image);
        break;
    case PageKind::Rgba: {
        // Readers refuse a fourth sample without a declared meaning; the rows
        // are straight (not premultiplied) ARGB32, so it is unassociated alpha.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        ok = set(TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB))
            && set(TIFFTAG_COMPRESSION, uint16_t(compressed ? COMPRESSION_LZW : COMPRESSION_NONE))
            && set(TIFFTAG_BITSPERSAMPLE, uint16_t(8))
            && set(TIFFTAG_SAMPLESPERPIXEL, uint16_t(4))
            && TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra) == 1;
        break;
    }
    }
    // Without a strip size libtiff puts the whole page into one strip, which
    // readers must then decode in one piece.
    return ok && set(TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
}

QImage convertedChunk(const QImage &image, PageKind kind, int top, int rows)
{
    QImage part = image.copy(0, top, image.width(), rows);
    // Turns MonoLSB rows into the most-significant-bit-first order that libtiff expects by
    // default. Gray and palette chunks pass through unchanged.
    if (kind == PageKind::Mono)
        part = part.convertToFormat(QImage::Format_Mono);
    else if (kind == PageKind::Rgba) {
        part = part.convertToFormat(QImage::Format_ARGB32);
        for (int r = 0; r < part.height(); ++r) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            TiffHandler::convert32BitOrder(part.scanLine(r), part.width());
#else
            TiffHandler::convert32BitOrderBigEndian(part.scanLine(r), part.width());
#endif
        }
    }
    return part;
}

bool writeRows(TIFF *tiff, const QImage &image, PageKind kind)
{
    const int width = image.width();
    const int height = image.height();
    const qint64 budget = kind == PageKind::Rgba ? kChunkPixels32 : kChunkPixels8;
    // The extra chunk keeps each one within budget despite the rounding down. A 10000 x 7000 RGBA
    // page gives 70000000 / 4194304 + 1 = 17 chunks of 411 rows, and a final pass writes the
    // remaining 13. The 64-bit product avoids overflow.
    const qint64 chunks = qint64(width) * height / budget + 1;
    // At least one row per pass, otherwise the loop would not advance when a single row exceeds
    // the budget.
    const int chunkHeight = std::max(1, int(height / chunks));
    for (int top = 0; top < height; top += chunkHeight) {
        const int rows = std::min(chunkHeight, height - top);
        QImage part = convertedChunk(image, kind, top, rows);
        // A failed allocation yields a null image, which must stop the page before its rows are
        // read.
        if (part.isNull() || part.height() != rows)
            return false;
        for (int r = 0; r < rows; ++r) {
            // Rows are indexed from the chunk's top in memory but from the page's top in the file.
            if (TIFFWriteScanline(tiff, part.scanLine(r), uint32_t(top + r), 0) < 0)
                return false;
        }
    }
    return true;
}

}  // namespace

TiffHandler::TiffHandler()
    : compression(0)
{
}

bool TiffHandler::appendImageToTiff(QImage &image, TIFF *tiff, bool first)
{
    if (!tiff)
        return false;
    if (first) {
        // The handler is global to libtiff, so it also receives errors from other TIFF handles in
        // the process.
        TIFFSetErrorHandler(&TiffHandler::TIFFErrorProc);
        m_pages = 0;
        m_failed = false;
        if (image.isNull())
            return false;
    } else {
        if (image.isNull())
            return false;
        // The flush writes out the previous page's data and directory before a fresh directory
        // replaces it. TIFFCreateDirectory returns 0 on success, unlike TIFFFlush. The new
        // directory starts from defaults, which is why every page sets all its tags.
        if (TIFFFlush(tiff) != 1 || TIFFCreateDirectory(tiff) != 0) {
            m_failed = true;
            return false;
        }
    }

    const PageKind kind = pageKind(image);
    if (!setPageTags(tiff, image, kind, compression != 0)) {
        m_failed = true;
        return false;
    }
    ++m_pages;
    if (image.height() <= 0)
        return true;
    if (!writeRows(tiff, image, kind)) {
        m_failed = true;
        return false;
    }
    return true;
}

// Flushes explicitly because TIFFClose returns no status, so a late write error would go
// unnoticed. The handle stays open for the caller to close.
bool TiffHandler::finishTiff(TIFF *tiff)
{
    if (!tiff)
        return false;
    const bool flushed = TIFFFlush(tiff) == 1;
    return flushed && !m_failed && m_pages > 0;
}

// Little-endian ARGB32 lies in memory as B, G, R, A; swapping bytes 0 and 2 in place gives the R,
// G, B, A order of the file.
void TiffHandler::convert32BitOrder(void *row, int width)
{
    auto *p = static_cast<unsigned char *>(row);
    for (int i = 0; i < width; ++i, p += 4)
        std::swap(p[0], p[2]);
}

void TiffHandler::convert32BitOrderBigEndian(void *row, int width)
{
    auto *p = static_cast<uint32_t *>(row);
    // Rotates alpha from the top byte to the bottom: 0xFF102030 becomes 0x102030FF.
    for (int i = 0; i < width; ++i)
        p[i] = (p[i] << 8) | (p[i] >> 24);
}

bool TiffHandler::saveImageToTiff(QList<QImage> images, QString path)
{
    if (images.isEmpty())
        return false;
    return SaveFile::Write(path, [&](SaveFile::Output &out) {
        // libtiff closes the descriptor it is given; the save file keeps its own.
        const int fd = ::dup(out.handle());
        TIFF *tiff = fd < 0 ? nullptr : TIFFFdOpen(fd, path.toLocal8Bit().constData(), "w");
        if (!tiff) {
            // Without a TIFF handle nothing else owns the duplicate, so it is closed here.
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        bool ok = true;
        for (int i = 0; ok && i < images.size(); ++i)
            ok = appendImageToTiff(images[i], tiff, i == 0);
        // finishTiff stands first so that it runs even after a failed append.
        ok = finishTiff(tiff) && ok;
        TIFFClose(tiff);
        return ok;
    });
}

void TiffHandler::TIFFErrorProc(const char *module, const char *format, va_list args)
{
    // Longer messages are cut to 511 characters plus the terminator.
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    std::printf("tifferr-%s: %s\n", module ? module : "", message);
    std::fflush(stdout);
    qDebug("tifferr-%s: %s", module ? module : "", message);
}
