#ifndef SKEWMANAGER_H
#define SKEWMANAGER_H

#include "imagedata.h"
#include "imagehelper.h"

#include <limits>
#include <vector>

// Skew of a scanned page in radians, positive when the content lines descend
// to the right: projection profiles for text pages, the page's outer
// boundaries (on the edge map) for anything else.
class SkewManager
{
public:
    // The side a boundary scan starts from.
    enum EdgeType : int { Left = 0, Top = 1, Right = 2, Bottom = 3 };

    // Row-profile scores (rays along every row) that decided whether the
    // text confirms a turn by `degrees`: along that angle, along the rows of
    // the page as it lies, and a whole degree either side.
    struct Confirmation
    {
        double degrees = 0.0;
        double atAngle = 0.0;
        double atZero = 0.0;
        double below = 0.0;
        double above = 0.0;
        bool confirmed = false;
    };

    SkewManager() = default;
    virtual ~SkewManager();

    // The deskew step's entry. A text page is searched for text lines on the
    // sheet alone (a dark background around the sheet is left out). On such
    // a background the tilt of the sheet's side edges, when both agree, is
    // tried first, then, when the text search finds no clear lines, the
    // sheet's boundary (in the edges' whole degree when they are found),
    // then the text lines' angle. An angle of a degree or more is kept only
    // when the text lines confirm it, otherwise the angle is 0. Any other
    // page is estimated from its boundaries (from the sheet's side edges
    // against a dark background when both agree; not at all on a page with
    // next to no ink; a turn of a degree or more only when the rest of the
    // sheet's content does not refute it), unless its text lines confirm a
    // turn of their own. False when the edge map of a non-text page cannot
    // be made; angle is then unchanged.
    bool GetSkewAngle(bool isText, ImageData& data, double& angle, int blurMode);
    // The same on a page's gray levels as they are, with what the background
    // reset makes of them: text lines are searched and confirmed on the
    // levels as they are (the reset keeps only the darkest pixels of thin
    // type, a staircase whose rows line up along a false angle), while the
    // sheet's geometry (its side edges and boundary, and the text that
    // confirms them) and a picture's boundary and ink read the reset levels.
    // levels may be changed into the reset levels.
    bool GetSkewAngle(bool isText, unsigned char* levels, unsigned width, unsigned height,
                      const ImageHelper::BackgroundReset& reset, double& angle, int blurMode);
    // Projection-profile estimate over -25..25 degrees: whole degrees on rays
    // every step rows, then tenths on rays every fineStep rows (0: step).
    double GetTextSkewAngle(ImageData& data, int step, int fineStep = 0);
    // Boundary estimate of the four sides, the most trusted one chosen;
    // trusted (when asked for) tells whether any side passed its confidence
    // test. False when the edge map cannot be made.
    bool GetBoundarySkewAngle(ImageData& data, double& angle, int blurMode, bool* trusted = nullptr);
    // Boundary estimate from one side of the edge map.
    double GetImageSkewAngle(ImageData& data, int lines, EdgeType type, int hit, double* confidence = nullptr,
                             double* spread = nullptr);
    // Score of one trial angle in degrees: the variance of the ray counts.
    double Histogram(ImageData& data, double degrees);
    // Scores of several trial angles at once, each equal to Histogram() on
    // rays every step rows, of the columns [first, first + width) of the
    // page taken as a page of their own (width -1: up to the right edge).
    static std::vector<double> Histograms(const ImageData& data, const std::vector<double>& degrees, int step,
                                          int first = 0, int width = -1);
    // Dark pixels met by the ray that starts at column 0 of row.
    int CastRay(ImageData& data, int row, double slope, int direction);
    // Bytes below 128 in row[from..to).
    static int bit_count(const unsigned char* row, unsigned from, unsigned to);

    double LastTextAngle() const { return m_lastTextAngle; }
    // Best score of the last text search over its median whole-degree score.
    double LastTextEvidence() const { return m_lastTextEvidence; }
    // The last text page's confirmation of a turn of a degree or more (all
    // zero when no such turn was proposed).
    const Confirmation& LastConfirmation() const { return m_lastConfirmation; }

private:
    // The angle of the page's text lines in radians, searched on the sheet
    // alone (without the dark background around it and without solid dark
    // areas) and confirmed by the text; false when the text confirms no turn
    // (on a picture also when its lines are not clear enough to say that it
    // is straight). On a text page with hardly any clear lines and a dark
    // background around the sheet, the sheet's boundary is the first
    // candidate (data then holds the edge map). Given levels as they are,
    // they become the reset levels once the sheet's geometry needs them.
    bool TextLinesAngle(ImageData& data, int blurMode, bool textPage, double& angle);
    // The picture branch of GetSkewAngle.
    bool PictureAngle(ImageData& data, double& angle, int blurMode);
    // Turns the levels given with their reset into the reset levels, once
    // (nothing without such levels).
    void ResetLevels();

    // Levels still as they are, and what the background reset makes of
    // them; null when the page's levels are the estimator's only input.
    unsigned char* m_plainLevels = nullptr;
    unsigned m_plainWidth = 0;
    unsigned m_plainHeight = 0;
    ImageHelper::BackgroundReset m_reset;

    double m_lastTextAngle = 0.0;
    double m_lastTextEvidence = 0.0;
    // The tilt in degrees of the sheet's side edges against a dark
    // background, as the last text search found it; NaN when they were not
    // found or disagree.
    double m_sheetTilt = std::numeric_limits<double>::quiet_NaN();
    Confirmation m_lastConfirmation;
    int m_rayStep = 10;
    std::vector<unsigned> m_rayCounts;
};

namespace skew {
// Rounds to digits decimals, halves away from zero.
double round(double value, int digits);
} // namespace skew

#endif // SKEWMANAGER_H
