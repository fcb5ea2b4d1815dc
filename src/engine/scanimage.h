#ifndef VEXA_SCANIMAGE_H
#define VEXA_SCANIMAGE_H

// One scanned page: its three JPEG files in the scan work area, its per-page
// settings and the processing pipeline that turns the kept source into the
// processed page and its thumbnail.

#include "vexadef.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <functional>
#include <string>

namespace vexa {

// How handleGray turns a pixel into one level.
enum GrayType : int {
    gray_max_channel = 0,  // the largest of red, green and blue
    gray_average = 1,      // (red + green + blue) / 3
    gray_weighted = 2,     // weighted sum of the three channels
};

int clamp(int v);

class ScanImage
{
public:
    ScanImage();
    ~ScanImage();
    ScanImage(const ScanImage &) = delete;
    ScanImage &operator=(const ScanImage &) = delete;

    // Takes a scanned page: noise filter (in place on `image`), source JPEG
    // at `quality`, then the pipeline. False when the page could not be
    // stored or processed; the page then holds no usable image.
    bool setImage(QImage *image, unsigned int dpi, int quality);
    // The same for an image handed over: its memory is let go once the
    // source JPEG is written, so the decoded source can take its place.
    bool takeImage(QImage &&image, unsigned int dpi, int quality);
    // Runs the pipeline from the source file: false when the source cannot
    // be read or the processed page cannot be written.
    bool preHandle();

    // Geometry settings; those that re-run the pipeline return its result.
    bool setRightAngle(int angle);
    bool rote90Left();
    bool rote90Right();
    bool setFineAngle(int angle);
    bool setDeskew(bool on);
    bool setResetBGColor(bool on, QRgb colour);
    bool setMedianBlur(bool on, int size);
    bool setElimBorder(bool on);
    bool setElimBorderRect(QRect rect);

    // Tone settings act on every image requested afterwards.
    void setContract(int value);
    void setBrightness(int value);
    void setGamma(int value);
    void setOCROut(bool on);
    void setShowSize(int width, int height, bool keepAspect);

    QSize getImageSize() const;
    QRect getElimBorderRect() const;
    int getContrast() const;
    int getBrightness() const;
    int getGamma() const;
    int getRightAngle() const;
    int getFineAngle() const;
    int getSkewAngle() const;
    int getRoteAngle() const;
    bool getDeskew() const;
    bool getElimBorder() const;
    bool getOCROut() const;
    bool getResetBGColor() const;

    const std::string &getSourcePath() const;
    const std::string &getShowPath() const;
    const std::string &getHandlePath() const;

    // New images owned by the caller; null when the file read does not hold
    // a 32-bit RGB image without alpha.
    QImage *getShowImage(vexa_color_format colour);
    QImage *getSaveImage(vexa_color_format colour);

    static QSize keepAspectRatio(int width, int height, int maxWidth, int maxHeight);
    // The whole degrees the deskew step turns back for an estimate in radians
    // (positive when the lines descend to the right): -(degrees) truncated,
    // 0 within 0.01 rad.
    static int skewDegrees(double radians);

    // Tone operations, in place on a 32-bit (or 24-bit) image; alpha stays.
    static int checkBytesPerPixel(const QImage *image);
    static void handleGamma(QImage *image, int gamma);
    static void handleContractAndBrightness(QImage *image, int contrast, int brightness);
    static void handleGray(QImage *image, GrayType type, double rw, double gw, double bw);
    static void handleMono(QImage *image, int gate);

    // Pipeline steps, in place on the page image.
    void handleResetBGColor(QImage *image, QRgb colour);
    void handleDeskew(QImage *image);
    void handleElimBorder(QImage *image);
    void handleManualElimBorder(QImage *image);
    void handleRote(QImage *image, int angle, bool keepSize);
    void handleMedianBlur(QImage *image, int size);

private:
    bool store(QImage *image, unsigned int dpi, int quality, bool release);
    bool chooseFileNames();
    bool reserveFiles();
    bool loadSource(QImage &image);
    void keepSource(const QImage &image);
    bool runPipeline(QImage image);
    // Writes the processed page and the thumbnail of `image` turned by
    // `angle`; false, nothing written, when the turn must be made whole first.
    bool saveTurned(const QImage &image, int angle, bool &processedSaved, bool &showSaved);
    QImage *requestImage(const std::string &path, vexa_color_format colour, bool scale);

    std::string m_sourcePath;
    std::string m_showPath;
    std::string m_handlePath;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    int m_showWidth = 0;
    int m_showHeight = 0;
    int m_contrast = CONTRACT_DEF_VALUE;
    int m_brightness = BRIGHTNESS_DEF_VALUE;
    int m_gamma = GAMMA_DEF_VALUE;
    int m_rightAngle = 0;
    int m_skewAngle = 0;
    int m_fineAngle = 0;
    QRect m_cropRect;  // (0, 0, -1, -1): empty
    bool m_deskew = false;
    bool m_elimBorder = false;
    bool m_manualCrop = false;
    bool m_resetBG = false;
    bool m_medianBlur = false;
    bool m_ocrOut = false;
    int m_medianBlurSize = MEDIAN_DEFAULT_VALUE;
    QRgb m_bgColour = 0xFFFFFFFF;
    bool m_filesReserved = false;
    int m_sourceWidth = 0;  // width of the image in the source file, for border mapping
};

}  // namespace vexa

#endif
