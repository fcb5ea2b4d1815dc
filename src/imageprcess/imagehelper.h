#ifndef IMAGEHELPER_H
#define IMAGEHELPER_H

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <functional>

// Pixel routines of the page pipeline: content rectangle, background reset,
// block noise filter and the text-page test. Images are 32-bit (blue, green,
// red, alpha from the lowest byte up) and carry their resolution in dots per
// metre. Rectangles are QRect: right() and bottom() are inclusive and QRect()
// is the empty rectangle (0, 0, -1, -1).
namespace ImageHelper {

namespace detail {
extern const uint8_t kAnalysisGrayOfGray[256];
bool OutputGrayBelow(int r, int g, int b);
} // namespace detail

// Analysis gray level: trunc(fma(b, 0.072169, fma(r, 0.212671, g * 0.71516))).
// The decimal weights sum to one, so the exact value is N / 10^6; the double
// evaluation differs from it only on four neutral grays (tested for every
// colour).
inline int AnalysisGray(int r, int g, int b)
{
    if (r == g && g == b)
        return detail::kAnalysisGrayOfGray[r];
    return (212671 * r + 715160 * g + 72169 * b) / 1000000;
}

inline int AnalysisGray(QRgb px)
{
    return AnalysisGray(int((px >> 16) & 0xFF), int((px >> 8) & 0xFF), int(px & 0xFF));
}

// Output gray level (display, save, mono): clamp(trunc(fma(b, 0.11, fma(r, 0.3,
// g * 0.59)))). The double evaluation falls just below the exact integer for
// some colours whose exact value is whole; those come from a table.
inline int OutputGray(int r, int g, int b)
{
    const int m = 30 * r + 59 * g + 11 * b;
    const int q = m / 100;
    if (m != q * 100)
        return q;
    return detail::OutputGrayBelow(r, g, b) ? q - 1 : q;
}

// The reference forms, in double precision exactly as written (slow).
int AnalysisGrayReference(int r, int g, int b);
int OutputGrayReference(int r, int g, int b);

// Runs fn(begin, end) over bands of [0, count), one band per thread of the
// budget (parallelfor.h: the global pool's size, at most 16), and returns
// when all are done; small jobs (work below about 256 K units) run in one
// piece.
void ForEachBand(int count, int64_t work, const std::function<void(int begin, int end)>& fn);

// Runs fn(i) for every i in [0, count) through parallel::For: each thread
// takes the next index when it is done with one (tasks of unequal cost).
void ForEachTask(int count, const std::function<void(int index)>& fn);

// Dots per inch of an image: dots per metre x 0.0254, rounded.
int ImageDpi(const QImage& image);
// Millimetres to pixels at a resolution: mm * dpi * 10 / 254, truncated.
int MmToPixels(int mm, int dpi);

class CUIImage
{
public:
    // Borrows the image (not owned).
    explicit CUIImage(QImage* image);
    // Owned copy, dots per metre = dpi of the source x 39.37, truncated.
    explicit CUIImage(const QImage& image);
    virtual ~CUIImage();
    CUIImage(const CUIImage&) = delete;
    CUIImage& operator=(const CUIImage&) = delete;

    void Destory();
    QImage* Image() const { return m_image; }
    bool IsOwner() const { return m_owner; }

    // Valley-emphasis Otsu threshold over the analysis gray levels.
    uint8_t OTSU_threshold(uint8_t& mean) const;
    // Over a rectangle (inclusive, inside the image); whole image for nullptr.
    uint8_t OTSU_threshold_ex(uint8_t& mean, const QRect* rect = nullptr) const;
    // Gray below level -> black, else white; alpha stays.
    bool Gray2Value(uint8_t level);
    // Block noise filter: n counts fifths of a millimetre. The rectangle, when
    // given, is moved onto the block grid and written back.
    bool ImageMedianBlurEx(int n, QRect* rect = nullptr);
    bool DocumentMedianBlurEx(int n, QRect* rect = nullptr);
    // Background reset of the held image (the step inside the content search).
    void ResetBackcolor(QRgb colour);
    // Block search for the content rectangle on the held image (which is
    // binarised by it).
    QRect DetectMaxRect();
    // New 8-bit indexed gray image (level i -> opaque gray i) of the same size,
    // horizontal resolution of the held image.
    QImage To8bppGrayImage() const;

private:
    QImage* m_image = nullptr;
    bool m_owner = false;
};

// Paints a border of mm millimetres (left/top b pixels, right/bottom b - 1).
void Image_Fillborder(QImage* image, int mm, QRgb colour);
// Content rectangle of a page; the whole page when no content block is found.
QRect Image_DetectMaxRect(QImage* image, bool resetBackground);
// Paints the page's background (and a border of mm millimetres) with colour.
void Image_ResetBackcolor(QImage* image, QRgb colour, int mm);
// Whitens sparse blocks outside the content rectangle; n in fifths of a mm.
void Image_MedianBlur(QImage* image, int n);

// Analysis gray levels of a 32-bit image, width x height bytes without row
// padding (what the skew estimator takes).
QByteArray GrayLevels(const QImage& image);
// GrayLevels of what Image_ResetBackcolor(copy, colour, mm) makes of a copy of
// the image, without the copy; the image is not changed.
QByteArray ResetGrayLevels(const QImage& image, QRgb colour, int mm);
// The same levels into out (width x height bytes); false for a null image.
bool ResetGrayLevels(const QImage& image, QRgb colour, int mm, unsigned char* out);

// What the background reset does to the gray levels of the page it was
// decided on: a pixel at or above level (below it on a dark page) becomes the
// colour's gray, and any other pixel of the border (border pixels wide at the
// left and top, one less at the right and bottom) white.
struct BackgroundReset
{
    int level = 0;
    bool darkPage = false;
    int border = 1;
    uint8_t colourGray = 255;

    // Row y of a width x height page: in holds its levels as they are; out
    // may be in.
    void Row(const unsigned char* in, unsigned char* out, int y, int width, int height) const;
    // The whole page, in place.
    void Apply(unsigned char* gray, int width, int height) const;
};
// The page's analysis gray levels as they are into out (width x height
// bytes), and what Image_ResetBackcolor(copy, colour, mm) would make of them:
// with reset applied they are ResetGrayLevels. False for a null image.
bool PlainGrayLevels(const QImage& image, QRgb colour, int mm, unsigned char* out, BackgroundReset& reset);

} // namespace ImageHelper

namespace ImageFunctions {
// True for a text page: 40 % to 100 % of the sampled rows (every tenth row,
// each judged on the sheet without the dark background at its ends) are
// light, or all of them are light and they hold ink.
bool IsTextImage(const unsigned char* gray, int width, int height);
// The same test of the levels as reset makes them.
bool IsTextImage(const unsigned char* gray, int width, int height, const ImageHelper::BackgroundReset& reset);
// The part [left, right) of a row of gray levels that lies on the sheet: the
// row without the dark background at its ends (a feeder scan shows the dark
// lid beside a tilted sheet), each behind the narrow light frame the
// background reset paints around the page. left == right for a row that
// misses the sheet.
void SheetSpan(const unsigned char* row, int width, int& left, int& right);
} // namespace ImageFunctions

#endif // IMAGEHELPER_H
