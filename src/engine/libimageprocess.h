#ifndef VEXA_LIBIMAGEPROCESS_H
#define VEXA_LIBIMAGEPROCESS_H

// The page list of a running scanner-app: the scanned pages in document
// order, the selected page, the store-wide settings, intake of the scan
// thread's page files, per-page editing, display and save images, and (in
// libimageprocess_save.cpp and libimageprocess_ocr.cpp) document export and
// the OCR runner. Used on the GUI thread only, apart from `ocr`.

#include "scanimage.h"
#include "vexadef.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace vexa {

class Libimageprocess
{
public:
    Libimageprocess();
    ~Libimageprocess();
    Libimageprocess(const Libimageprocess &) = delete;
    Libimageprocess &operator=(const Libimageprocess &) = delete;

    void initConfig();

    // Store-wide settings.
    void setImageFormat(vexa_image_format format);
    vexa_image_format getImageFormat() const;
    void setColorFormat(vexa_color_format format);
    vexa_color_format getColorFormat() const;
    void setMediumType(vexa_medium_type type);
    vexa_medium_type getMediumType() const;
    void setPaperUnit(vexa_paper_unit unit);
    vexa_paper_unit getPaperUnit() const;
    void setDPI(unsigned int dpi);
    unsigned int getDPI() const;
    void setPaperSize(unsigned int width, unsigned int height);
    unsigned int getPaperWidth() const;
    unsigned int getPaperHeight() const;
    void setQuality(int quality);
    int getQuality() const;
    void setMultiColorOutColor(bool on);
    void setMultiColorOutGray(bool on);
    void setMultiColorOutMono(bool on);
    bool getMultiColorOutColor() const;
    bool getMultiColorOutGray() const;
    bool getMultiColorOutMono() const;
    bool setMedianBlur(bool on, int size);
    bool getMedianBlur() const;
    int getMedianBlurSize() const;
    void setDetectOrientation(bool on);
    bool getDetectOrientation() const;
    // The walks over every page return false on an empty list, at a null
    // entry, or when a page's pipeline failed (after trying every page).
    bool setElimBorder(bool on);
    bool getElimBorder() const;
    bool setResetBGColor(bool on, QRgb colour);
    bool getResetBGColor() const;
    bool setGammaAll(int gamma);
    int getGammeAll() const;
    void setOCROut(bool on);
    bool getOCROut() const;
    void setOCRLang(QString lang);
    QString getOCRLang() const;

    // Selection and list.
    int getImageCount() const;
    int setSelectedIndex(int index);
    int getSelectedIndex();
    int selectNextImage();
    int selectPrevImage();
    bool checkIndexValidate(int index) const;
    bool checkIndexInValidate(int index) const;
    // 0 moved, 1 bad `from`, 2 bad `to`.
    int moveImage(int from, int to);
    int moveImageToNext(int index);
    int moveImageToPrev(int index);
    void removeImage(int index);
    int clearList();

    // Per-page editing. Geometry setters re-run the page's pipeline and
    // return false for a bad index or when the page could not be processed.
    bool setContract(int index, int value);
    bool setBrightness(int index, int value);
    bool setGamma(int index, int value);
    bool setFineAngle(int index, int degrees);
    bool rote90Left(int index);
    bool rote90Right(int index);
    bool setDeskew(int index, bool on);
    bool setElimBorder(int index, bool on);
    bool setResetBGColor(int index, bool on, QRgb colour);
    bool setElimBorderRect(int index, QRect rect);
    bool setOCROut(int index, bool on);
    int getContract(int index) const;
    int getBrightness(int index) const;
    int getGamma(int index) const;
    int getRightAngle(int index) const;
    int getFineAngle(int index) const;
    bool getDeskew(int index) const;
    bool getElimBorder(int index) const;
    bool getResetBGColor(int index) const;
    bool getOCROut(int index) const;
    QSize getImageSize(int index) const;
    QRect getElimBorderRect(int index) const;

    // Rendering: new images owned by the caller (release with endImage).
    QImage *getShowImage(int index, int width, int height, vexa_color_format colour);
    QImage *getShowImage(int width, int height, vexa_color_format colour);
    QImage *getSaveImage(int index, vexa_color_format colour);
    QImage *getSaveImage(vexa_color_format colour);
    void endImage(QImage *image);

