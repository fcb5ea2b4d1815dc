/*
 * Draws a random page description from a seed, paints it as a scanned sheet and checks what the
 * deskew step makes of it. Make turns the seed into a recipe, and Render paints the text on a
 * straight sheet through Writer and Outlines, then turns that sheet onto a larger scan with its
 * border. DeskewThroughPageList sends the scan through the page list and picks the applied
 * correction out of the log, and Judge compares that with the tilt. Repeatability rests on the
 * order of random draws: adding, dropping or swapping a draw changes whatever is drawn after it
 * from the same generator.
 */
#include "randompages.h"

#include "libimageprocess.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRawFont>
#include <QTextLayout>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace randompages {

namespace {

// splitmix64: fixed and fully specified, so a seed draws the same page
// with every compiler and library.
struct Rng
{
    uint64_t state;
    // The state only steps by a constant, and the shifts and multiplications scramble a copy of it
    // into the result. The arithmetic relies on unsigned 64-bit wrap-around.
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53, so the
    // result is at least 0 and less than 1.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double a, double b) { return a + (b - a) * uniform(); }
    // For n of 0 or less the result is 0 and no number is drawn, so the state does not advance.
    int below(int n) { return n <= 0 ? 0 : int(next() % uint64_t(n)); }
    // Both ends are included: between(1, 4) gives 1, 2, 3 or 4.
    int between(int a, int b) { return a + below(b - a + 1); }
    bool chance(double p) { return uniform() < p; }
    // Index into weights, chosen in proportion to them.
    template <size_t N> int pick(const int (&weights)[N])
    {
        int total = 0;
        for (int w : weights)
            total += w;
        // Walks the weights and takes each off r until r falls inside one. With {3, 3, 4, 1, 1}
        // the total is 12; a draw of 6 becomes 3, then 0, which is below 4, so the index is 2.
        int r = below(total);
        for (size_t i = 0; i < N; ++i) {
            if (r < weights[i])
                return int(i);
            r -= weights[i];
        }
        return int(N) - 1;
    }
};

constexpr double kSheetW = 210.0, kSheetH = 297.0;

// Millimetres to pixels, truncated: 210 mm at 300 dpi is 2480.3, so 2480. Sheet, border and
// content all go through here and so round the same way.
int Px(double mm, int dpi)
{
    return int(mm * dpi * 10.0 / 254.0);
}

QString FamilyOf(Face face)
{
    switch (face) {
    case Face::Serif:
        return QStringLiteral("DejaVu Serif");
    case Face::Mono:
        return QStringLiteral("DejaVu Sans Mono");
    case Face::Cjk:
        return QStringLiteral("WenQuanYi Zen Hei");
    default:
        return QStringLiteral("DejaVu Sans");
    }
}

// Glyph outlines read from the font files without hinting, on a FreeType
// library of the page's own. Qt draws text with hinted outlines and glyph
// images of a FreeType face that every size of a font shares within a
// thread, and the hinter's state there carries over from glyph to glyph: the
// same page came out slightly different after other pages had been drawn.
// Qt still lays the text out (its advances are the unhinted design ones);
// only the shapes come from here.
class Outlines
{
public:
    Outlines() { m_ready = FT_Init_FreeType(&m_library) == 0; }
    ~Outlines()
    {
        // Faces belong to the library and have to be released before it. Entries whose font could
        // not be opened hold a null face and are skipped.
        for (const auto& face : m_faces)
            if (face.second.face)
                FT_Done_Face(face.second.face);
        if (m_ready)
            FT_Done_FreeType(m_library);
    }
    Outlines(const Outlines&) = delete;
    Outlines& operator=(const Outlines&) = delete;

    // The text as one path, its baseline starting at origin.
    QPainterPath text(const QPointF& origin, const QFont& font, const QString& text)
    {
        QPainterPath path;
        // With winding fill, strokes that overlap inside a glyph, or neighbouring glyphs that
        // touch, stay solid; the default odd-even rule would punch holes there.
        path.setFillRule(Qt::WindingFill);
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid())
            return path;
        // Glyph positions count from the top of the layout, with the baseline one ascent below it.
        // Moving up by the ascent puts the baseline on origin.
        const QPointF top = origin - QPointF(0, line.ascent());
        // One text can give several runs, because Qt takes characters the font lacks from another
        // font. The face is therefore looked up by each run's own family, not by the requested
        // one.
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            Face* face = faceOf(raw.familyName(), font.bold());
            const QVector<quint32> glyphs = run.glyphIndexes();
            const QVector<QPointF> positions = run.positions();
            for (int i = 0; i < glyphs.size(); ++i) {
                const QPointF at = top + positions[i];
                if (!face) { // not a file fontconfig knows: Qt's own outline
                    path.addPath(raw.pathForGlyph(glyphs[i]).translated(at));
                    continue;
                }
                // Cached outlines are in font units, so one copy serves every size. A 50 px font
                // with 2048 units per em has a scale of about 0.0244, and a shape 1024 units high
                // comes out 25 px high.
                const double scale = raw.pixelSize() / face->face->units_per_EM;
                path.addPath(QTransform(scale, 0, 0, scale, at.x(), at.y()).map(glyph(*face, glyphs[i])));
            }
        }
        return path;
    }

