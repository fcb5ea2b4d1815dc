#include "watermark.h"

#include "UtilPrinterList.h"
#include "UtilReadFile.h"
#include "UtilSaveFile.h"
#include "installroot.h"
#include "keyfile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Water {

namespace {

// The bounds of the rendered glyphs in pixels, origin included.
struct Box
{
    std::int64_t xmin = 0;
    std::int64_t ymin = 0;
    std::int64_t xmax = 0;
    std::int64_t ymax = 0;
    std::int64_t Width() const { return xmax - xmin + 64; }
    std::int64_t Height() const { return ymax - ymin + 64; }
};

// The part of the whole mark image (rows and columns of it) that a draw pass
// writes, and where that part's first pixel lies in the target buffer.
struct Window
{
    int row0 = 0;
    int col0 = 0;
    int rows = 0;
    int cols = 0;
    unsigned char *dest = nullptr;
    int destStride = 0;
};

// One FreeType library with the face of the font at the pixel size; both
// are released with the object.
class Face
{
public:
    ~Face()
    {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
        if (m_bytes != MAP_FAILED)
            ::munmap(m_bytes, m_size);
    }

    // The font path comes from a watermark file another program may have
    // written: only a regular file is opened, without waiting (a FIFO there
    // would hang the render), and FreeType reads it mapped, as it maps the
    // files it opens itself.
    bool Open(const std::string &file, int pixelSize)
    {
        const int fd = ReadFile::OpenRegular(QFile::decodeName(QByteArray::fromStdString(file)));
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0 && std::uint64_t(st.st_size) <= SIZE_MAX) {
            m_size = size_t(st.st_size);
            m_bytes = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        }
        ::close(fd);
        return m_bytes != MAP_FAILED && FT_Init_FreeType(&m_library) == 0
               && FT_New_Memory_Face(m_library, static_cast<const FT_Byte *>(m_bytes), FT_Long(m_size), 0,
                                     &m_face) == 0
               && FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(pixelSize)) == 0;
    }

    // Loads one character with the pen at `pen` (26.6); null when the font
    // cannot load it.
    FT_GlyphSlot Load(const FT_Matrix &matrix, FT_Vector pen, wchar_t ch)
    {
        FT_Matrix m = matrix;
        FT_Set_Transform(m_face, &m, &pen);
        if (FT_Load_Char(m_face, FT_ULong(ch), FT_LOAD_RENDER) != 0)
            return nullptr;
        return m_face->glyph;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    void *m_bytes = MAP_FAILED;
    size_t m_size = 0;
};

Box Measure(Face &face, const FT_Matrix &matrix, const std::wstring &text)
{
    Box box;
    FT_Vector pen {0, 0};
    for (const wchar_t ch : text) {
        const FT_GlyphSlot slot = face.Load(matrix, pen, ch);
        if (!slot)
            continue;   // no ink and no advance
        const int rows = int(slot->bitmap.rows);
        const int width = int(slot->bitmap.width);
        box.xmin = std::min<std::int64_t>(box.xmin, slot->bitmap_left);
        box.ymin = std::min<std::int64_t>(box.ymin, std::int64_t(slot->bitmap_top) - rows);
        box.xmax = std::max<std::int64_t>(box.xmax, std::int64_t(slot->bitmap_left) + width);
        box.ymax = std::max<std::int64_t>(box.ymax, slot->bitmap_top);
        pen.x += slot->advance.x;
        pen.y += slot->advance.y;
    }
    return box;
}

// Coverage of column k of one bitmap row: 8-bit grey, or 1-bit for the
// embedded bitmap strikes some CJK fonts carry at small sizes.
inline unsigned char Coverage(const unsigned char *row, int k, unsigned char mode)
{
    if (mode == FT_PIXEL_MODE_MONO)
        return (row[k >> 3] & (0x80 >> (k & 7))) ? 255 : 0;
    return row[k];
}

