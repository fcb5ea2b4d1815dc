#ifndef RANDOMPAGES_H
#define RANDOMPAGES_H

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>

// Scanned pages drawn from a seed, for the deskew sweep and its test table:
// the same seed gives the same page on every run. A page is an A4 sheet with
// text in one of four faces (sans, serif, monospace, CJK) at 8 to 24 pt, laid
// out as body text, columns, mixed sizes, a ruled table, a few lines or a
// photo with a caption, covering a quarter of the sheet to all of it; the
// sheet is turned by a tilt of up to 12 degrees either way and framed by the
// dark border of the glass or the feeder (none to 10 mm, gray 0 to 80, with
// noise), at 150 to 600 dpi. Angles are degrees, positive when the lines
// descend to the right. Drawing needs a QGuiApplication.
namespace randompages {

enum class Face { Sans, Serif, Mono, Cjk };
enum class Layout { Body, Columns, MixedSizes, Table, FewLines, PhotoCaption };

struct PageRecipe
{
    uint32_t seed = 0;
    int dpi = 300;
    Face face = Face::Sans;
    double points = 11.0;
    Layout layout = Layout::Body;
    QRectF contentMm;          // where the content lies on the sheet
    double leading = 1.3;      // line pitch over type size
    int ink = 0;               // gray level of the text, 0 to 40
    double borderMm[4] = {};   // dark border left, top, right, bottom; all 0: white around the sheet
    int borderGray = 0;        // 0..80
    int borderNoise = 0;       // noise amplitude of the border in gray levels
    double tilt = 0.0;
    int quality = 70;          // the profile's JPEG quality for the page's stored source
};

// The page of one seed.
PageRecipe Make(uint32_t seed);
// A page with the given values (for pages described by hand).
QImage Render(const PageRecipe& recipe);
// One line naming the page's features.
QString Describe(const PageRecipe& recipe);

// The correction that straightens a page: minus the whole degrees of its
// tilt, toward zero.
int ExpectedCorrection(double tilt);

enum class Outcome { Straightened, LeftAlone, Wrong };
// Straightened: the expected correction, or one off for a tilt within 0.15
// degrees of a whole degree; left alone: no correction where one was due;
// anything else turns the page the wrong way.
Outcome Judge(double tilt, int correction);

// The page through the path a scan takes: written as the scan thread's raw
// RGB page file into dir, taken in by the page list at the recipe's dpi and
// JPEG quality, then deskew switched on for it. Returns the correction the
// deskew step applied in whole degrees; false (with a reason) when the page
// did not get through. Needs the install root set for tests; several
// threads may run pages at once.
bool DeskewThroughPageList(const QImage& page, const PageRecipe& recipe, const QString& dir, int& correction,
                           QString* error = nullptr);

} // namespace randompages

#endif // RANDOMPAGES_H