private:
    struct Face
    {
        FT_Face face = nullptr;
        bool embolden = false; // a bold face that the font lacks, thickened as Qt does
        std::map<quint32, QPainterPath> glyphs; // in font units, y down
    };

    // The font file fontconfig gives for the family and weight, as Qt asks it.
    Face* faceOf(const QString& family, bool bold)
    {
        const auto key = std::make_pair(family, bold);
        // Failed lookups are cached too, as an entry with a null face, so fontconfig is asked once
        // per family and weight and later calls go straight to Qt's outline.
        auto found = m_faces.find(key);
        if (found == m_faces.end()) {
            Face face;
            FcPattern* want = FcPatternCreate();
            // Fontconfig copies the string into the pattern, so the temporary UTF-8 bytes may end
            // with this statement.
            FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
            FcPatternAddInteger(want, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            // Both substitutions have to run before FcFontMatch: they apply the user's
            // configuration and fill in the defaults that the match compares.
            FcConfigSubstitute(nullptr, want, FcMatchPattern);
            FcDefaultSubstitute(want);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(nullptr, want, &result);
            // Points into the match pattern and is not ours to free. It is valid only until the
            // pattern is destroyed, so the face is opened before that.
            FcChar8* file = nullptr;
            int index = 0;
            FcBool embolden = FcFalse;
            if (m_ready && match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                hasFamily(match, family)) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
                FT_Face ft = nullptr;
                // The size is in 1/64 pixel, hence the shift by 6: 2048 units become 131072.
                // Pen::at divides by 64 again, which gives back font units. A face that cannot be
                // scaled is closed and left null.
                if (FT_New_Face(m_library, reinterpret_cast<const char*>(file), index, &ft) == 0) {
                    // Outlines at one pixel per font unit, as Qt reads them.
                    if (FT_IS_SCALABLE(ft) &&
                        FT_Set_Char_Size(ft, FT_F26Dot6(ft->units_per_EM) << 6, FT_F26Dot6(ft->units_per_EM) << 6,
                                         0, 0) == 0)
                        face.face = ft;
                    else
                        FT_Done_Face(ft);
                }
                face.embolden = embolden;
            }
            if (match)
                FcPatternDestroy(match);
            FcPatternDestroy(want);
            // A std::map does not move its entries when others are added, so the pointer returned
            // here stays good for the life of this object.
            found = m_faces.emplace(key, std::move(face)).first;
        }
        return found->second.face ? &found->second : nullptr;
    }

    // Whether fontconfig found the family itself rather than a stand-in.
    static bool hasFamily(FcPattern* match, const QString& family)
    {
        FcChar8* name = nullptr;
        // A font can carry several family names, for instance in different languages, so each one
        // is compared. FcFontMatch returns the closest font it has even when the family is not
        // installed, which is why the name has to be checked.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
            if (QString::fromUtf8(reinterpret_cast<const char*>(name)) == family)
                return true;
        return false;
    }

    const QPainterPath& glyph(Face& face, quint32 index)
    {
        // The key is the glyph index within this face. A glyph that fails to load or has no
        // outline is stored as an empty path and is not tried again.
        auto found = face.glyphs.find(index);
        if (found != face.glyphs.end())
            return found->second;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        if (FT_Load_Glyph(face.face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0 &&
            face.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            // Thickening changes the outline in the face's glyph slot, which the next load
            // overwrites, so it comes after loading and before the outline is read.
            if (face.embolden)
                FT_GlyphSlot_Embolden(face.face->glyph);
            struct Pen
            {
                // Font coordinates grow upwards and Qt's grow downwards, so y changes sign.
                static QPointF at(const FT_Vector* v) { return QPointF(v->x / 64.0, -v->y / 64.0); }
                // FreeType announces a new contour only by a move, so the previous one is closed
                // here. The last contour has no move after it and is closed after the
                // decomposition.
                static int move(const FT_Vector* to, void* p)
                {
                    static_cast<QPainterPath*>(p)->closeSubpath();
                    static_cast<QPainterPath*>(p)->moveTo(at(to));
                    return 0;
                }
                static int line(const FT_Vector* to, void* p)
                {
                    static_cast<QPainterPath*>(p)->lineTo(at(to));
                    return 0;
                }
                static int conic(const FT_Vector* c, const FT_Vector* to, void* p)
                {
                    static_cast<QPainterPath*>(p)->quadTo(at(c), at(to));
                    return 0;
                }
                static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* p)
                {
                    static_cast<QPainterPath*>(p)->cubicTo(at(c1), at(c2), at(to));
                    return 0;
                }
            };
            const FT_Outline_Funcs funcs = {&Pen::move, &Pen::line, &Pen::conic, &Pen::cubic, 0, 0};
            FT_Outline_Decompose(&face.face->glyph->outline, &funcs, &path);
            path.closeSubpath();
        }
        return face.glyphs.emplace(index, std::move(path)).first->second;
    }

    FT_Library m_library = nullptr;
    bool m_ready = false;
    std::map<std::pair<QString, bool>, Face> m_faces;
};