// Combines one glyph, whose top-left pixel lies at (top, left) of the whole
// mark image, into the window; rows of the coverage are `pitch` bytes apart.
void Blend(const FT_Bitmap &bitmap, int top, int left, const Window &win)
{
    const int rows = int(bitmap.rows);
    const int width = int(bitmap.width);
    const int pitch = bitmap.pitch;
    const int rBegin = std::max(0, win.row0 - top);
    const int rEnd = std::min(rows, win.row0 + win.rows - top);
    const int kBegin = std::max(0, win.col0 - left);
    const int kEnd = std::min(width, win.col0 + win.cols - left);
    for (int r = rBegin; r < rEnd; ++r) {
        // A negative pitch means the buffer starts with the bottom row.
        const unsigned char *src = pitch >= 0
                                       ? bitmap.buffer + std::ptrdiff_t(r) * pitch
                                       : bitmap.buffer + std::ptrdiff_t(rows - 1 - r) * -pitch;
        unsigned char *dst = win.dest + std::ptrdiff_t(top + r - win.row0) * win.destStride
                             + (left - win.col0);
        for (int k = kBegin; k < kEnd; ++k)
            dst[k] &= static_cast<unsigned char>(~Coverage(src, k, bitmap.pixel_mode));
    }
}

// The draw pass: the pen starts so that the box's left edge falls on column
// 0 and its bottom edge on the last row of a width x height mark image.
void Draw(Face &face, const FT_Matrix &matrix, const std::wstring &text, const Box &box,
          const Window &win)
{
    const int width = int(box.Width());
    const int height = int(box.Height());
    FT_Vector pen {FT_Pos(-box.xmin) * 64, FT_Pos(-box.ymin) * 64};
    for (const wchar_t ch : text) {
        const FT_GlyphSlot slot = face.Load(matrix, pen, ch);
        if (!slot)
            continue;
        const FT_Bitmap &bitmap = slot->bitmap;
        const int top = height - slot->bitmap_top;
        const int left = slot->bitmap_left;
        const bool drawable = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY
                              || bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        // The whole glyph rectangle must lie inside the image, bottom edge
        // included.
        const bool fits = top >= 0 && top + int(bitmap.rows) <= height && left >= 0
                          && left + int(bitmap.width) <= width;
        if (drawable && fits && bitmap.buffer)
            Blend(bitmap, top, left, win);
        pen.x += slot->advance.x;
        pen.y += slot->advance.y;
    }
}

// The opened face, the matrix and the measured box of one mark.
struct Layout
{
    Face face;
    FT_Matrix matrix {};
    Box box;

    bool Open(const CWatermark &mark)
    {
        if (mark.text.empty() || mark.font.empty() || !face.Open(mark.font, mark.size))
            return false;
        const CMatrix m = RotationMatrix(mark.angle);
        matrix.xx = m.xx;
        matrix.xy = m.xy;
        matrix.yx = m.yx;
        matrix.yy = m.yy;
        box = Measure(face, matrix, mark.text);
        return true;
    }
};

// Images beyond this many bytes are refused rather than allocated: no text
// the toolbox writes comes near it, a hand-made watermark file might.
constexpr std::int64_t kMaxImageBytes = std::int64_t(1) << 31;

int StrideOf(int width) { return (width + 3) / 4 * 4; }

bool SizeAllowed(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width < INT_MAX - 3 && height < INT_MAX
           && (width + 3) / 4 * 4 * height <= kMaxImageBytes;
}

// Control characters would start new lines in the file the print path
// reads; each one becomes a blank.
std::wstring WithoutControls(std::wstring value)
{
    for (wchar_t &ch : value) {
        if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F))
            ch = L' ';
    }
    return value;
}

// The decimal integer at the start of `value` (leading blanks and a sign
// allowed, anything after the digits ignored); false when there is none or
// it does not fit an int.
bool LeadingInt(const std::string &value, int &out)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    long long number = 0;
    size_t digits = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits) {
        number = number * 10 + (value[i] - '0');
        if (number > 1LL + INT_MAX)
            return false;
    }
    if (negative)
        number = -number;
    if (digits == 0 || number < INT_MIN || number > INT_MAX)
        return false;
    out = int(number);
    return true;
}

// The watermark file of the queue, when the watermark folder exists and the
// name is fit to become a file name.
bool GetCfgPath(const std::string &printer, std::string &path)
{
    const QString queue = QString::fromLocal8Bit(printer.data(), qsizetype(printer.size()));
    if (!IsSafeQueueName(queue) || !QFileInfo::exists(InstallRoot::WatermarkDir()))
        return false;
    path = QFile::encodeName(InstallRoot::WatermarkFile(queue)).toStdString();
    return true;
}

