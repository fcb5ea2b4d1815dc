/*
 * Keeps the ordered list of scanned pages together with the settings for them, and turns incoming
 * files, buffers and images into list entries. The append functions bring their input into a
 * QImage and pass it to appendPage, which applies colour format and orientation, stores the result
 * in a ScanImage and selects it. Later calls reach a page by index or run over the whole list, and
 * images for display and saving are requested from the ScanImage. The list owns its pages. The
 * colour format has to be set before a raw page arrives, because it fixes how many bytes a pixel
 * takes.
 */
#include "libimageprocess.h"

#include "UtilReadFile.h"
#include "pixels.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

namespace vexa {

namespace {

const char *flagText(bool on)
{
    return on ? "true" : "false";
}

// Converts rows of a raw page (R, G, B bytes or one gray byte per pixel,
// no padding) into 32-bit pixels.
// `image` is the image's detached bits and `stride` its bytes per line.
void convertRows(const unsigned char *src, int bytesPerPixel, int width, uchar *image, qsizetype stride, int firstRow,
                 int rows)
{
    // src points at the first row of the band while image points at the top of the whole picture,
    // so only the destination adds firstRow. The widening to qint64 keeps the source offset from
    // overflowing int on large pages.
    for (int y = 0; y < rows; ++y) {
        QRgb *dst = reinterpret_cast<QRgb *>(image + (firstRow + y) * stride);
        const unsigned char *p = src + qint64(y) * width * bytesPerPixel;
        // Bytes 18, 52, 86 become 0xFF123456. In the gray branch one multiplication copies the
        // byte into all three channels: 0x80 * 0x010101 gives 0x808080. Alpha is set to 0xFF in
        // both.
        if (bytesPerPixel == 3) {
            for (int x = 0; x < width; ++x, p += 3)
                dst[x] = 0xFF000000u | (QRgb(p[0]) << 16) | (QRgb(p[1]) << 8) | QRgb(p[2]);
        } else {
            for (int x = 0; x < width; ++x)
                dst[x] = 0xFF000000u | (QRgb(p[x]) * 0x010101u);
        }
    }
}

// Goes from the cheapest test to the dearest: the format alone, then the colour table, and only
// then the pixels.
bool isGrayImage(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return true;
    // Judged by the table alone, so a coloured entry that no pixel uses still makes the image
    // count as not gray.
    if (image.format() == QImage::Format_Indexed8) {
        for (QRgb c : image.colorTable())
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                return false;
        return true;
    }
    if (ScanImage::checkBytesPerPixel(&image) < 3)
        return image.allGray();
    return pixels::allGray(image);
}

// An all-gray page as 8-bit indexed pixels with the 256 grays in ascending
// order as its table: the same pixels as the toolkit's conversion, without
// its search for a palette.
QImage grayToIndexed8(const QImage &image)
{
    // Without memory for the result the toolkit's own conversion is tried instead, so the caller
    // needs no separate error path here.
    QImage out = pixels::allocate(image.width(), image.height(), QImage::Format_Indexed8);
    if (out.isNull())
        return image.convertToFormat(QImage::Format_Indexed8);
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    out.setColorTable(table);
    // A newly allocated image does not know the resolution of its source, so it is carried over by
    // hand.
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    const int width = image.width();
    // bits() may detach the image, so it is called once before the rows are shared out; the
    // workers then write to separate rows of the same buffer.
    uchar *const dst = out.bits();
    const qsizetype dstStride = out.bytesPerLine();
    pixels::forRows(image.height(), width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const QRgb *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            uchar *row = dst + y * dstStride;
            // In a gray pixel the three channels are equal, so blue alone gives the value. As
            // table entry i is gray i, that value is also the index: 0xFF7F7F7F becomes 127.
            for (int x = 0; x < width; ++x)
                row[x] = uchar(qBlue(src[x]));
        }
    });
    return out;
}

