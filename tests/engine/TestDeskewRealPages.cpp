// Deskew on pages rendered by an outside tool: ImageMagick draws body text on
// a sheet and turns it by a known angle, on white or with the scanner's dark
// lid around the sheet, as a user's scans look. Each page goes through intake
// (the page JPEG round trip) and the pipeline with deskew on; the applied
// correction is the whole-degree truncation of the tilt and the residual
// tilt, measured on the processed page by ImageMagick's own deskew (text) or
// on the print's top edge (photo), is under one degree.

#include "installroot.h"
#include "magickpages.h"
#include "scanimage.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <thread>

using vexa::ScanImage;

namespace {

constexpr double kPi = 3.141592653589793;
const QList<int> kResolutions = {150, 200, 300, 600};
const QList<double> kTilts = {0, 1, -1, 2, -2, 3.5, -3.5, 5, -5, 8, -8, 12, -12};
const QStringList kFonts = {QStringLiteral("DejaVu-Sans"), QStringLiteral("DejaVu-Serif")};
constexpr int kScanQuality = 70; // the profile's default JPEG quality

// A4 sheets; at 600 dpi an A5 sheet, half the pixels of A4, keeps the run
// time under the sanitizers reasonable.
QSize SheetMm(int dpi)
{
    return dpi >= 600 ? QSize(148, 210) : QSize(210, 297);
}

// Each font takes every other tilt, the other font the rest on the other
// background, so both fonts meet every tilt at every resolution.
QString FontOf(int tiltIndex, bool lid)
{
    return kFonts[(tiltIndex + (lid ? 1 : 0)) % 2];
}

// Tilt of the top edge of the light print on the lid, in degrees (positive
// descending to the right): at two columns, the first light row below the lid.
double TopEdgeTilt(const QImage& page)
{
    auto edge = [&](int x) {
        bool lid = false;
        for (int y = 0; y < page.height(); ++y) {
            const int level = qGray(page.pixel(x, y));
            if (level < 80)
                lid = true;
            else if (lid && level > 200)
                return y;
        }
        return -1;
    };
    const int x1 = page.width() * 3 / 10, x2 = page.width() * 7 / 10;
    const int y1 = edge(x1), y2 = edge(x2);
    if (y1 < 0 || y2 < 0)
        return std::nan("");
    return std::atan2(double(y2 - y1), double(x2 - x1)) * 180.0 / kPi;
}

} // namespace

class TestDeskewRealPages : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_pages;
    // The pages are made on a thread of their own, one resolution after the
    // other, while the rows of the resolutions before run; each future holds
    // ImageMagick's complaint, empty when the pages are there.
    std::map<int, std::shared_future<QString>> m_generated;
    std::thread m_generator;

    QString pageFile(const QString& kind, int dpi, double tilt, bool lid) const
    {
        return m_pages.filePath(QStringLiteral("%1-%2-%3-%4.png").arg(kind).arg(dpi).arg(tilt).arg(lid ? "lid" : "white"));
    }

    // Every page of one resolution: the straight sheets first, then their
    // turns, several ImageMagick runs side by side.
    QString generate(int dpi) const
    {
        const QSize sheet = SheetMm(dpi);
        auto straight = [&](const QString& font) { return m_pages.filePath(QStringLiteral("%1-%2.png").arg(font).arg(dpi)); };
        QList<QStringList> sheets, turned;
        for (const QString& font : kFonts)
            sheets << magickpages::TextPage(font, dpi, sheet, straight(font));
        for (bool lid : {false, true})
            for (int i = 0; i < kTilts.size(); ++i)
                turned << magickpages::Tilted(straight(FontOf(i, lid)), dpi, sheet, kTilts[i], lid,
                                              pageFile("text", dpi, kTilts[i], lid));
        if (dpi == 300) {
            turned << magickpages::PhotoPrint(dpi, 3.5, pageFile("photo", dpi, 3.5, true));
            turned << magickpages::BlankPage(dpi, sheet, pageFile("blank", dpi, 0, false));
        }
        QString error;
        if (!magickpages::RunAll(sheets, &error) || !magickpages::RunAll(turned, &error))
            return QStringLiteral("ImageMagick failed at %1 dpi: %2").arg(dpi).arg(error);
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!magickpages::Convert().isEmpty(), "ImageMagick's convert is needed (scripts/setup.sh installs it)");
        QVERIFY(m_root.isValid());
        QVERIFY(m_pages.isValid());
        InstallRoot::SetRootForTests(m_root.path());
        auto promises = std::make_shared<std::map<int, std::promise<QString>>>();
        for (int dpi : kResolutions)
            m_generated[dpi] = (*promises)[dpi].get_future().share();
        m_generator = std::thread([this, promises] {
            for (int dpi : kResolutions)
                (*promises)[dpi].set_value(generate(dpi));
        });
    }

    void cleanupTestCase()
    {
        if (m_generator.joinable())
            m_generator.join();
    }

    void cleanup() { QDir(m_root.path() + "/scan/tmp").removeRecursively(); }

    void scannedPagesAreTurnedBackByTheirWholeDegrees_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("tilt");
        QTest::addColumn<bool>("lid");
        for (int dpi : kResolutions) {
            for (bool lid : {false, true}) {
                for (int i = 0; i < kTilts.size(); ++i) {
                    const QString name = QStringLiteral("%1 dpi, %2, %3, %4")
                                             .arg(dpi)
                                             .arg(lid ? "lid" : "white")
                                             .arg(FontOf(i, lid))
                                             .arg(kTilts[i]);
                    QTest::newRow(qPrintable(name)) << QStringLiteral("text") << dpi << kTilts[i] << lid;
                }
            }
        }
        QTest::newRow("300 dpi, photo print on the lid, 3.5") << QStringLiteral("photo") << 300 << 3.5 << true;
        QTest::newRow("300 dpi, blank page") << QStringLiteral("blank") << 300 << 0.0 << false;
    }

    void scannedPagesAreTurnedBackByTheirWholeDegrees()
    {
        QFETCH(QString, kind);
        QFETCH(int, dpi);
        QFETCH(double, tilt);
        QFETCH(bool, lid);
        const QString failure = m_generated.at(dpi).get();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QImage img(pageFile(kind, dpi, tilt, lid));
        QVERIFY(!img.isNull());
        img = img.convertToFormat(QImage::Format_RGB32);

        ScanImage page;
        page.setDeskew(true);
        QVERIFY(page.setImage(&img, unsigned(dpi), kScanQuality));
        const int expected = -int(tilt); // the whole degrees, toward zero, turned back
        const int applied = page.getSkewAngle();
        const QString processed = QString::fromStdString(page.getHandlePath());
        const double residual = kind == "photo" ? TopEdgeTilt(QImage(processed, "JPG"))
            : kind == "blank"                   ? 0.0
                                                : magickpages::MeasuredTextTilt("jpg:" + processed);
        qInfo("tilt %+.1f: correction %d, residual %+.2f degrees", tilt, applied, residual);
        // Only a page tilted by (nearly) a whole degree may come out one off.
        const bool atBoundary = tilt != 0 && std::fabs(tilt - std::round(tilt)) < 0.15;
        QVERIFY2(applied == expected || (atBoundary && std::abs(applied - expected) == 1),
                 qPrintable(QStringLiteral("correction %1, expected %2").arg(applied).arg(expected)));
        QVERIFY2(std::fabs(residual) < 1.0, qPrintable(QStringLiteral("residual tilt %1").arg(residual)));
    }
};

QTEST_GUILESS_MAIN(TestDeskewRealPages)
#include "TestDeskewRealPages.moc"