// Draws the content of one page on the straight sheet.
class Writer
{
public:
    // Painter, recipe and generator are held by reference and have to outlive the Writer.
    Writer(QPainter& p, const PageRecipe& recipe, Rng& rng)
        : m_p(p)
        , m_spec(recipe)
        , m_rng(rng)
    {
    }

    void draw()
    {
        const QRect box = rect(m_spec.contentMm);
        // The pen carries the ink for the whole page, and drawText takes its colour from it.
        m_p.setPen(QColor(m_spec.ink, m_spec.ink, m_spec.ink));
        switch (m_spec.layout) {
        case Layout::Body:
            paragraphs(box, 1.0, false);
            break;
        case Layout::Columns:
            columns(box);
            break;
        case Layout::MixedSizes:
            mixed(box);
            break;
        case Layout::Table:
            table(box);
            break;
        case Layout::FewLines:
            fewLines(box);
            break;
        case Layout::PhotoCaption:
            photo(box);
            break;
        }
    }

private:
    QRect rect(const QRectF& mm) const
    {
        const int dpi = m_spec.dpi;
        // A QRect built from two points includes both corners, so its width is one more than their
        // difference: from 100 to 200 is 101 pixels.
        return QRect(QPoint(Px(mm.left(), dpi), Px(mm.top(), dpi)), QPoint(Px(mm.right(), dpi), Px(mm.bottom(), dpi)));
    }

    QFont font(double scale, bool bold) const
    {
        QFont f(FamilyOf(m_spec.face));
        // A point is 1/72 inch, so 12 pt at 300 dpi gives 50 px. Below 4 px the size is held at 4.
        f.setPixelSize(std::max(4, int(std::lround(m_spec.points * scale / 72.0 * m_spec.dpi))));
        f.setBold(bold);
        return f;
    }

    QString word()
    {
        if (m_spec.face == Face::Cjk) {
            QString w;
            const int n = m_rng.between(1, 4);
            for (int i = 0; i < n; ++i)
                w += QChar(char16_t(0x4E00 + m_rng.below(0x9FA5 - 0x4E00)));
            return w;
        }
        // A letter is drawn as often as it is repeated here, so e is the most frequent. The draw
        // leaves out the terminating null by taking one off the size.
        static const char kLetters[] = "eeeeeeetttttaaaaooooiiiinnnnsssshhhrrrdddllcuumwfgypbvkjxqz";
        if (m_rng.chance(0.05)) {
            const int n = m_rng.between(1, 5);
            QString w;
            for (int i = 0; i < n; ++i)
                w += QChar('0' + m_rng.below(10));
            return w;
        }
        // Short words are the most common, as in running text.
        const int a = m_rng.below(3), b = m_rng.below(4);
        const int n = std::min(12, 1 + a + b + m_rng.below(5));
        QString w;
        for (int i = 0; i < n; ++i)
            w += QChar(kLetters[m_rng.below(int(sizeof kLetters) - 1)]);
        if (m_rng.chance(0.12))
            w[0] = w[0].toUpper();
        if (m_rng.chance(0.08))
            w += m_rng.chance(0.5) ? QChar(',') : QChar('.');
        return w;
    }

    // Words joined up to limit pixels wide.
    QString line(const QFontMetricsF& fm, double limit)
    {
        const bool cjk = m_spec.face == Face::Cjk;
        QString text;
        // Words are added until one no longer fits. That word is dropped, but its draws are spent,
        // so the font's metrics also decide what the rest of the page looks like. A limit too
        // narrow for the first word gives an empty line.
        for (int guard = 0; guard < 400; ++guard) {
            QString w = word();
            if (cjk && m_rng.chance(0.08))
                w += m_rng.chance(0.6) ? QChar(0xFF0C) : QChar(0x3002);
            const QString candidate = text.isEmpty() ? w : text + (cjk ? QString() : QStringLiteral(" ")) + w;
            if (fm.horizontalAdvance(candidate) > limit)
                break;
            text = candidate;
        }
        return text;
    }

