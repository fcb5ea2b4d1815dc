#ifndef TOOLBOX_WATERMARK_H
#define TOOLBOX_WATERMARK_H

#include <list>
#include <string>
#include <vector>

// The watermark back end: renders one line of text with FreeType into an
// 8-bit grey image, lays it centred on a preview page and keeps the
// per-printer file "<queue>_wm.dat" that the print path reads.
namespace Water {

// An 8-bit grey image, top row first; 255 is white, 0 black. The image owns
// its buffer: filling it again releases the old one, and so does the
// destructor. Rows are `stride` bytes apart (`width` rounded up to 4).
struct CWaterImage
{
    int width = 0;
    int height = 0;
    int stride = 0;
    unsigned char *data = nullptr;

    CWaterImage() = default;
    ~CWaterImage();
    CWaterImage(const CWaterImage &) = delete;
    CWaterImage &operator=(const CWaterImage &) = delete;

    // Releases the buffer and makes the image empty.
    void Release();
    // Releases the buffer and allocates a white one of width x height.
    void Allocate(int width, int height);
};

// One line of the font list.
struct CFont
{
    std::string path;     // the font file
    std::string style;    // the first style name
    std::wstring family;  // the first family name
};

// The rotation in 16.16 fixed point, as FreeType takes it.
struct CMatrix
{
    long xx = 0;
    long xy = 0;
    long yx = 0;
    long yy = 0;
};

// The matrix for `angle` degrees, computed in single precision exactly as the
// print path does, so the preview and the printed mark turn alike.
CMatrix RotationMatrix(int angle);

// The image as an 8-bit grey BMP (top-down, palette of 256 greys), the form in
// which the preview is handed to the screen.
std::vector<unsigned char> ScreenImage(const CWaterImage &image);

class CWatermark
{
public:
    CWatermark();
    ~CWatermark();

    // Renders `text` into `image`, sized to fit. False, with `image`
    // untouched, when text or font is empty or FreeType refuses the font.
    bool generate(CWaterImage &image);
    // Makes `page` a white width x height image and lays the mark on it,
    // centred; ink becomes the grey `alpha`. Returns what rendering returned.
    bool preview(CWaterImage &page, unsigned width, unsigned height);
    // Writes (or, for an empty text, removes) the printer's watermark file.
    bool set(const char *printer);
    // Reads the printer's watermark file into the fields and renders it.
    bool get(CWaterImage &image, const std::string &tag, const std::string &printer);

    // Appends the installed fonts listed by `fc-list`; the caller deletes
    // the entries. False when the list is empty or fc-list does not start.
    static bool enum_font(std::list<CFont *> &fonts);
    // Parses one piece of fc-list output as enum_font reads it; null when it
    // gives no entry.
    static CFont *ParseFontLine(const std::string &piece);

    static std::wstring s2ws(const std::string &text);
    static std::string ws2s(const std::wstring &text);

    std::wstring text;
    std::string font;
    int angle;
    int size;
    int alpha;
};

}  // namespace Water

#endif
