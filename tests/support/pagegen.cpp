/*
 * Draws synthetic A4 scans with QPainter: text, photo, black margins, two-level, tinted and
 * specked pages. Each page starts from Blank, which fixes size and resolution, and most get their
 * words from DrawText; text and photo pages can then be tilted by Turned. Positions are given in
 * millimetres and converted through MmToPx. Random choices come from fixed seeds, so changing the
 * number or order of draws changes the pages. WriteRawPage saves the bare pixels.
 */
#include "pagegen.h"

#include <QFile>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>

namespace pagegen {

namespace {

// Small fixed-seed generator so that every run draws the same page.
struct Lcg
{
    uint32_t state;
    uint32_t next()
    {
        // Unsigned arithmetic wraps at 32 bits, which is the modulus the generator relies on.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so the lowest 8 are dropped.
        return state >> 8;
    }
    // Gives 0 to n - 1; n must be positive, as it is the divisor.
    int below(int n) { return int(next() % uint32_t(n)); }
};

// Words are picked by index, so adding, removing or moving one changes the text pages.
const char* const kWords[] = {
    "scanner", "page", "the", "of", "document", "image", "and", "printer", "driver", "settings",
    "a", "to", "resolution", "colour", "with", "paper", "feeder", "flatbed", "is", "in",
    "quality", "text", "line", "for", "margin", "output", "gray", "on", "file", "saved",
    "network", "toner", "status", "by", "queue", "an", "user", "folder", "at", "job"};

QImage Blank(int dpi, QColor colour)
{
    const QSize size = A4Pixels(dpi);
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    SetDpi(img, dpi);
    return img;
}

// Lines of words inside box (pixels), left aligned, ragged right.
void DrawText(QPainter& p, const QRect& box, int dpi, QColor ink, const QString& family, uint32_t seed)
{
    QFont font(family);
    // A pixel size makes the type depend on the dpi argument alone: 11 pt at 300 dpi is 45 pixels.
    // Very low resolutions are held at 6.
    font.setPixelSize(std::max(6, int(11.0 / 72.0 * dpi)));
    p.setFont(font);
    p.setPen(ink);
    // Saved after font and pen are set, so restore() undoes the clip while font and pen stay on
    // the painter.
    p.save();
    p.setClipRect(box);
    const QFontMetrics fm(font);
    const int lineHeight = int(fm.height() * 1.5);
    Lcg rng{seed};
    // y is the baseline; the loop ends when the descenders would leave the box, so no line is cut
    // at the bottom.
    for (int y = box.top() + fm.ascent(); y + fm.descent() <= box.bottom(); y += lineHeight) {
        // Some lines end early, as a paragraph's last line does.
        const int limit = rng.below(5) == 0 ? box.width() * (30 + rng.below(50)) / 100 : box.width();
        // `limit` is the full width or, for about one line in five, 30 to 79 percent of it.
        QString line;
        while (true) {
            const QString word = QString::fromLatin1(kWords[rng.below(int(std::size(kWords)))]);
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // The word that does not fit is dropped, not carried over; the next line draws new
            // ones.
            if (fm.horizontalAdvance(candidate) > limit)
                break;
            line = candidate;
        }
        p.drawText(box.left(), y, line);
    }
    p.restore();
}

QImage Turned(const QImage& page, double angle, QColor fill)
{
    // An unturned page is returned as it is, without the softening that resampling would bring.
    if (angle == 0.0)
        return page;
    // The size stays the same, so corners turned outside are cut off and the uncovered ones keep
    // the fill colour.
    QImage out(page.size(), QImage::Format_RGB32);
    out.fill(fill);
    // A new image does not take over the resolution of the page, so it is copied.
    out.setDotsPerMeterX(page.dotsPerMeterX());
    out.setDotsPerMeterY(page.dotsPerMeterY());
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // Turns about the page centre rather than the top left corner.
    p.translate(page.width() / 2.0, page.height() / 2.0);
    p.rotate(angle);
    p.translate(-page.width() / 2.0, -page.height() / 2.0);
    p.drawImage(0, 0, page);
    return out;
}

} // namespace

QSize A4Pixels(int dpi)
{
    // The same truncating sum as MmToPx in whole numbers: 300 dpi gives 2480 x 3507.
    return QSize(210 * dpi * 10 / 254, 297 * dpi * 10 / 254);
}

int MmToPx(double mm, int dpi)
{
    return int(mm * dpi * 10.0 / 254.0);
}

void SetDpi(QImage& image, int dpi)
{
    // There are 39.37 inches in a metre, so 300 dpi is stored as 11811 dots per metre.
    image.setDotsPerMeterX(int(dpi * 39.37));
    image.setDotsPerMeterY(int(dpi * 39.37));
}

QRect MmRect(const QRectF& mm, int dpi)
{
    // A QRect built from two points includes both, hence the - 1. At 254 dpi, 20 to 190 mm become
    // pixels 200 to 1899, a width of 1700.
    return QRect(QPoint(MmToPx(mm.left(), dpi), MmToPx(mm.top(), dpi)),
                 QPoint(MmToPx(mm.right(), dpi) - 1, MmToPx(mm.bottom(), dpi) - 1));
}

QImage TextPage(int dpi, double angle, const QString& family)
{
    QImage page = Blank(dpi, Qt::white);
    {
        // The inner block ends the painter before Turned reads the page.
        QPainter p(&page);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Leaves 20 mm free on each side of the 210 x 297 mm sheet.
        DrawText(p, MmRect(QRectF(20, 20, 170, 257), dpi), dpi, Qt::black, family, 7u);
    }
    return Turned(page, angle, Qt::white);
}

QImage PhotoPage(int dpi, double angle)
{
    // Centres a 170 x 240 mm picture, with 20 mm at the sides and 28.5 mm above and below.
    const QRect photoRect = MmRect(QRectF(20, 28.5, 170, 240), dpi);
    QImage page = Blank(dpi, QColor(24, 24, 28));
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(photoRect.topLeft(), photoRect.bottomLeft());
        sky.setColorAt(0.0, QColor(150, 190, 235));
        sky.setColorAt(0.55, QColor(225, 215, 190));
        sky.setColorAt(1.0, QColor(120, 150, 90));
        p.fillRect(photoRect, sky);
        // Keeps the blobs, which may be centred near the rim, from spilling onto the dark
        // surround.
        p.setClipRect(photoRect);
        p.setPen(Qt::NoPen);
        Lcg rng{11u};
        for (int i = 0; i < 9; ++i) {
            // One draw per statement: the order of a call's arguments is up to
            // the compiler, and the page must be the same whichever builds it.
            const int x = photoRect.left() + rng.below(photoRect.width());
            const int y = photoRect.top() + rng.below(photoRect.height());
            const QPointF c(x, y);
            // The radius is 8 to 22 percent of the picture width.
            const double radius = photoRect.width() * (0.08 + rng.below(15) / 100.0);
            QRadialGradient blob(c, radius);
            const int red = 80 + rng.below(150);
            const int green = 80 + rng.below(150);
            const int blue = 80 + rng.below(150);
            const QColor tone(red, green, blue);
            blob.setColorAt(0.0, tone);
            // The rim has the same colour with zero alpha, so each blob fades out without a dark
            // fringe.
            QColor edge = tone;
            edge.setAlpha(0);
            blob.setColorAt(1.0, edge);
            p.setBrush(blob);
            p.drawEllipse(c, radius, radius);
        }
    }
    return Turned(page, angle, QColor(24, 24, 28));
}