// Opens a page file of the scan thread for reading: a regular file only,
// never through a link, and a FIFO planted under the name cannot hang the
// open. The descriptor and the file's size, or -1.
int openPageFile(const std::string &path, qint64 &size)
{
    ReadFile::Result result = ReadFile::Result::Ok;
    const int fd = ReadFile::OpenRegular(QFile::decodeName(QByteArray::fromStdString(path)), O_NOFOLLOW, &result);
    if (fd < 0) {
        if (result == ReadFile::Result::NotRegular)
            qWarning("page file %s is not a regular file", path.c_str());
        else
            qWarning("cannot open page file %s: %s", path.c_str(), strerror(errno));
        return -1;
    }
    struct stat st;
    // Asking the open descriptor instead of the path gives the size of the very file that will be
    // read, even if the name has been reused meanwhile.
    if (fstat(fd, &st) != 0) {
        qWarning("cannot open page file %s: %s", path.c_str(), strerror(errno));
        ::close(fd);
        return -1;
    }
    // Written only on success; after -1 the caller's size keeps its earlier value.
    size = st.st_size;
    return fd;
}

// The whole content of a page file, false when it cannot be read.
bool readPageFile(const std::string &path, QByteArray &data)
{
    qint64 size = 0;
    const int fd = openPageFile(path, size);
    if (fd < 0)
        return false;
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor once the open has succeeded. After a
    // failed open it does not own it, hence the explicit close below.
    const bool read = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!read) {
        ::close(fd);
        return false;
    }
    data = file.readAll();
    // readAll() gives no error of its own and may return only part of the data, so the file's
    // error state decides. An empty file that reads without error counts as success.
    return file.error() == QFileDevice::NoError;
}

}  // namespace

Libimageprocess::Libimageprocess()
{
    pixels::raiseAllocationLimit();
    initConfig();
}

Libimageprocess::~Libimageprocess()
{
    qDebug("delete image process");
    while (!m_imageList.isEmpty())
        delete m_imageList.takeFirst();
}

// Resets settings only: the page list and the selection are not touched. The paper size 210 x 297
// goes with the millimetre unit set above it, which is A4 portrait.
void Libimageprocess::initConfig()
{
    m_imageFormat = vexa_image_jpg;
    m_mediumType = vexa_medium_paper;
    m_colorFormat = vexa_color_color;
    m_paperUnit = vexa_unit_mm;
    m_dpi = DPI_DEF_VALUE;
    m_paperWidth = 210;
    m_paperHeight = 297;
    m_quality = QUALITY_DEF_VALUE;
    m_outColor = false;
    m_outGray = false;
    m_outMono = false;
    m_elimBorder = false;
    m_resetBG = false;
    m_gammaAll = GAMMA_DEF_VALUE;
    m_medianBlur = false;
    m_medianBlurSize = MEDIAN_DEFAULT_VALUE;
    m_detectOrientation = false;
    m_ocrOut = false;
    m_ocrLang = QStringLiteral("chi_sim");
}

void Libimageprocess::setImageFormat(vexa_image_format format)
{
    qDebug("set image format %d", int(format));
    m_imageFormat = format;
}

vexa_image_format Libimageprocess::getImageFormat() const
{
    return m_imageFormat;
}

// Affects how later pages are read and converted. Pages already in the list keep their pixels, but
// getSaveImage() looks at this setting at the time of saving.
void Libimageprocess::setColorFormat(vexa_color_format format)
{
    qDebug("set color format %d", int(format));
    m_colorFormat = format;
}

vexa_color_format Libimageprocess::getColorFormat() const
{
    return m_colorFormat;
}

void Libimageprocess::setMediumType(vexa_medium_type type)
{
    qDebug("set medium type %d", int(type));
    m_mediumType = type;
}

vexa_medium_type Libimageprocess::getMediumType() const
{
    return m_mediumType;
}

void Libimageprocess::setPaperUnit(vexa_paper_unit unit)
{
    qDebug("set paper unit %d", int(unit));
    m_paperUnit = unit;
}

vexa_paper_unit Libimageprocess::getPaperUnit() const
{
    return m_paperUnit;
}

void Libimageprocess::setDPI(unsigned int dpi)
{
    qDebug("set dpi %d", int(dpi));
    // Clamped at both ends. The comparison is unsigned, so a negative int passed by a caller
    // arrives as a huge number and ends at the maximum.
    m_dpi = dpi < unsigned(DPI_MIN_VALUE) ? DPI_MIN_VALUE : (dpi > unsigned(DPI_MAX_VALUE) ? DPI_MAX_VALUE : dpi);
}

