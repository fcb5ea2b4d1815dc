// Deskew on generated pages, each through the path a scanned page takes: the
// raw page file, the page list's intake with its JPEG round trip at the
// profile's quality, then deskew switched on. The seeds include pages that
// were once turned the wrong way (a boundary fit landing on the image's
// diagonal, a stray text peak, a text page taken for a picture) and photos
// with a caption that stayed crooked; none may be turned the wrong way, and
// those whose text lines are plain must come out straight.

#include "installroot.h"
#include "randompages.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using randompages::Outcome;

Q_DECLARE_METATYPE(randompages::PageRecipe)

namespace {

const char* OutcomeName(Outcome o)
{
    switch (o) {
    case Outcome::Straightened:
        return "straightened";
    case Outcome::LeftAlone:
        return "left alone";
    default:
        return "turned the wrong way";
    }
}

// The page of the first report: 30 pt monospace filling the upper half of
// an A4 sheet at 300 dpi, a 60 pixel dark border, tilted 2.7 degrees.
randompages::PageRecipe MonospaceUpperHalf(int borderGray, int noise)
{
    randompages::PageRecipe s;
    s.seed = uint32_t(900000 + borderGray);
    s.dpi = 300;
    s.face = randompages::Face::Mono;
    s.points = 30;
    s.layout = randompages::Layout::Body;
    s.contentMm = QRectF(20, 20, 170, 128);
    for (double& side : s.borderMm)
        side = 60 * 25.4 / 300;
    s.borderGray = borderGray;
    s.borderNoise = noise;
    s.tilt = 2.7;
    s.quality = 70;
    return s;
}

// CJK body text on white, tilted -9.5 degrees.
randompages::PageRecipe CjkOnWhite(uint32_t seed, double points)
{
    randompages::PageRecipe s;
    s.seed = seed;
    s.dpi = 200;
    s.face = randompages::Face::Cjk;
    s.points = points;
    s.layout = randompages::Layout::Body;
    s.contentMm = QRectF(20, 20, 170, 257);
    s.leading = 1.25;
    s.tilt = -9.5;
    s.quality = 70;
    return s;
}

} // namespace

class TestDeskewSweep : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InstallRoot::SetRootForTests(m_root.path());
        QVERIFY(QDir().mkpath(m_root.filePath("pages")));
    }

    void cleanup() { QDir(m_root.path() + "/scan/tmp").removeRecursively(); }

    void pagesAreNeverTurnedTheWrongWay_data()
    {
        QTest::addColumn<randompages::PageRecipe>("recipe");
        QTest::addColumn<bool>("straight"); // must come out straight, not only unharmed
        // The reported pages.
        for (int gray : {40, 60})
            QTest::newRow(qPrintable(QStringLiteral("30 pt monospace, upper half, border gray %1").arg(gray)))
                << MonospaceUpperHalf(gray, 10) << true;
        QTest::newRow("CJK on white, -9.5, 11 pt") << CjkOnWhite(800001, 11) << true;
        QTest::newRow("CJK on white, -9.5, 14 pt") << CjkOnWhite(800002, 14) << true;
        // Seeds of the sweep that were turned the wrong way once.
        const struct
        {
            uint32_t seed;
            bool straight;
        } seeds[] = {
            {59, true}, {89, true}, {107, true}, {151, true}, {197, true}, {240, true}, {266, true},
            {369, true}, {372, true}, {394, false}, {396, true}, {486, false},
            // Photos with a caption, taken for pictures, that once stayed crooked.
            {9, true}, {14, true}, {194, true}, {422, true},
            // Two lines of CJK on a framed sheet, 0.165 degrees off a whole
            // degree: the text peak alone lands on the whole degree.
            {297, true},
            // Dark borders speckled by the background reset, whose remains
            // outweighed the text lines.
            {50, true}, {75, true}, {133, true},
            // A few lines of large type or faint type: rays every tenth row
            // put the best whole degree two degrees off the lines' peak.
            {37, true}, {392, true},
            // Once turned the wrong way: a few faint lines on a framed sheet
            // (taken for a picture) whose edges give the tilt, and staggered
            // lines of narrow columns that line up across them along another
            // angle.
            {790, true}, {952, false},
            // Two lines of CJK whose flat peak has its best tenth on the whole
            // degree past the tilt (a degree too far), and a table the
            // background reset left as a few words and specks, which the
            // boundary fit followed.
            {1578, true}, {2176, false},
            // Thin small type at 150 dpi, of which the background reset keeps
            // only the darkest pixels: a staircase of one-pixel pieces whose
            // rows line up along a false angle between 0 and the tilt.
            {713, true}, {2821, true}, {1294, false},
            // Narrow columns of small CJK type whose staggered lines, two
            // columns to a half of the text, line up along another angle.
            {3686, false}, {3036, false},
            // A single word on a sheet, taken for a picture, whose boundary
            // fit followed the glyphs' edges to 36 degrees; and small CJK
            // type on a framed sheet whose edges the reset levels do not
            // confirm, where the boundary fit, 0.3 degrees off them, did.
            {4691, true}, {4192, true},
            // Small type on a framed sheet whose text lines are found within
            // a tenth of the tilt, where the boundary fit, a few tenths off
            // them across a whole degree, decided (a degree short or past).
            {8321, true}, {8761, true}, {8858, true}, {13180, true}, {15796, true},
        };
        for (const auto& row : seeds) {
            const randompages::PageRecipe recipe = randompages::Make(row.seed);
            QTest::newRow(qPrintable(randompages::Describe(recipe))) << recipe << row.straight;
        }
    }

    void pagesAreNeverTurnedTheWrongWay()
    {
        QFETCH(randompages::PageRecipe, recipe);
        QFETCH(bool, straight);
        const QImage page = randompages::Render(recipe);
        int correction = 0;
        QString error;
        QVERIFY2(randompages::DeskewThroughPageList(page, recipe, m_root.filePath("pages"), correction, &error),
                 qPrintable(error));
        const Outcome outcome = randompages::Judge(recipe.tilt, correction);
        const QString what = QStringLiteral("tilt %1: correction %2, expected %3: %4")
                                 .arg(recipe.tilt)
                                 .arg(correction)
                                 .arg(randompages::ExpectedCorrection(recipe.tilt))
                                 .arg(OutcomeName(outcome));
        qInfo("%s", qPrintable(what));
        QVERIFY2(outcome != Outcome::Wrong, qPrintable(what));
        if (straight)
            QVERIFY2(outcome == Outcome::Straightened, qPrintable(what));
    }

    // A page depends on its seed alone, not on the pages drawn before it nor
    // on the thread that draws it. Seed 894 is large monospace type and seed
    // 85 small type of the same face: glyph state that the sizes of a font
    // share within a thread once let the one change the other.
    void sameSeedDrawsTheSamePage()
    {
        const randompages::PageRecipe a = randompages::Make(894), b = randompages::Make(894);
        QCOMPARE(randompages::Describe(a), randompages::Describe(b));
        const QImage page = randompages::Render(a);
        randompages::Render(randompages::Make(85));
        QCOMPARE(randompages::Render(b), page);
        QImage elsewhere;
        std::thread([&] { elsewhere = randompages::Render(a); }).join();
        QCOMPARE(elsewhere, page);
        QVERIFY(randompages::Describe(randompages::Make(895)) != randompages::Describe(a));
    }
};

QTEST_MAIN(TestDeskewSweep)
#include "TestDeskewSweep.moc"
