#ifndef ENGINE_TIFFHANDLER_H
#define ENGINE_TIFFHANDLER_H

#include <QImage>
#include <QList>
#include <QString>

#include <cstdarg>

#include <tiffio.h>

// Writes page images into a multi-page TIFF, one page (image file directory)
// per call. The caller owns the libtiff handle: it opens the file, appends the
// pages in order, calls finishTiff() and only then closes the handle.
//
// Storage per page image format (with `compression` on):
//   1 bit per pixel      -> 1-bit CCITT RLE, white-is-zero when colour 0 is opaque white
//   8-bit gray ramp      -> 8-bit PackBits gray
//   8-bit other table    -> 8-bit PackBits palette with a colour map
//   anything else        -> 8-bit RGBA (unassociated alpha) with LZW
class TiffHandler
{
public:
    TiffHandler();

    // Not 0: pages are compressed as listed above; 0: stored uncompressed.
    int compression;

    // Writes `image` as the next page of `tiff`; `first` for the first page of
    // a document. True when the page's tags and rows were all accepted. Never
    // closes `tiff`.
    bool appendImageToTiff(QImage &image, TIFF *tiff, bool first);

    // Writes the directory of the last page and flushes the file. True only
    // when at least one page was appended since the last first page, every
    // append succeeded and the flush did too; TIFFClose reports nothing, so
    // this is the caller's one way to know the document is complete.
    bool finishTiff(TIFF *tiff);

    // ARGB32 held as native words on a little-endian machine -> bytes R, G, B, A.
    static void convert32BitOrder(void *row, int width);
    // The same on a big-endian machine.
    static void convert32BitOrderBigEndian(void *row, int width);

    // Writes the whole list into a new file at `path`. The document is built
    // next to `path` and renamed over it only when complete, so a failure
    // leaves no partial file and keeps an earlier file of that name.
    bool saveImageToTiff(QList<QImage> images, QString path);

    // libtiff's error handler: prints "tifferr-<module>: <message>".
    static void TIFFErrorProc(const char *module, const char *format, va_list args);

private:
    int m_pages = 0;
    bool m_failed = false;
};

#endif