unsigned int Libimageprocess::getDPI() const
{
    return m_dpi;
}

void Libimageprocess::setPaperSize(unsigned int width, unsigned int height)
{
    // Zero is raised to 1 and larger values are cut to the paper limits, so neither side is ever
    // stored as 0 here.
    m_paperWidth = width == 0 ? 1 : (width > unsigned(paper_max_width) ? paper_max_width : width);
    m_paperHeight = height == 0 ? 1 : (height > unsigned(paper_max_height_adf) ? paper_max_height_adf : height);
}

unsigned int Libimageprocess::getPaperWidth() const
{
    return m_paperWidth;
}

unsigned int Libimageprocess::getPaperHeight() const
{
    return m_paperHeight;
}

void Libimageprocess::setQuality(int quality)
{
    // Unlike the DPI, a value outside the range is not clamped but stored as -1, and appendPage()
    // hands that on to new pages as it is.
    m_quality = quality >= QUALITY_MIN_VALUE && quality <= QUALITY_MAX_VALUE ? quality : -1;
}

int Libimageprocess::getQuality() const
{
    return m_quality;
}

void Libimageprocess::setMultiColorOutColor(bool on)
{
    qDebug("set multi color out color %s", flagText(on));
    m_outColor = on;
}

void Libimageprocess::setMultiColorOutGray(bool on)
{
    qDebug("set multi color out gray %s", flagText(on));
    m_outGray = on;
}

void Libimageprocess::setMultiColorOutMono(bool on)
{
    qDebug("set multi color out mono %s", flagText(on));
    m_outMono = on;
}

bool Libimageprocess::getMultiColorOutColor() const
{
    return m_outColor;
}

bool Libimageprocess::getMultiColorOutGray() const
{
    return m_outGray;
}

bool Libimageprocess::getMultiColorOutMono() const
{
    return m_outMono;
}

// The setting is stored before the pages are visited, so appendPage() gives it to later pages too.
// With an empty list the result is false although the setting has been kept.
bool Libimageprocess::setMedianBlur(bool on, int size)
{
    m_medianBlur = on;
    m_medianBlurSize = size;
    return forEveryPage([&](ScanImage *page) { return page->setMedianBlur(on, size); });
}

bool Libimageprocess::getMedianBlur() const
{
    return m_medianBlur;
}

int Libimageprocess::getMedianBlurSize() const
{
    return m_medianBlurSize;
}

void Libimageprocess::setDetectOrientation(bool on)
{
    m_detectOrientation = on;
}

bool Libimageprocess::getDetectOrientation() const
{
    return m_detectOrientation;
}

bool Libimageprocess::setElimBorder(bool on)
{
    m_elimBorder = on;
    return forEveryPage([&](ScanImage *page) { return page->setElimBorder(on); });
}

bool Libimageprocess::getElimBorder() const
{
    return m_elimBorder;
}

// Only the switch is remembered; the colour goes to the pages present now and is not kept in this
// object.
bool Libimageprocess::setResetBGColor(bool on, QRgb colour)
{
    m_resetBG = on;
    return forEveryPage([&](ScanImage *page) { return page->setResetBGColor(on, colour); });
}

bool Libimageprocess::getResetBGColor() const
{
    return m_resetBG;
}

// Differs from the other list-wide setters: null entries are skipped instead of ending the run,
// and the result is true even for an empty list.
bool Libimageprocess::setGammaAll(int gamma)
{
    m_gammaAll = gamma;
    for (ScanImage *page : m_imageList)
        if (page != nullptr)
            page->setGamma(gamma);
    return true;
}

int Libimageprocess::getGammeAll() const
{
    return m_gammaAll;
}

void Libimageprocess::setOCROut(bool on)
{
    qDebug("set OCR out %s", flagText(on));
    m_ocrOut = on;
}

bool Libimageprocess::getOCROut() const
{
    return m_ocrOut;
}

