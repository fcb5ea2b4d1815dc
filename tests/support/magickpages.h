#ifndef MAGICKPAGES_H
#define MAGICKPAGES_H

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// Scanned-looking pages rendered by ImageMagick's `convert`, an outside tool,
// for the deskew tests and the deskew comparison: body text on a white sheet,
// turned by a known angle, on white or with the scanner's dark lid around the
// sheet; a photo print on the lid; a blank sheet. Each function gives the
// argument list of one `convert` run. Angles are in degrees, positive when
// the content lines descend to the right (clockwise on screen). Sizes are
// millimetres; pixels are mm * dpi * 10 / 254.
namespace magickpages {

// The lid colour around a sheet.
extern const QString kLid;

// Path of `convert`, empty when ImageMagick is not installed.
QString Convert();
int Px(double mm, int dpi);

// A straight sheet of body text (the same text every run): 20 mm margins,
// 11 pt type in `font` (an ImageMagick font name such as "DejaVu-Serif"),
// 14.3 pt leading.
QStringList TextPage(const QString& font, int dpi, QSize sheetMm, const QString& out);
// The sheet in `in` turned by tilt; on white it keeps its size, on the lid it
// gets 4 mm of lid around it.
QStringList Tilted(const QString& in, int dpi, QSize sheetMm, double tilt, bool lid, const QString& out);
// A photo print of 180 x 250 mm (smooth colour clouds inside a 5 mm white
// border) with 12 mm of lid around it, turned by tilt.
QStringList PhotoPrint(int dpi, double tilt, const QString& out);
QStringList BlankPage(int dpi, QSize sheetMm, const QString& out);

// Runs `convert` with each argument list, a few at a time; false with the
// output of the first failed run in error.
bool RunAll(const QList<QStringList>& commands, QString* error);

// Tilt of the text in the middle of a page file (away from the lid and from
// the corners a turn leaves), measured by ImageMagick's deskew, in degrees
// of the sign above; NaN when it cannot be measured.
double MeasuredTextTilt(const QString& file);

} // namespace magickpages

#endif // MAGICKPAGES_H
