#ifndef PAGEGEN_H
#define PAGEGEN_H

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QSize>

// Generated scanned pages for the image and skew tests. Every page is
// Format_RGB32 with its dots per metre set (dpi x 39.37, truncated). Angles
// are in degrees, positive when the content lines descend to the right
// (clockwise on screen). Text is drawn with QPainter and needs a
// QGuiApplication.
namespace pagegen {

// A4 (210 x 297 mm) in pixels at dpi (mm * dpi * 10 / 254).
QSize A4Pixels(int dpi);
int MmToPx(double mm, int dpi);
void SetDpi(QImage& image, int dpi);

// White A4 page with lines of black text between 20 mm margins, turned by
// angle about the centre; the corners the turned page leaves are white.
QImage TextPage(int dpi, double angle, const QString& family = QStringLiteral("DejaVu Sans"));

// Dark background (RGB 24, 24, 28) with a photo of 170 x 240 mm in the middle
// (smooth gradients and soft shapes, no straight lines inside), turned by angle.
QImage PhotoPage(int dpi, double angle);

// White A4 page with black bands of the given widths in millimetres along its
// edges and a text block inside content (millimetres from the top left).
QImage MarginPage(int dpi, const QMargins& blackMm, const QRectF& contentMm);

// Pure black and white version of MarginPage without bands: every pixel is
// (0, 0, 0) or (255, 255, 255).
QImage TwoLevelPage(int dpi, const QRectF& contentMm);

// Light page (background gray level `paper`) with dark text in contentMm.
QImage TintedPage(int dpi, int paper, const QRectF& contentMm);

// White page with a text block in contentMm and `count` isolated black specks
// of `speckPx` x `speckPx` pixels scattered outside it (fixed seed); their
// top-left corners are returned in specks when given.
QImage SpeckPage(int dpi, const QRectF& contentMm, int count, int speckPx, QList<QPoint>* specks = nullptr);

// Writes a page as the scan thread's page file does: RGB888 rows, no header.
bool WriteRawPage(const QString& path, const QImage& page);

// Rectangle in pixels of a millimetre rectangle.
QRect MmRect(const QRectF& mm, int dpi);

} // namespace pagegen

#endif // PAGEGEN_H