void Libimageprocess::setOCRLang(QString lang)
{
    qDebug("set OCR lang %s", qPrintable(lang));
    m_ocrLang = lang;
}

QString Libimageprocess::getOCRLang() const
{
    return m_ocrLang;
}

int Libimageprocess::getImageCount() const
{
    qDebug() << "list size" << m_imageList.size();
    return int(m_imageList.size());
}

// Clamps instead of refusing. With three pages, -4 selects 0 and 7 selects 2; an empty list gives
// -1, the mark for no selection.
int Libimageprocess::setSelectedIndex(int index)
{
    const int count = int(m_imageList.size());
    int result;
    if (count == 0)
        result = -1;
    else if (index < 0)
        result = 0;
    else if (index >= count)
        result = count - 1;
    else
        result = index;
    qDebug("set selected index is %d, result is %d", index, result);
    m_selectedIndex = result;
    return result;
}

// Clamps again on reading, because clearList() leaves the stored index as it was. This may change
// the member, so the method is not const.
int Libimageprocess::getSelectedIndex()
{
    return setSelectedIndex(m_selectedIndex);
}

// Stops at the last page without wrapping: with three pages and index 2, the request for 3 comes
// back as 2. On an empty list the result stays -1.
int Libimageprocess::selectNextImage()
{
    return setSelectedIndex(m_selectedIndex + 1);
}

int Libimageprocess::selectPrevImage()
{
    return setSelectedIndex(m_selectedIndex - 1);
}

bool Libimageprocess::checkIndexValidate(int index) const
{
    if (index >= 0 && index < m_imageList.size()) {
        qDebug("index %d is validate", index);
        return true;
    }
    qWarning("index %d is invalidate", index);
    return false;
}

bool Libimageprocess::checkIndexInValidate(int index) const
{
    return !checkIndexValidate(index);
}

// Returns 0 on success, 1 for a bad source index and 2 for a bad target; the source is checked
// first, so 1 wins when both are wrong.
int Libimageprocess::moveImage(int from, int to)
{
    qDebug("move image from %d to %d", from, to);
    const int count = int(m_imageList.size());
    if (from < 0 || from >= count) {
        qWarning("from index %d out of array size, move failed", from);
        return 1;
    }
    if (to < 0 || to >= count) {
        qWarning("to index %d out of array size, move failed", to);
        return 2;
    }
    // The page is taken out and put back at its new place, and those between shift by one: A, B, C
    // with a move from 0 to 2 becomes B, C, A. The selection then follows the moved page,
    // whichever page was selected before.
    m_imageList.move(from, to);
    m_selectedIndex = to;
    qDebug("move success, selectedIndex change to %d", m_selectedIndex);
    return 0;
}

// For the last page the target equals the page count, so moveImage() returns 2 and the order stays
// as it is.
int Libimageprocess::moveImageToNext(int index)
{
    return moveImage(index, index + 1);
}

int Libimageprocess::moveImageToPrev(int index)
{
    return moveImage(index, index - 1);
}

void Libimageprocess::removeImage(int index)
{
    qDebug() << "remove image at" << index;
    if (checkIndexInValidate(index))
        return;
    delete m_imageList.takeAt(index);
    // The index number is kept where possible and clamped otherwise. Removing page 2 of three
    // while it is selected leaves 1; removing an earlier page leaves the number alone, so it then
    // denotes the page that followed.
    setSelectedIndex(m_selectedIndex);
    qDebug("image list size is %d, selected index is %d", int(m_imageList.size()), m_selectedIndex);
}

// Pointers to pages held elsewhere are invalid after this. The selected index is not reset here;
// the next getSelectedIndex() turns it into -1.
int Libimageprocess::clearList()
{
    while (!m_imageList.isEmpty())
        delete m_imageList.takeFirst();
    return 0;
}

bool Libimageprocess::forEveryPage(const std::function<bool(ScanImage *)> &apply)
{
    if (m_imageList.isEmpty())
        return false;
    bool allProcessed = true;
    for (ScanImage *page : m_imageList) {
        if (page == nullptr)
            return false;
        // The non-short-circuit &= matters: with && a page that fails would keep the ones after it
        // from getting the setting.
        allProcessed &= apply(page);
    }
    return allProcessed;
}