void AppendLine(std::string &out, const char *key, const std::string &value)
{
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

}  // namespace

void CWaterImage::Release()
{
    delete[] data;
    data = nullptr;
    width = height = stride = 0;
}

void CWaterImage::Allocate(int w, int h)
{
    Release();
    width = w;
    height = h;
    stride = StrideOf(w);
    const size_t bytes = size_t(stride) * size_t(h);
    data = new unsigned char[bytes];
    std::memset(data, 255, bytes);
}

CWaterImage::~CWaterImage() { Release(); }

CMatrix RotationMatrix(int angle)
{
    // Single precision and this slightly short pi on purpose: the print path
    // computes it so, and the preview must turn exactly as the print does.
    float r = static_cast<float>(angle) / 360.0f * 3.1415925f;
    r = r + r;
    const float s = std::sin(r);
    const float c = std::cos(r);
    CMatrix m;
    m.xx = static_cast<long>(c * 65536.0f);
    m.xy = static_cast<long>(-(s * 65536.0f));
    m.yx = static_cast<long>(s * 65536.0f);
    m.yy = static_cast<long>(c * 65536.0f);
    return m;
}

std::vector<unsigned char> ScreenImage(const CWaterImage &image)
{
    constexpr std::uint32_t kPixelOffset = 14 + 40 + 1024;
    const std::uint32_t pixels = std::uint32_t(image.stride) * std::uint32_t(image.height);
    std::vector<unsigned char> bmp(kPixelOffset + size_t(pixels), 0);
    auto put16 = [&bmp](size_t at, std::uint16_t v) {
        bmp[at] = v & 0xFF;
        bmp[at + 1] = v >> 8;
    };
    auto put32 = [&bmp](size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = (v >> (8 * i)) & 0xFF;
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, kPixelOffset + pixels);
    put32(10, kPixelOffset);
    put32(14, 40);
    put32(18, std::uint32_t(image.stride));
    put32(22, std::uint32_t(-image.height));   // negative: rows stored top-down
    put16(26, 1);
    put16(28, 8);
    put32(34, pixels);
    for (int i = 0; i < 256; ++i) {
        unsigned char *entry = &bmp[54 + 4 * i];
        entry[0] = entry[1] = entry[2] = static_cast<unsigned char>(i);
    }
    if (pixels)
        std::memcpy(&bmp[kPixelOffset], image.data, pixels);
    return bmp;
}

CWatermark::CWatermark() : angle(45), size(72), alpha(50) {}

CWatermark::~CWatermark() = default;

bool CWatermark::generate(CWaterImage &image)
{
    Layout layout;
    if (!layout.Open(*this) || !SizeAllowed(layout.box.Width(), layout.box.Height()))
        return false;
    image.Allocate(int(layout.box.Width()), int(layout.box.Height()));
    Draw(layout.face, layout.matrix, text, layout.box,
         Window {0, 0, image.height, image.width, image.data, image.stride});
    return true;
}

bool CWatermark::preview(CWaterImage &page, unsigned width, unsigned height)
{
    if (!SizeAllowed(width, height))
        return false;
    page.Allocate(int(width), int(height));
    Layout layout;
    // The mark's size must fit the pixel arithmetic; only a hand-made
    // watermark file with an enormous text comes near the bound.
    if (!layout.Open(*this) || layout.box.Width() > INT_MAX / 2 || layout.box.Height() > INT_MAX / 2)
        return false;
    const int markWidth = int(layout.box.Width());
    const int markHeight = int(layout.box.Height());

    // Centre the mark; a mark larger than the page is cut evenly. Only the
    // part on the page is drawn, straight into the page buffer.
    const int rows = std::min(page.height, markHeight);
    const int cols = std::min(page.width, markWidth);
    const int dy = (page.height - markHeight) / 2;
    const int dx = (page.width - markWidth) / 2;
    const int pageRow0 = dy > 0 ? dy : 0;
    const int pageCol0 = dx > 0 ? dx : 0;
    unsigned char *origin = page.data + std::ptrdiff_t(pageRow0) * page.stride + pageCol0;
    Draw(layout.face, layout.matrix, text, layout.box,
         Window {dy > 0 ? 0 : -dy, dx > 0 ? 0 : -dx, rows, cols, origin, page.stride});

    // Only full ink is carried over, as the grey level.
    const unsigned char grey = static_cast<unsigned char>(std::clamp(alpha, 0, 100) * 255 / 100);
    for (int r = 0; r < rows; ++r) {
        unsigned char *p = origin + std::ptrdiff_t(r) * page.stride;
        for (int k = 0; k < cols; ++k)
            p[k] = p[k] == 0 ? grey : 255;
    }
    return true;
}