    // Paragraphs of running text from the top of box down; returns the y
    // below the last line drawn.
    int paragraphs(const QRect& box, double scale, bool oneParagraph, int maxLines = INT_MAX)
    {
        const QFont f = font(scale, false);
        m_p.setFont(f);
        const QFontMetricsF fm(f);
        const double pitch = f.pixelSize() * m_spec.leading;
        const double indent = m_rng.chance(0.5) ? fm.horizontalAdvance(QStringLiteral("MMM")) : 0.0;
        // y is a baseline, not the top of a line: the first line hangs one ascent below the box's
        // top, and a line is drawn only if its descent still fits inside.
        double y = box.top() + fm.ascent();
        int inParagraph = 0, length = m_rng.between(2, 12), lines = 0;
        while (y + fm.descent() <= box.bottom() && lines < maxLines) {
            const bool last = inParagraph + 1 == length;
            const double left = inParagraph == 0 ? indent : 0.0;
            // The last line of a paragraph is cut short, to between 15 and 90 percent of the
            // width. A paragraph has at least two lines, so the last line is never the indented
            // first one.
            const double width = last ? box.width() * m_rng.range(0.15, 0.9) : box.width() - left;
            drawText(QPointF(box.left() + left, y), line(fm, width));
            y += pitch;
            ++lines;
            if (++inParagraph == length) {
                // Leaves before the next length and the gap are drawn; the caller sets its own
                // distance to what follows.
                if (oneParagraph)
                    break;
                inParagraph = 0;
                length = m_rng.between(2, 12);
                if (m_rng.chance(0.5))
                    y += pitch * 0.5;
            }
        }
        // Turns the next baseline back into the top of a line, so that a caller can use the result
        // as the top of its next block.
        return int(y - fm.ascent());
    }

    void columns(const QRect& box)
    {
        QRect area = box;
        if (m_rng.chance(0.5)) {
            const QFont f = font(1.8, true);
            m_p.setFont(f);
            const QFontMetricsF fm(f);
            drawText(QPointF(area.left(), area.top() + fm.ascent()), line(fm, area.width() * 0.8));
            // Room for the headline: the columns start 1.6 line heights below the old top.
            area.setTop(area.top() + int(fm.height() * 1.6));
        }
        const int n = m_rng.between(2, 3);
        const int gutter = Px(m_rng.range(4, 10), m_spec.dpi);
        // The gutters are taken off first and the rest is shared out. An area of 1000 px with 3
        // columns and gutters of 50 gives columns of 300, starting at 0, 350 and 700.
        const int w = (area.width() - (n - 1) * gutter) / n;
        for (int i = 0; i < n; ++i)
            paragraphs(QRect(area.left() + i * (w + gutter), area.top(), w, area.height()), 1.0, false);
    }

    void mixed(const QRect& box)
    {
        int y = box.top();
        {
            const QFont f = font(m_rng.range(1.6, 2.4), true);
            m_p.setFont(f);
            const QFontMetricsF fm(f);
            drawText(QPointF(box.left(), y + fm.ascent()), line(fm, box.width() * m_rng.range(0.4, 0.9)));
            y += int(fm.height() * 1.5);
        }
        while (y < box.bottom()) {
            if (m_rng.chance(0.6)) {
                const QFont f = font(m_rng.range(1.2, 1.5), true);
                m_p.setFont(f);
                const QFontMetricsF fm(f);
                // A heading that no longer fits ends the page, even if a line of smaller text
                // would still fit.
                if (y + fm.height() > box.bottom())
                    break;
                drawText(QPointF(box.left(), y + fm.ascent()), line(fm, box.width() * m_rng.range(0.3, 0.8)));
                y += int(fm.height() * 1.4);
            }
            const double scale = m_rng.chance(0.25) ? 0.8 : 1.0;
            const int before = y;
            y = paragraphs(QRect(box.left(), y, box.width(), box.bottom() - y), scale, true, m_rng.between(2, 10));
            y += int(m_spec.points / 72.0 * m_spec.dpi * 0.8);
            // Stops when a pass has not moved y down, since the loop could otherwise run on
            // without end.
            if (y <= before)
                break;
        }
    }

