#ifndef VEXA_PIXELS_H
#define VEXA_PIXELS_H

// Pixel plumbing shared by the page, the page list and the page codec:
// allocation, copies, the parallel row loop, decoding and JPEG encoding.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <string>

namespace vexa {

namespace pixels {

// Raises the image reader's allocation limit once for the process, so that
// pages up to the largest scan (1200 dpi over 216 x 356 mm) decode.
void raiseAllocationLimit();

// A new image; large ones live in memory the kernel may back with huge pages,
// which saves most of the page-fault cost of a fresh 100 MB page. The pixels
// are uninitialised. A null image when the size is not positive or too large.
QImage allocate(int width, int height, QImage::Format format);

// A deep copy with the resolution kept, copied in parallel.
QImage copy(const QImage &image);
// The part inside `rect` (which must lie within the image), resolution kept.
QImage copyRect(const QImage &image, const QRect &rect);

// Runs fn(firstRow, endRow) over 0..rows-1 in chunks on the image routines
// thread pool and the calling thread (parallel::ForRows); returns when all
// are done.
void forRows(int rows, qint64 pixelsPerRow, const std::function<void(int, int)> &fn);
// True when the global pool may run work beside the caller.
bool parallelAllowed();

// 4 for the 32-bit RGB formats, 3 for RGB888, 0 for any other.
int bytesPerPixel(const QImage &image);

// True when every pixel of a 32-bit or 24-bit image has equal red, green and
// blue bytes.
bool allGray(const QImage &image);

// Decodes an image file or buffer; the format is recognised from the content.
// False, with `error` set, when it cannot be read (missing, corrupt, too large).
bool readFile(const QString &path, QImage &image, QString *error = nullptr);
bool readData(const QByteArray &data, QImage &image, QString *error = nullptr);

// Encodes as JPEG into memory.
bool encodeJpeg(const QImage &image, int quality, QByteArray &out);

// Replaces the file `path` with `data`: written to a new temporary file in
// the same folder, then renamed over the name, so a reader never sees half a
// file and an existing link at the name is replaced, never followed.
bool replaceFile(const std::string &path, const QByteArray &data);

}  // namespace pixels

}  // namespace vexa

#endif