// The common gate for calls by index. A bad index gives null, and so does a null entry in the
// list, so callers need one test for both.
ScanImage *Libimageprocess::pageAt(int index) const
{
    if (checkIndexInValidate(index))
        return nullptr;
    return m_imageList.at(index);
}

bool Libimageprocess::setContract(int index, int value)
{
    ScanImage *page = pageAt(index);
    if (page == nullptr)
        return false;
    page->setContract(value);
    return true;
}

bool Libimageprocess::setBrightness(int index, int value)
{
    ScanImage *page = pageAt(index);
    if (page == nullptr)
        return false;
    page->setBrightness(value);
    return true;
}

bool Libimageprocess::setGamma(int index, int value)
{
    ScanImage *page = pageAt(index);
    if (page == nullptr)
        return false;
    page->setGamma(value);
    return true;
}

bool Libimageprocess::setFineAngle(int index, int degrees)
{
    ScanImage *page = pageAt(index);
    // False means either that there is no such page or that the page itself returned false.
    return page != nullptr && page->setFineAngle(degrees);
}

bool Libimageprocess::rote90Left(int index)
{
    ScanImage *page = pageAt(index);
    return page != nullptr && page->rote90Left();
}

bool Libimageprocess::rote90Right(int index)
{
    ScanImage *page = pageAt(index);
    return page != nullptr && page->rote90Right();
}

bool Libimageprocess::setDeskew(int index, bool on)
{
    ScanImage *page = pageAt(index);
    return page != nullptr && page->setDeskew(on);
}

bool Libimageprocess::setElimBorder(int index, bool on)
{
    ScanImage *page = pageAt(index);
    return page != nullptr && page->setElimBorder(on);
}

bool Libimageprocess::setResetBGColor(int index, bool on, QRgb colour)
{
    ScanImage *page = pageAt(index);
    return page != nullptr && page->setResetBGColor(on, colour);
}

bool Libimageprocess::setElimBorderRect(int index, QRect rect)
{
    ScanImage *page = pageAt(index);
    return page != nullptr && page->setElimBorderRect(rect);
}

bool Libimageprocess::setOCROut(int index, bool on)
{
    ScanImage *page = pageAt(index);
    if (page == nullptr)
        return false;
    page->setOCROut(on);
    return true;
}

int Libimageprocess::getContract(int index) const
{
    const ScanImage *page = pageAt(index);
    // The 0 for an invalid index cannot be told from a real value of 0, so callers that need the
    // difference must check the index themselves.
    return page ? page->getContrast() : 0;
}

int Libimageprocess::getBrightness(int index) const
{
    const ScanImage *page = pageAt(index);
    return page ? page->getBrightness() : 0;
}

int Libimageprocess::getGamma(int index) const
{
    const ScanImage *page = pageAt(index);
    return page ? page->getGamma() : 0;
}

int Libimageprocess::getRightAngle(int index) const
{
    const ScanImage *page = pageAt(index);
    return page ? page->getRightAngle() : 0;
}

int Libimageprocess::getFineAngle(int index) const
{
    const ScanImage *page = pageAt(index);
    return page ? page->getFineAngle() : 0;
}

bool Libimageprocess::getDeskew(int index) const
{
    const ScanImage *page = pageAt(index);
    return page && page->getDeskew();
}

bool Libimageprocess::getElimBorder(int index) const
{
    const ScanImage *page = pageAt(index);
    return page && page->getElimBorder();
}

bool Libimageprocess::getResetBGColor(int index) const
{
    const ScanImage *page = pageAt(index);
    return page && page->getResetBGColor();
}

bool Libimageprocess::getOCROut(int index) const
{
    const ScanImage *page = pageAt(index);
    return page && page->getOCROut();
}

QSize Libimageprocess::getImageSize(int index) const
{
    const ScanImage *page = pageAt(index);
    // QSize(-1, -1) is an invalid size in Qt, so isValid() tells a bad index from a real page.
    return page ? page->getImageSize() : QSize(-1, -1);
}

QRect Libimageprocess::getElimBorderRect(int index) const
{
    const ScanImage *page = pageAt(index);
    return page ? page->getElimBorderRect() : QRect();
}