    void table(const QRect& box)
    {
        const QFont f = font(1.0, false);
        const QFontMetricsF fm(f);
        const int rowHeight = int(fm.height() * m_rng.range(1.5, 2.2));
        // At least one row even in a box lower than a row, and at most 40, so a table can end
        // above the bottom of the box.
        const int rows = std::clamp(box.height() / std::max(1, rowHeight), 1, 40);
        const int cols = m_rng.between(2, 6);
        std::vector<double> share(static_cast<size_t>(cols));
        double sum = 0;
        for (double& s : share)
            sum += (s = m_rng.range(0.5, 2.0));
        // Column edges, one more than there are columns. Widths are truncated, so three equal
        // columns in 1000 px take 333 each and the table ends at 999. Rules and header shading
        // therefore use the last edge, not the box.
        std::vector<int> x(size_t(cols) + 1, box.left());
        for (int c = 0; c < cols; ++c)
            x[size_t(c) + 1] = x[size_t(c)] + int(box.width() * share[size_t(c)] / sum);
        const int bottom = box.top() + rows * rowHeight;
        if (m_rng.chance(0.3))
            m_p.fillRect(QRect(box.left(), box.top(), x.back() - box.left(), rowHeight), QColor(215, 215, 215));
        // Rule width from millimetres, never under one pixel: 0.2 mm at 300 dpi is about 2.4 px.
        const double pen = std::max(1.0, m_rng.range(0.08, 0.35) * m_spec.dpi / 25.4);
        m_p.setPen(QPen(QColor(m_spec.ink, m_spec.ink, m_spec.ink), pen));
        const bool vertical = m_rng.chance(0.6);
        for (int r = 0; r <= rows; ++r)
            m_p.drawLine(QPointF(box.left(), box.top() + r * rowHeight), QPointF(x.back(), box.top() + r * rowHeight));
        if (vertical)
            for (int c = 0; c <= cols; ++c)
                m_p.drawLine(QPointF(x[size_t(c)], box.top()), QPointF(x[size_t(c)], bottom));
        m_p.setPen(QColor(m_spec.ink, m_spec.ink, m_spec.ink));
        const double pad = fm.horizontalAdvance(QStringLiteral("n"));
        for (int r = 0; r < rows; ++r) {
            QFont cell = f;
            cell.setBold(r == 0);
            m_p.setFont(cell);
            const QFontMetricsF cm(cell);
            // Centres the text between the rules. In a row of 60 px with ascent 40 and descent 10
            // the baseline is at 45, so the text reaches from 5 to 55.
            const double base = box.top() + r * rowHeight + (rowHeight + cm.ascent() - cm.descent()) / 2.0;
            for (int c = 0; c < cols; ++c) {
                // About one cell in ten is left empty. The header row is always filled and draws
                // no number for this test.
                if (r > 0 && m_rng.chance(0.1))
                    continue;
                const double width = (x[size_t(c) + 1] - x[size_t(c)]) - 2 * pad;
                drawText(QPointF(x[size_t(c)] + pad, base), line(cm, width * m_rng.range(0.3, 1.0)));
            }
        }
    }

    void fewLines(const QRect& box)
    {
        const QFont f = font(1.0, m_rng.chance(0.2));
        m_p.setFont(f);
        const QFontMetricsF fm(f);
        // Lines on distinct places of the line pitch, so that none overlaps.
        const int pitch = std::max(1, int(fm.height() * m_spec.leading));
        const int places = std::max(1, box.height() / pitch);
        const int n = std::min(places, m_rng.between(1, 5));
        std::vector<int> unused(static_cast<size_t>(places));
        for (int i = 0; i < places; ++i)
            unused[size_t(i)] = i;
        std::vector<int> ys;
        for (int i = 0; i < n; ++i) {
            // Each place is removed once taken, so no two lines share one. There are never more
            // lines than places, so the list cannot run empty here.
            const int k = m_rng.below(int(unused.size()));
            ys.push_back(box.top() + unused[size_t(k)] * pitch);
            unused.erase(unused.begin() + k);
        }
        // Sorted so that widths and words are drawn from the top line down, whatever order the
        // places came in.
        std::sort(ys.begin(), ys.end());
        for (int y : ys) {
            const double width = box.width() * m_rng.range(0.15, 1.0);
            // A line on the right starts where its width limit ends at the box's right edge. Its
            // words may fall short of that edge but do not pass it.
            const double left = m_rng.chance(0.3) ? box.right() - width : box.left();
            drawText(QPointF(left, y + fm.ascent()), line(fm, width));
        }
    }

    void photo(const QRect& box)
    {
        const int w = int(box.width() * m_rng.range(0.5, 1.0));
        const int h = int(box.height() * m_rng.range(0.3, 0.7));
        // The 1 added lets the photo reach the right edge as well, and gives below() a range of 1
        // when the photo is as wide as the box.
        const QRect pic(box.left() + m_rng.below(box.width() - w + 1), box.top(), w, h);
        QLinearGradient sky(pic.topLeft(), pic.bottomLeft());
        sky.setColorAt(0.0, tone(60, 150));
        sky.setColorAt(1.0, tone(30, 150));
        m_p.fillRect(pic, sky);
        // The clip and the missing pen are for the shapes only; without the restore the caption
        // would be clipped away.
        m_p.save();
        m_p.setClipRect(pic);
        m_p.setPen(Qt::NoPen);
        for (int i = 0, n = m_rng.between(3, 12); i < n; ++i) {
            const int cy = m_rng.below(pic.height()); // drawn before x, as pages were first made
            const QPointF c(pic.left() + m_rng.below(pic.width()), pic.top() + cy);
            const double radius = pic.width() * m_rng.range(0.05, 0.3);
            QRadialGradient blob(c, radius);
            const QColor colour = tone(0, 256);
            // The rim has the same colour with alpha 0, so each shape fades out and leaves no hard
            // edge.
            QColor edge = colour;
            edge.setAlpha(0);
            blob.setColorAt(0.0, colour);
            blob.setColorAt(1.0, edge);
            m_p.setBrush(blob);
            m_p.drawEllipse(c, radius, radius);
        }
        m_p.restore();
        m_p.setPen(QColor(m_spec.ink, m_spec.ink, m_spec.ink));
        const QFont f = font(0.9, false);
        m_p.setFont(f);
        const QFontMetricsF fm(f);
        // The first caption baseline is 1.2 line heights below the photo. The loop stops early
        // when the box ends.
        double y = pic.bottom() + fm.height() * 1.2;
        for (int i = 0, n = m_rng.between(1, 2); i < n && y < box.bottom(); ++i, y += fm.height() * 1.2)
            drawText(QPointF(pic.left(), y), line(fm, pic.width() * m_rng.range(0.4, 1.0)));
        if (m_rng.chance(0.5) && y + fm.height() < box.bottom())
            paragraphs(QRect(box.left(), int(y + fm.height()), box.width(), box.bottom() - int(y + fm.height())), 1.0,
                       false);
    }

