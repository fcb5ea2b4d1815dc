#ifndef VEXA_PAGEJPEG_H
#define VEXA_PAGEJPEG_H

// JPEG files of the scanned pages, encoded and decoded in horizontal strips
// on several threads. A page is written as one ordinary baseline JPEG (the
// same settings the image library's writer uses: 4:2:0, standard tables,
// JFIF density from the image's dots per metre) with a restart marker after
// every row of blocks; the strips are encoded side by side and joined at
// those markers. Because of the markers such a file can be decoded in
// strips too, each with one block row of overlap so that the chroma
// smoothing at the seams sees the same neighbours as a whole decode; the
// pixels are those the image library's reader gives for the same file.

#include <QByteArray>
#include <QImage>

#include <functional>

class QIODevice;

namespace vexa {
namespace pagejpeg {

// True for the images `encode` takes: 32-bit RGB, up to 65500 pixels a side.
bool encodes(const QImage &image);

// False when the image is not one `encodes` takes (the caller then uses the
// image library's writer) or encoding fails.
bool encode(const QImage &image, int quality, QByteArray &out);
// The same bytes written to `device`, without holding the whole file.
bool write(const QImage &image, int quality, QIODevice &device);

// A 32-bit RGB page that is never held whole: `render(first, end, bits,
// stride)` fills rows first..end-1 into `bits`, a row every `stride` bytes.
// It is called for consecutive bands of rows, on several threads at once.
struct RowSource {
    int width = 0;
    int height = 0;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    std::function<void(int first, int end, uchar *bits, qsizetype stride)> render;
};
// The bytes `write` gives for the image the rows make up.
bool write(const RowSource &rows, int quality, QIODevice &device);

enum DecodeResult {
    NotOurs,  // not written by `encode`: use the image library's reader
    Damaged,  // ours, but it does not decode cleanly
    Decoded,
};

// `image` is allocated with `allocate`.
DecodeResult decode(const QByteArray &data, QImage &image, QImage (*allocate)(int, int, QImage::Format));

}  // namespace pagejpeg
}  // namespace vexa

#endif
