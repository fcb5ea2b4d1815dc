#ifndef VEXA_PIXELS_H
#define VEXA_PIXELS_H

// Pixel plumbing shared by the page, the page list and the page codec:
// allocation, copies, the parallel row loop, decoding and JPEG encoding.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstddef>
#include <functional>
#include <new>
#include <string>

namespace vexa {

namespace pagejpeg {
struct RowSource;
}

namespace pixels {

// Raises the image reader's allocation limit once for the process, so that
// pages up to the largest scan (1200 dpi over 216 x 356 mm) decode.
void raiseAllocationLimit();

// How much of a request its user writes: all of it, soon (then fresh memory
// is made resident up front, in parallel), or an unknown part.
enum class Use { Whole, Part };

// A new image; large ones live in memory kept when the image is released and
// reused for the next large request (an image, a Buffer, a PageAllocator's
// array), which the kernel may back with huge pages, so a page's steps and
// the pages after it seldom ask the kernel for fresh memory. The pixels are
// uninitialised (the bytes past each row's pixels are zero). A null image
// when the size is not positive or too large.
QImage allocate(int width, int height, QImage::Format format);
// The same for an image that is written by forPageRows: its fresh memory is
// faulted in as the rows are written, not up front.
QImage allocate(int width, int height, QImage::Format format, Use use);

// Scratch bytes, uninitialised: large ones from the same reused memory as the
// page images, small ones from the heap. Null when none is left.
void *allocateBytes(size_t bytes, Use use = Use::Whole);
// Gives back what allocateBytes returned; null is ignored.
void releaseBytes(void *p);

// Scratch bytes of a page's size (see allocateBytes), released with it.
class Buffer
{
public:
    Buffer() = default;
    explicit Buffer(size_t bytes, Use use = Use::Whole);
    ~Buffer();
    Buffer(Buffer &&other) noexcept;
    Buffer &operator=(Buffer &&other) noexcept;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    uchar *data() const { return m_data; }
    size_t size() const { return m_size; }
    bool isNull() const { return m_data == nullptr; }

private:
    uchar *m_data = nullptr;
    size_t m_size = 0;
};

// Allocator for a standard container of page-sized arrays (an estimator's
// working copies of a page): its memory comes from allocateBytes.
template <class T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U> &) noexcept
    {
    }
    T *allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void *p = allocateBytes(n * sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t) noexcept { releaseBytes(p); }
    template <class U>
    bool operator==(const PageAllocator<U> &) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const PageAllocator<U> &) const noexcept
    {
        return false;
    }
};

// A deep copy with the resolution kept, copied in parallel.
QImage copy(const QImage &image);
// The part inside `rect` (which must lie within the image), resolution kept.
QImage copyRect(const QImage &image, const QRect &rect);

// Cuts the image down to its part inside `rect`, resolution kept: in place
// when the image alone holds its pixels (no new page memory), otherwise
// into a copy. False, the image unchanged, when the rectangle misses it.
bool crop(QImage &image, const QRect &rect);

// Runs fn(firstRow, endRow) over 0..rows-1 in chunks on the image routines
// thread pool and the calling thread (parallel::ForRows); returns when all
// are done.
void forRows(int rows, qint64 pixelsPerRow, const std::function<void(int, int)> &fn);
// The same over an image's rows in chunks that each begin where a huge page
// of the image's memory begins, so that no two threads fault the same fresh
// huge page (see allocate with Use::Part).
void forPageRows(const QImage &image, const std::function<void(int, int)> &fn);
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

// Writes `image` as JPEG to `path` (replaced as by replaceFile); a page is
// written strip by strip without holding the whole file in memory.
bool writeJpegFile(const std::string &path, const QImage &image, int quality);

// True when writeJpegFile writes a 32-bit RGB image of this size strip by
// strip; then the rows may come from a pagejpeg::RowSource instead, and the
// file has the same bytes.
bool writesInStrips(int width, int height);
bool writeJpegFile(const std::string &path, const pagejpeg::RowSource &rows, int quality);

// Replaces the file `path` with `data`: written to a new temporary file in
// the same folder, then renamed over the name, so a reader never sees half a
// file and an existing link at the name is replaced, never followed.
bool replaceFile(const std::string &path, const QByteArray &data);

}  // namespace pixels

}  // namespace vexa

#endif