QImage MarginPage(int dpi, const QMargins& blackMm, const QRectF& contentMm)
{
    QImage page = Blank(dpi, Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawText(p, MmRect(contentMm, dpi), dpi, Qt::black, QStringLiteral("DejaVu Sans"), 3u);
    const int w = page.width(), h = page.height();
    const int l = MmToPx(blackMm.left(), dpi), t = MmToPx(blackMm.top(), dpi);
    const int r = MmToPx(blackMm.right(), dpi), b = MmToPx(blackMm.bottom(), dpi);
    // The bars are painted after the text and cover any of it that reaches into a margin. A width
    // of 0 draws nothing on that side.
    p.fillRect(0, 0, l, h, Qt::black);
    p.fillRect(0, 0, w, t, Qt::black);
    p.fillRect(w - r, 0, r, h, Qt::black);
    p.fillRect(0, h - b, w, b, Qt::black);
    return page;
}

QImage TwoLevelPage(int dpi, const QRectF& contentMm)
{
    QImage page = Blank(dpi, Qt::white);
    {
        QPainter p(&page);
        DrawText(p, MmRect(contentMm, dpi), dpi, Qt::black, QStringLiteral("DejaVu Sans"), 5u);
    }
    // Smoothed letter edges may leave gray pixels, so each pixel is forced to one of two values:
    // gray 127 turns black, 128 turns white.
    for (int y = 0; y < page.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x)
            row[x] = qGray(row[x]) < 128 ? 0xFF000000u : 0xFFFFFFFFu;
    }
    return page;
}