    // A colour of base plus up to spread levels per channel; blue is drawn
    // first, then green, then red (the order the pages were first made in,
    // now fixed for every compiler).
    QColor tone(int base, int spread)
    {
        // Base plus spread must not exceed 256 to stay within a channel: tone(60, 150) gives 60 to
        // 209, tone(0, 256) gives 0 to 255.
        const int b = base + m_rng.below(spread), g = base + m_rng.below(spread);
        return QColor(base + m_rng.below(spread), g, b);
    }

    // Text in the painter's font and pen colour, its baseline starting at origin.
    void drawText(const QPointF& origin, const QString& text)
    {
        // Uses the font set on the painter, so callers set the same font there that they measured
        // the line with.
        m_p.fillPath(m_outlines.text(origin, m_p.font(), text), m_p.pen().color());
    }

    QPainter& m_p;
    const PageRecipe& m_spec;
    Rng& m_rng;
    Outlines m_outlines;
};

// The correction of each page in the pipeline runs of this thread.
thread_local int* t_correction = nullptr;
// The handler that was active before CollectCorrection; messages not swallowed there are passed on
// to it.
QtMessageHandler g_previous = nullptr;

void CollectCorrection(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The pointer is per thread and set only during a pipeline run. Messages from other threads
    // pass straight through, so a correction is seen only if the step logs on the calling thread.
    if (t_correction) {
        // The deskew step's last word on the page: "skew angle %d" (an
        // estimate beyond its limit is reported as ignored first).
        static const QString kPrefix = QStringLiteral("skew angle ");
        // The rest of the message has to be a plain whole number: "skew angle -3" stores -3, and
        // anything else after the prefix is ignored. A later match replaces an earlier one.
        if (message.startsWith(kPrefix)) {
            bool ok = false;
            const int value = message.mid(kPrefix.size()).toInt(&ok);
            if (ok)
                *t_correction = value;
        }
        if (type == QtDebugMsg || type == QtInfoMsg)
            return; // the pipeline's step lines, hundreds per page
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

PageRecipe Make(uint32_t seed)
{
    // The multiplier is odd, so different seeds always start from different states.
    Rng rng{uint64_t(seed) * 0x2545F4914F6CDD1Dull + 0x5851F42D4C957F2Dull};
    PageRecipe s;
    s.seed = seed;
    static const int kDpi[] = {150, 200, 300, 400, 600};
    s.dpi = kDpi[rng.pick({3, 3, 4, 1, 1})];
    // The cast takes the first four values of Face, so a face added to the enum is not drawn until
    // the 4 is raised.
    s.face = Face(rng.below(4));
    // Rounded to half points: 11.3 doubles to 22.6, rounds to 23 and gives 11.5. Three pages in
    // five use 8 to 14 pt, the others 14 to 24.
    s.points = std::round((rng.chance(0.6) ? rng.range(8, 14) : rng.range(14, 24)) * 2) / 2;
    s.layout = Layout(rng.pick({30, 15, 15, 15, 12, 13}));
    s.leading = rng.range(1.15, 1.8);
    s.ink = rng.below(41); // black toner as a scan shows it
    // The text area inside the sheet's margins, and the part of it covered.
    const double margin = rng.range(10, 25);
    const QRectF area(margin, margin, kSheetW - 2 * margin, kSheetH - 2 * margin);
    const double coverage = rng.range(0.25, 1.0);
    // Width and height shares multiply to the coverage: 0.4 with a width share of 0.8 leaves a
    // height share of 0.5. The width share is never below the coverage, so the height share stays
    // within 1.
    const double w = rng.range(std::max(coverage, 0.5), 1.0);
    const double h = std::min(1.0, coverage / w);
    // One draw per statement: the order of a call's arguments differs
    // between compilers. The top is drawn before the left, as pages were
    // first made.
    const double top = rng.uniform();
    // The position is a random part of the space left over, so the block stays inside the margins.
    // A block of full width has no space left and starts at the margin.
    s.contentMm = QRectF(area.left() + rng.uniform() * area.width() * (1 - w), area.top() + top * area.height() * (1 - h),
                         area.width() * w, area.height() * h);
    // About a third of the pages skip this and keep the recipe's default border. An even border
    // has the same width on all sides; otherwise b is the upper limit for each side.
    if (rng.chance(0.65)) {
        const double b = rng.range(0.5, 10.0);
        const bool even = rng.chance(0.5);
        for (double& side : s.borderMm)
            side = even ? b : rng.range(0.0, b);
        s.borderGray = rng.between(0, 80);
        s.borderNoise = rng.between(0, 12);
    }
    // Drawn for every page, also for those whose case below does not use it.
    const double sign = rng.chance(0.5) ? 1.0 : -1.0;
    // The weights add up to 100 and read as percentages. Whole, nearly whole and half degrees get
    // their own cases because rounding in the skew estimate shows there.
    switch (rng.pick({8, 12, 15, 15, 15, 35})) {
    case 0:
        s.tilt = 0.0;
        break;
    case 1:
        s.tilt = sign * rng.range(0.0, 1.0);
        break;
    case 2:
        s.tilt = sign * rng.between(1, 12);
        break;
    case 3: // near a whole degree, on either side of it
    {
        // Gives angles such as 4.93 or 5.08, just short of or just past a whole degree. The
        // largest possible size is 12.15.
        const int whole = rng.between(1, 12);
        const int side = rng.chance(0.5) ? 1 : -1;
        s.tilt = sign * (whole + side * rng.range(0.01, 0.15));
    }
        break;
    case 4:
    {
        const int whole = rng.between(0, 11);
        s.tilt = sign * (whole + 0.5 + rng.range(-0.06, 0.06));
    }
        break;
    default:
        s.tilt = rng.range(-12.0, 12.0);
        break;
    }
    // Three decimals are what Describe prints, so the tilt in a failure message is the one that
    // was rendered.
    s.tilt = std::round(s.tilt * 1000) / 1000;
    static const int kQuality[] = {100, 90, 80, 70, 60, 50};
    s.quality = kQuality[rng.pick({1, 1, 1, 3, 1, 1})];
    return s;
}

QImage Render(const PageRecipe& recipe)
{
    const int dpi = recipe.dpi;
    QImage sheet(Px(kSheetW, dpi), Px(kSheetH, dpi), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    {
        // Text and border noise each have a generator of their own, started from the seed with a
        // different constant, so a change to the border leaves the text as it was.
        Rng rng{uint64_t(recipe.seed) ^ 0xA0761D6478BD642Full};
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The Writer lives for this statement only, so each page starts with fresh font faces and
        // an empty glyph cache. The painter ends with the block, before the sheet is read as an
        // image.
        Writer(p, recipe, rng).draw();
    }
    const int l = Px(recipe.borderMm[0], dpi), t = Px(recipe.borderMm[1], dpi);
    const int r = Px(recipe.borderMm[2], dpi), b = Px(recipe.borderMm[3], dpi);
    const bool border = l + t + r + b > 0;
    // The border is added around the sheet and does not cover it: 2 mm on the left and right at
    // 300 dpi add 23 px each, so 2480 becomes 2526.
    QImage scan(sheet.width() + l + r, sheet.height() + t + b, QImage::Format_RGB32);
    if (border) {
        // The glass or feeder around the sheet, with the sensor's noise.
        Rng rng{uint64_t(recipe.seed) ^ 0xE7037ED1A0B428DBull};
        for (int y = 0; y < scan.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(scan.scanLine(y));
            for (int x = 0; x < scan.width(); ++x) {
                // With no noise set, nothing is drawn from the generator and the border is one
                // flat tone.
                const int n = recipe.borderNoise ? rng.between(-recipe.borderNoise, recipe.borderNoise) : 0;
                const int v = std::clamp(recipe.borderGray + n, 0, 255);
                // Blue is three levels higher, capped at 255, for a slightly cold gray.
                row[x] = qRgb(v, v, std::min(255, v + 3));
            }
        }
    } else {
        scan.fill(Qt::white);
    }
    {
        QPainter p(&scan);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the sheet's centre before turning, so the sheet turns about its own
        // middle even when the borders differ. Positive angles turn clockwise on screen. Corners
        // that leave the scan are cut off, and the gaps show the border or white.
        p.translate(l + sheet.width() / 2.0, t + sheet.height() / 2.0);
        p.rotate(recipe.tilt);
        p.drawImage(QPointF(-sheet.width() / 2.0, -sheet.height() / 2.0), sheet);
    }
    scan.setDotsPerMeterX(int(dpi * 39.37));
    scan.setDotsPerMeterY(int(dpi * 39.37));
    return scan;
}

QString Describe(const PageRecipe& s)
{
    // Both lists are indexed by the enum value and have to follow the order of Face and Layout.
    static const char* const kFaces[] = {"sans", "serif", "mono", "cjk"};
    static const char* const kLayouts[] = {"body", "columns", "mixed sizes", "table", "few lines", "photo+caption"};
    return QStringLiteral("seed %1: %2 dpi, %3 %4 pt, %5, content %6x%7 mm at (%8, %9), border %10/%11/%12/%13 mm "
                          "gray %14 noise %15, ink %16, tilt %17, quality %18")
        .arg(s.seed)
        .arg(s.dpi)
        .arg(kFaces[int(s.face)])
        .arg(s.points)
        .arg(kLayouts[int(s.layout)])
        .arg(s.contentMm.width(), 0, 'f', 0)
        .arg(s.contentMm.height(), 0, 'f', 0)
        .arg(s.contentMm.left(), 0, 'f', 0)
        .arg(s.contentMm.top(), 0, 'f', 0)
        .arg(s.borderMm[0], 0, 'f', 1)
        .arg(s.borderMm[1], 0, 'f', 1)
        .arg(s.borderMm[2], 0, 'f', 1)
        .arg(s.borderMm[3], 0, 'f', 1)
        .arg(s.borderGray)
        .arg(s.borderNoise)
        .arg(s.ink)
        .arg(s.tilt, 0, 'f', 3)
        .arg(s.quality);
}

int ExpectedCorrection(double tilt)
{
    // Whole degrees towards zero, with the opposite sign: a tilt of 3.7 expects -3, -3.7 expects
    // 3, and 0.9 expects 0.
    return -int(std::trunc(tilt));
}

Outcome Judge(double tilt, int correction)
{
    const int expected = ExpectedCorrection(tilt);
    if (correction == expected)
        return Outcome::Straightened;
    // Within 0.15 of a whole degree a small estimating error can cross to the next number. At 4.95
    // the expected value is -4, but -5 passes as well. Tilts that round to 0 get no such
    // allowance.
    const bool nearWhole = std::fabs(tilt - std::round(tilt)) <= 0.15 && std::round(tilt) != 0.0;
    if (nearWhole && std::abs(correction - expected) == 1)
        return Outcome::Straightened;
    // Comes after the checks above, so a 0 that was expected, as for a tilt of 0.5, counts as
    // straightened. A tilt of 5.4 with a correction of 0 ends here.
    if (correction == 0)
        return Outcome::LeftAlone;
    return Outcome::Wrong;
}

bool DeskewThroughPageList(const QImage& page, const PageRecipe& recipe, const QString& dir, int& correction,
                           QString* error)
{
    static std::once_flag handler;
    // The handler is process-wide and stays installed. Installing it a second time would make it
    // its own predecessor, and it would call itself without end.
    std::call_once(handler, [] { g_previous = qInstallMessageHandler(CollectCorrection); });
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The scan thread's page file: three bytes per pixel, R, G, B, no padding.
    static std::atomic<int> counter{0};
    // The counter keeps names apart when the same seed is run more than once or on several threads
    // of this process.
    const QString path = QStringLiteral("%1/page_%2_%3.rgb").arg(dir).arg(recipe.seed).arg(counter++);
    {
        // The block closes the file, and so flushes it, before the page list reads it.
        const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write %1").arg(path));
        // QImage pads its rows to a multiple of 4 bytes. Only width x 3 bytes are written, so a
        // row of 2481 pixels gives 7443 bytes and not 7444.
        const qint64 line = qint64(rgb.width()) * 3;
        for (int y = 0; y < rgb.height(); ++y)
            if (file.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), line) != line)
                return fail(QStringLiteral("cannot write %1").arg(path));
    }
    vexa::Libimageprocess store;
    store.setColorFormat(vexa::vexa_color_color);
    store.setDPI(unsigned(recipe.dpi));
    store.setQuality(recipe.quality);
    // INT_MIN stands for "no correction reported", because 0 is a valid correction.
    int seen = INT_MIN;
    t_correction = &seen;
    const bool taken = store.appendRGBDataImage(path.toStdString(), page.width(), page.height());
    seen = INT_MIN; // intake ran the pipeline with deskew off
    const bool deskewed = taken && store.setDeskew(0, true);
    // The pointer refers to a local variable, so it has to be cleared before any return below;
    // later messages on this thread would otherwise write to a dead stack slot.
    t_correction = nullptr;
    QFile::remove(path);
    if (!taken)
        return fail(QStringLiteral("the page list refused the page"));
    // A successful call alone is not enough: without a reported angle there is nothing to judge.
    // The caller's correction is left untouched on every failure.
    if (!deskewed || seen == INT_MIN)
        return fail(QStringLiteral("the deskew step did not run"));
    correction = seen;
    return true;
}

} // namespace randompages