QImage *Libimageprocess::getShowImage(int index, int width, int height, vexa_color_format colour)
{
    if (checkIndexInValidate(index)) {
        qWarning("index validate return nullptr");
        return nullptr;
    }
    ScanImage *page = m_imageList.at(index);
    if (page == nullptr) {
        qWarning("scan image at %d is null", index);
        return nullptr;
    }
    // The size must be set first, as the request on the next line passes only the colour.
    page->setShowSize(width, height, true);
    return page->getShowImage(colour);
}

QImage *Libimageprocess::getShowImage(int width, int height, vexa_color_format colour)
{
    return getShowImage(getSelectedIndex(), width, height, colour);
}

QImage *Libimageprocess::getSaveImage(int index, vexa_color_format colour)
{
    ScanImage *page = pageAt(index);
    if (page == nullptr)
        return nullptr;
    QImage *image = page->getSaveImage(colour);
    if (image == nullptr)
        return nullptr;
    QImage::Format format = QImage::Format_RGB32;
    // Either the list's colour format or the argument is enough, and gray is tested before mono: a
    // gray list saved with a mono argument becomes Indexed8. If neither asks for gray or mono,
    // RGB32 remains.
    if (m_colorFormat == vexa_color_gray || colour == vexa_color_gray)
        format = QImage::Format_Indexed8;
    else if (m_colorFormat == vexa_color_mono || colour == vexa_color_mono)
        format = QImage::Format_Mono;
    // The quick path needs 32-bit pixels that are all gray, since it reads only one channel.
    // Everything else goes through the toolkit's conversion. Both change the image behind the
    // pointer, so the pointer returned is still the one from the page.
    if (format == QImage::Format_Indexed8 && image->format() == QImage::Format_RGB32 && isGrayImage(*image))
        *image = grayToIndexed8(*image);
    else if (format != image->format())
        image->convertTo(format);
    return image;
}

QImage *Libimageprocess::getSaveImage(vexa_color_format colour)
{
    return getSaveImage(getSelectedIndex(), colour);
}

// Deletes the image but receives only a copy of the pointer, so the caller's own variable still
// holds the old address and must not be used again. A null pointer does no harm.
void Libimageprocess::endImage(QImage *image)
{
    qDebug("delete image and reset pointer to nullptr");
    delete image;
}