bool CWatermark::set(const char *printer)
{
    std::string path;
    if (!printer || !GetCfgPath(printer, path))
        return false;
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    if (text.empty()) {
        const QFileInfo info(file);
        return !(info.exists() || info.isSymLink()) || QFile::remove(file);
    }

    std::string content;
    AppendLine(content, "text", ws2s(WithoutControls(text)));
    AppendLine(content, "font", ws2s(WithoutControls(s2ws(font))));
    AppendLine(content, "size", std::to_string(size));
    AppendLine(content, "angle", std::to_string(angle));
    AppendLine(content, "alpha", std::to_string(alpha));
    return SaveFile::WriteShared(file, QByteArray::fromStdString(content));
}

bool CWatermark::get(CWaterImage &image, const std::string &tag, const std::string &printer)
{
    std::string path;
    if (tag.empty() || printer.empty() || !GetCfgPath(printer, path))
        return false;
    const bool opened = ReadSplitLines(QFile::decodeName(QByteArray::fromStdString(path)), '=',
                                       [this](const QByteArray &key, const std::string &value) {
        if (key == "text")
            text = s2ws(value);
        else if (key == "font")
            font = ws2s(s2ws(value));
        else if (key == "size")
            LeadingInt(value, size);
        else if (key == "angle")
            LeadingInt(value, angle);
        else if (key == "alpha")
            LeadingInt(value, alpha);
    });
    if (!opened)
        return false;
    return generate(image);
}

CFont *CWatermark::ParseFontLine(const std::string &piece)
{
    const size_t colon = piece.find(':');
    if (colon == std::string::npos || colon + 1 >= piece.size())
        return nullptr;
    const std::string path = piece.substr(0, colon);
    const std::string rest = colon + 2 <= piece.size() ? piece.substr(colon + 2) : std::string();
    const size_t second = rest.find(':');
    if (second == std::string::npos)
        return nullptr;
    const std::string families = rest.substr(0, second);
    const std::string family = families.substr(0, families.find(','));
    const std::string stylePart = rest.substr(second + 1);
    const size_t eq = stylePart.find('=');
    std::string style = eq == std::string::npos ? stylePart : stylePart.substr(eq + 1);
    style = style.substr(0, style.find(','));
    if (path.empty() || style.empty() || family.empty())
        return nullptr;
    auto *entry = new CFont;
    entry->path = path;
    entry->style = style;
    entry->family = s2ws(family);
    return entry;
}

bool CWatermark::enum_font(std::list<CFont *> &fonts)
{
    // The system's fc-list where it is, rather than whatever PATH finds first.
    const QString system = QStringLiteral("/usr/bin/fc-list");
    QProcess lister;
    lister.start(QFileInfo(system).isExecutable() ? system : QStringLiteral("fc-list"), QStringList());
    if (!lister.waitForStarted())
        return false;
    lister.closeWriteChannel();
    lister.waitForFinished(60000);
    const QByteArray output = lister.readAllStandardOutput();

    // Pieces as a 2048-byte line buffer reads them: a longer line comes in
    // several pieces, each parsed alone.
    constexpr qsizetype kPiece = 2047;
    qsizetype at = 0;
    while (at < output.size()) {
        const qsizetype newline = output.indexOf('\n', at);
        const qsizetype lineEnd = newline < 0 ? output.size() : newline + 1;
        const qsizetype end = std::min(lineEnd, at + kPiece);
        // The last character of every piece is dropped (the line feed).
        const QByteArray piece = output.mid(at, end - at - 1);
        at = end;
        if (piece.isEmpty())
            continue;
        if (CFont *entry = ParseFontLine(piece.toStdString()))
            fonts.push_back(entry);
    }
    return !fonts.empty();
}

std::wstring CWatermark::s2ws(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toStdWString();
}

std::string CWatermark::ws2s(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    return QString::fromStdWString(text).toUtf8().toStdString();
}

}  // namespace Water