    // Intake. Each returns true when a page was added. A page file handed in
    // belongs to the store: it is deleted once found, whatever the outcome.
    // A width or height that is not positive is taken from the file where
    // it can be (raw: the line count from the file size; JPEG: the decoded
    // size), otherwise the page is refused; a raw file shorter than its size
    // is refused.
    bool appendRGBDataImage(std::string path, int width, int height);
    bool appendRGBDataImageFromJpg(std::string path, int width, int height);
    bool appendRGBDataImage(unsigned char *data, int width, int height);
    bool appendImage(QImage *image);
    bool appendImage(QString path);

    // Document export (libimageprocess_save.cpp).
    bool save(QString path);
    // The files save(path) writes, in the order it writes them.
    QStringList saveFileNames(const QString &path) const;
    // The extension (without the dot) of a format's files; empty for none.
    static QString fileExtension(vexa_image_format format);
    // Reads a raw page file (rows of R, G, B bytes, or of one gray byte per
    // pixel when bytesPerPixel is 1) into a 32-bit image; a height of 0
    // takes the lines the file holds. False when it cannot be read at all.
    static bool readRawPage(const std::string &path, int width, int height, int bytesPerPixel, QImage &image);
    bool saveImages(QString path, int quality, vexa_color_format colour);
    bool saveImagesToJPG(QString path, int quality, vexa_color_format colour);
    bool saveImagesToPNG(QString path, int quality, vexa_color_format colour);
    bool saveImagesToBMP(QString path, int quality, vexa_color_format colour);
    bool saveImagesToSingleFile(QString path, const char *format, int quality, vexa_color_format colour);
    bool saveImagesToTIF(QString path, int quality, vexa_color_format colour);
    bool saveImagesToPDF(QString path, int quality, vexa_color_format colour);
    bool saveImagesToOFD(QString path, int quality, vexa_color_format colour);

    // OCR runner (libimageprocess_ocr.cpp). `systemsh` runs the engine with
    // an argument list; an empty file name leaves that stream as it is.
    // 0 when it ran and exited with status 0.
    int systemsh(const QString &program, const QStringList &arguments, const QString &stdoutFile,
                 const QString &stderrFile);
    bool getOCREnable(QString &version);
    QStringList getOCRSupportLang();
    bool ocr(int index, QString outFile, QString lang, bool append);
    bool saveImagesToTxt(QString path, int quality, QString lang);
    void correctOrientation(QImage *image);

private:
    // One export of save(): its path and the requested colour format.
    struct Export
    {
        QString path;
        vexa_color_format colour;
    };
    // The exports save(path) runs, in order; empty when no selected stream
    // can be made from the store's colour format.
    QList<Export> exportsFor(const QString &path) const;
    ScanImage *pageAt(int index) const;
    // Applies a setting to every page: false on an empty list, at a null
    // entry (where it stops) or when any page failed.
    bool forEveryPage(const std::function<bool(ScanImage *)> &apply);
    // handOver: the image is the intake's own and is given to the page,
    // whose stored source then reuses its memory.
    bool appendPage(QImage *image, bool knownGray, bool handOver);

    QList<ScanImage *> m_imageList;
    int m_selectedIndex = -1;
    vexa_image_format m_imageFormat = vexa_image_jpg;
    vexa_medium_type m_mediumType = vexa_medium_paper;
    vexa_color_format m_colorFormat = vexa_color_color;
    vexa_paper_unit m_paperUnit = vexa_unit_mm;
    unsigned int m_dpi = DPI_DEF_VALUE;
    unsigned int m_paperWidth = 210;
    unsigned int m_paperHeight = 297;
    int m_quality = QUALITY_DEF_VALUE;
    bool m_outColor = false;
    bool m_outGray = false;
    bool m_outMono = false;
    bool m_elimBorder = false;
    bool m_resetBG = false;
    int m_gammaAll = GAMMA_DEF_VALUE;
    bool m_medianBlur = false;
    int m_medianBlurSize = MEDIAN_DEFAULT_VALUE;
    bool m_detectOrientation = false;
    bool m_ocrOut = false;
    QString m_ocrLang = QStringLiteral("chi_sim");
};

}  // namespace vexa

#endif