// Reads a raw page file straight into a 32-bit image, band by band, without
// holding the whole file in a second buffer.
bool Libimageprocess::readRawPage(const std::string &path, int width, int height, int bytesPerPixel, QImage &image)
{
    qint64 fileSize = 0;
    const int fd = openPageFile(path, fileSize);
    if (fd < 0)
        return false;
    // The width cannot be worked out from the file, and a row size of 0 would be divided by below,
    // so this check has to come first.
    if (width <= 0) {
        qWarning("page file %s: width %d is unknown, page refused", path.c_str(), width);
        ::close(fd);
        return false;
    }
    // Computed in 64 bits because row and page sizes are multiplied further. A colour row of 2480
    // pixels takes 7440 bytes.
    const qint64 rowBytes = qint64(width) * bytesPerPixel;
    if (height <= 0) {
        // An unknown line count: the file holds the lines the scanner sent.
        const qint64 lines = fileSize / rowBytes;
        // The division drops an incomplete last line: 74500 bytes at 7440 per row give 10 lines,
        // and the last 100 bytes are ignored. The upper bound keeps the cast to int valid.
        if (lines <= 0 || lines > INT_MAX) {
            qWarning("page file %s: no whole line of %lld bytes, page refused", path.c_str(),
                     static_cast<long long>(rowBytes));
            ::close(fd);
            return false;
        }
        height = int(lines);
    }
    const qint64 needed = rowBytes * height;
    qDebug() << "read size" << fileSize << "size" << needed;
    // A scanner that delivered fewer lines than it announced still gives a
    // page of the announced size: what the file does not hold stays paper.
    if (fileSize < needed)
        qWarning("page file %s holds %lld of %lld bytes, the rest of the page stays white", path.c_str(),
                 static_cast<long long>(fileSize), static_cast<long long>(needed));
    image = pixels::allocate(width, height, QImage::Format_RGB32, pixels::Use::Part);
    if (image.isNull()) {
        qWarning("page of %d x %d pixels is too large, page refused", width, height);
        ::close(fd);
        return false;
    }
    qDebug("convert RGB888 to RGB32");
    // Taken once before the threads start, since bits() may detach; each band then writes only its
    // own rows.
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::atomic<bool> readFailed{false};
    // The page's fresh memory is faulted in as it is read, each huge page by
    // the thread that reads its rows.
    pixels::forPageRows(image, [&](int y0, int y1) {
        // Small blocks, read and converted while they are in the cache; not
        // cleared first, every byte is read or filled.
        constexpr qint64 kBlock = 64 * 1024;
        // Whole rows only: 65536 / 7440 gives 8 rows per block. A row longer than the block would
        // give 0 and the loop would not advance, so at least 1 is used.
        const int rowsPerBlock = int(std::max<qint64>(1, kBlock / rowBytes));
        const std::unique_ptr<unsigned char[]> buffer(
            new unsigned char[size_t(rowBytes) * size_t(std::min(rowsPerBlock, y1 - y0))]);
        for (int y = y0; y < y1; y += rowsPerBlock) {
            const int rows = std::min(rowsPerBlock, y1 - y);
            const qint64 want = rowBytes * rows;
            qint64 got = 0;
            // pread() may return less than asked, so it is repeated until the block is full or the
            // known file size is reached. It takes its own offset and leaves the file position
            // alone, which lets several threads share one descriptor.
            while (got < want && rowBytes * y + got < fileSize) {
                const ssize_t n = ::pread(fd, buffer.get() + got, size_t(want - got), off_t(rowBytes * y + got));
                // An interrupted call has read nothing and is simply repeated. Zero, when the file
                // has shrunk since it was opened, or another error ends the block.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += n;
            }
            if (got < want) {
                // Stopping at the known end of the file is the short page already reported above;
                // stopping before it is a read failure and gets its own warning.
                if (rowBytes * y + got < fileSize)
                    readFailed.store(true, std::memory_order_relaxed);
                // 0xFF is white in both layouts. If 59520 bytes are wanted and the file ends after
                // 20000, the other 39520 are filled, so a partly read row keeps its beginning.
                std::memset(buffer.get() + got, 0xFF, size_t(want - got));
            }
            convertRows(buffer.get(), bytesPerPixel, width, bits, stride, y, rows);
        }
    });
    ::close(fd);
    // Read after the row loop has returned, when no band can set it any more. An incomplete read
    // is still a success: the page is kept with white in the gaps.
    if (readFailed.load())
        qWarning("page file %s could not be read completely, the unread part stays white", path.c_str());
    return true;
}

bool Libimageprocess::appendRGBDataImage(std::string path, int width, int height)
{
    qDebug("append RGB Data image: %s", path.c_str());
    struct stat st;
    // A name that does not exist ends here. From this point on the file is consumed: it is deleted
    // whether or not the page could be read.
    if (lstat(path.c_str(), &st) != 0) {
        qDebug("file not exists");
        return false;
    }
    QImage image;
    const bool read = readRawPage(path, width, height, m_colorFormat == vexa_color_color ? 3 : 1, image);
    ::unlink(path.c_str());
    if (!read)
        return false;
    // One byte per pixel means gray by construction, which saves appendPage() the search through
    // all pixels.
    return appendPage(&image, m_colorFormat != vexa_color_color, true);
}