QImage TintedPage(int dpi, int paper, const QRectF& contentMm)
{
    // Blue is 6 lower for a slightly warm paper: 240 gives (240, 240, 234). `paper` must lie
    // between 6 and 255 for a valid colour.
    QImage page = Blank(dpi, QColor(paper, paper, paper - 6));
    QPainter p(&page);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawText(p, MmRect(contentMm, dpi), dpi, QColor(40, 40, 40), QStringLiteral("DejaVu Sans"), 9u);
    return page;
}

QImage SpeckPage(int dpi, const QRectF& contentMm, int count, int speckPx, QList<QPoint>* specks)
{
    QImage page = Blank(dpi, Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect content = MmRect(contentMm, dpi);
    DrawText(p, content, dpi, Qt::black, QStringLiteral("DejaVu Sans"), 13u);
    // Specks keep 12 mm from the text, 8 mm from the page edge and 15 mm
    // from each other, so that each one is alone in its neighbourhood.
    const QRect keepOut = content.adjusted(-MmToPx(12, dpi), -MmToPx(12, dpi), MmToPx(12, dpi), MmToPx(12, dpi));
    const int edge = MmToPx(8, dpi), apart = MmToPx(15, dpi);
    Lcg rng{21u};
    QList<QPoint> placed;
    // The cap on tries ends the search on a crowded page, so fewer than `count` specks may be
    // placed; `specks` tells how many there are and where.
    for (int tries = 0; placed.size() < count && tries < 100000; ++tries) {
        // Leaving out the speck size keeps the whole speck inside the edge, as pt is its top left
        // corner. x is drawn in its own statement so that it comes before y.
        const int x = edge + rng.below(page.width() - 2 * edge - speckPx);
        const QPoint pt(x, edge + rng.below(page.height() - 2 * edge - speckPx));
        if (keepOut.contains(pt))
            continue;
        bool near = false;
        // Two specks are too close only when both distances are below the limit, which is a square
        // around each speck, not a circle.
        for (const QPoint& q : placed)
            near = near || (std::abs(q.x() - pt.x()) < apart && std::abs(q.y() - pt.y()) < apart);
        if (near)
            continue;
        placed.append(pt);
        p.fillRect(pt.x(), pt.y(), speckPx, speckPx, Qt::black);
    }
    // A caller that does not need the positions may pass null.
    if (specks)
        *specks = placed;
    return page;
}

// Writes rows of red, green and blue bytes from top to bottom, with no header and no padding, so a
// reader has to know width and height. A failed write leaves a partial file.
bool WriteRawPage(const QString& path, const QImage& page)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray row(page.width() * 3, Qt::Uninitialized);
    for (int y = 0; y < page.height(); ++y) {
        // Reads 32-bit pixels, the format of the pages built here; an image of another depth has
        // to be converted first.
        const QRgb* px = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            row[3 * x] = char(qRed(px[x]));
            row[3 * x + 1] = char(qGreen(px[x]));
            row[3 * x + 2] = char(qBlue(px[x]));
        }
        if (file.write(row) != row.size())
            return false;
    }
    return true;
}

} // namespace pagegen