bool Libimageprocess::appendRGBDataImage(unsigned char *data, int width, int height)
{
    // Both sizes must be known here, as a bare pointer carries no length to derive them from. The
    // buffer must hold width * height pixels without padding; it is converted into the new image
    // and not kept.
    if (data == nullptr || width <= 0 || height <= 0)
        return false;
    const int bytesPerPixel = m_colorFormat == vexa_color_color ? 3 : 1;
    QImage image = pixels::allocate(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    qDebug("convert RGB888 to RGB32");
    const qint64 rowBytes = qint64(width) * bytesPerPixel;
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    pixels::forRows(height, width, [&](int y0, int y1) {
        // Source and destination both start at row y0, but only the source pointer is advanced,
        // because convertRows() adds the first row to the destination itself.
        convertRows(data + rowBytes * y0, bytesPerPixel, width, bits, stride, y0, y1 - y0);
    });
    return appendPage(&image, bytesPerPixel == 1, true);
}

bool Libimageprocess::appendRGBDataImageFromJpg(std::string path, int width, int height)
{
    qDebug("append RGB Data image jpg: %s", path.c_str());
    QImage image;
    QString error = QStringLiteral("cannot read the file");
    QByteArray data;
    // If reading the file fails, && skips the decoder, and the text set beforehand serves as the
    // error message.
    const bool decoded = readPageFile(path, data) && pixels::readData(data, image, &error);
    // The compressed bytes are released before scaling and converting, which may need memory for a
    // second picture.
    data = QByteArray();
    ::unlink(path.c_str());
    if (!decoded) {
        qWarning("page file %s does not decode: %s", path.c_str(), qPrintable(error));
        return false;
    }
    qDebug("image siez: %d, %d", image.width(), image.height());
    // A size the scanner did not know is taken from the picture itself.
    if (width > 0 && height > 0 && (image.width() != width || image.height() != height))
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    // Scaling and converting yield a null image when memory runs out, so the test comes after
    // both.
    if (image.isNull())
        return false;
    return appendPage(&image, false, true);
}

bool Libimageprocess::appendImage(QImage *image)
{
    if (image == nullptr) {
        qWarning("image is null");
        return false;
    }
    qDebug() << "appendImage width QImage: " << image->size();
    // The caller keeps the image object, but appendPage() works on it directly, so its format and
    // pixels may be changed by the conversions there.
    return appendPage(image, false, false);
}

bool Libimageprocess::appendImage(QString path)
{
    qDebug() << "appendImage with file:" << path;
    QImage image;
    QString error;
    if (!pixels::readFile(path, image, &error)) {
        qWarning("image %s does not decode: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    // The local image can be handed over without a copy. Unlike the page files of the scanner,
    // this file is not deleted.
    return appendPage(&image, false, true);
}

// The last step of all append functions. With handOver the page may take over the image's data, so
// the caller must not use its content afterwards; without it the image stays the caller's.
bool Libimageprocess::appendPage(QImage *image, bool knownGray, bool handOver)
{
    if (image->isNull()) {
        qWarning("image is empty, no page added");
        return false;
    }
    // Decided before any conversion, while the source format can still give a quick answer. A page
    // that is gray already skips both colour reductions below.
    const bool gray = knownGray || isGrayImage(*image);
    // The page pipeline works on 32-bit pixels.
    if (ScanImage::checkBytesPerPixel(image) != 4)
        image->convertTo(QImage::Format_RGB32);
    if (!gray && m_colorFormat == vexa_color_gray)
        ScanImage::handleGray(image, gray_weighted, 0.3, 0.59, 0.11);
    else if (!gray && m_colorFormat == vexa_color_mono)
        ScanImage::handleMono(image, 128);
    if (m_detectOrientation)
        correctOrientation(image);
    auto *page = new ScanImage;
    // The blur setting is passed before the image, so the page already knows it when its pixels
    // arrive. Resolution and quality are those of this moment; setDPI() and setQuality() do not
    // reach pages already in the list.
    page->setMedianBlur(m_medianBlur, m_medianBlurSize);
    const bool stored = handOver ? page->takeImage(std::move(*image), m_dpi, m_quality)
                                 : page->setImage(image, m_dpi, m_quality);
    if (!stored) {
        qWarning("page could not be stored, no page added");
        // Until it is in the list the page belongs to this function, so it is deleted here. List
        // and selection stay unchanged.
        delete page;
        return false;
    }
    // From here the list owns the page, and the new page becomes the selected one.
    m_imageList.append(page);
    m_selectedIndex = int(m_imageList.size()) - 1;
    qDebug("image list size is %d, selected index is %d", int(m_imageList.size()), m_selectedIndex);
    return true;
}

}  // namespace vexa
