// A whole scan job, as the scanner window runs it: the scan thread against
// the stand-in backend module, each page file handed to the page list as it
// arrives, and the document saved and read back by a tool that is not ours.

#include "installroot.h"
#include "libimageprocess.h"
#include "scanjob.h"
#include "scantree.h"
#include "testfiles.h"
#include "vexascansdk.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Returns what the program printed on standard output, or an empty string if it could not be
// started, ran past 60 seconds or exited with a code other than 0. Callers need no separate error
// path: an empty result fails their checks, so a tool that is not installed shows up as a failed
// test.
QString Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

}  // namespace

class TestScanToDocument : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_tree.isValid());
        QVERIFY(fakesane::MakeDemoTree(m_tree.path()));
        // Has to come before the tests, which take the page file prefix, the work area and the
        // call log from this tree.
        InstallRoot::SetRootForTests(m_tree.path());
    }

    void scannedPagesBecomeOneDocument_data()
    {
        // "device" is an index into the list from GetAllDevice. "feeder" is both what IsDevHasADF
        // must report and whether the feeder is switched on. "mode" is 2 for colour and 1 for
        // gray.
        QTest::addColumn<int>("device");
        QTest::addColumn<bool>("feeder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("jpegPages");
        // The demo tree: a photo on the glass, four sheets in the feeder; the
        // third scanner is of the ZQ family and delivers JPEG pages.
        QTest::newRow("flatbed, colour, PDF") << 0 << false << 2 << int(vexa::vexa_image_pdf) << 1 << false;
        QTest::newRow("feeder, gray, TIFF") << 1 << true << 1 << int(vexa::vexa_image_tif) << 4 << false;
        QTest::newRow("ZQ feeder, JPEG pages, OFD") << 2 << true << 2 << int(vexa::vexa_image_ofd) << 4 << true;
    }

    void scannedPagesBecomeOneDocument()
    {
        QFETCH(int, device);
        QFETCH(bool, feeder);
        QFETCH(int, mode);
        QFETCH(int, format);
        QFETCH(int, pages);
        QFETCH(bool, jpegPages);
        const int dpi = 100;

        VexaScanSDK sdk;
        QCOMPARE(int(sdk.InitContext()), int(SANE_STATUS_GOOD));
        std::vector<SANE_Device> devices;
        QCOMPARE(int(sdk.GetAllDevice(devices)), int(SANE_STATUS_GOOD));
        // Guards the index below; a failed QVERIFY returns from the test at once.
        QVERIFY(device < int(devices.size()));
        const SANE_Device chosen = devices[size_t(device)];
        QCOMPARE(int(sdk.OpenDev(chosen)), int(SANE_STATUS_GOOD));
        QCOMPARE(sdk.IsDevHasADF(), feeder);

        vexa::Libimageprocess list;
        list.setDPI(dpi);
        list.setImageFormat(vexa::vexa_image_format(format));
        list.setColorFormat(mode == 2 ? vexa::vexa_color_color : vexa::vexa_color_gray);

        QStringList refused;
        // With this object as context, a signal emitted on the scan thread is queued to the test's
        // thread, so the handler, and with it the page list, runs here and not beside the scan.
        connect(&sdk, &VexaScanSDK::sigPageCompleteBack, this, [&](const QString &path, int width, int height) {
            const std::string file = path.toStdString();
            const bool added = jpegPages ? list.appendRGBDataImageFromJpg(file, width, height)
                                         : list.appendRGBDataImage(file, width, height);
            // A refused page is noted and reported after the job, with its path. The QVERIFY below
            // leaves only this handler when it fails; the test function itself carries on.
            if (!added)
                refused.append(path);
            // The page list owns the file from here on.
            QVERIFY(!QFile::exists(path));
        });
        // Both spies must be connected before the thread starts, or an early signal would go
        // uncounted.
        QSignalSpy errors(&sdk, &VexaScanSDK::sigErrCallBack);
        QSignalSpy done(&sdk, &VexaScanSDK::sigJobCompleteBack);

        tagSettingInfo settings;
        settings.xEnd = vexa::paper_max_width;
        settings.yEnd = feeder ? vexa::paper_max_height_adf : vexa::paper_max_height_fb;
        settings.resolution = dpi;
        settings.mode = uint8_t(mode);
        settings.feederEnabled = feeder ? 1 : 0;
        QCOMPARE(int(sdk.StartScan(settings, InstallRoot::ScanPageFilePrefixStd())), int(SANE_STATUS_GOOD));
        sdk.start();
        // wait() runs the event loop, which is what delivers the queued page handlers; it gives
        // false if the job has not completed within 30 seconds.
        QVERIFY(done.wait(30000));

        QCOMPARE(errors.count(), 0);
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(' ')));
        QCOMPARE(list.getImageCount(), pages);

        QTemporaryDir out;
        // No extension here: save() adds the one that goes with the image format, as the names
        // read back below show.
        const QString base = out.filePath("telmor_job");
        QVERIFY(list.save(base));
        if (format == vexa::vexa_image_pdf) {
            const QString info = Run("pdfinfo", {base + ".pdf"});
            // The newline closes the number: with one page, "Pages: 1" matches but "Pages: 12"
            // does not.
            QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))),
                     qPrintable(info));
        } else if (format == vexa::vexa_image_tif) {
            const QString info = Run("tiffinfo", {base + ".tif"});
            QCOMPARE(info.count("TIFF Directory"), pages);
            // The TIFF row scans in gray, so the count must equal the page count: one colour page
            // among the four would leave it at 3.
            QCOMPARE(info.count("Photometric Interpretation: min-is-black"), pages);
        } else {
            // Even a quiet test prints a summary line, so empty output means that unzip failed or
            // found a damaged archive.
            QVERIFY(!Run("unzip", {"-tq", base + ".ofd"}).isEmpty());
            const QStringList entries = Run("unzip", {"-Z1", base + ".ofd"}).split('\n', Qt::SkipEmptyParts);
            // The anchors leave just the one content entry of each page, so four sheets must give
            // four names.
            QCOMPARE(entries.filter(QRegularExpression("^Doc_0/Pages/Page_\\d+/Context.xml$")).size(), pages);
        }
        // No page file of the job is left in the work area.
        QCOMPARE(QDir(InstallRoot::ScanTmpDir()).entryList({"telmorscane_*"}, QDir::Files), QStringList());
    }

    void scanJobToolScansMonoAsTheWindowDoes()
    {
        scanjob::JobOptions options;
        QTemporaryDir out;
        // The first argument stands for the program name, and the last is the output path without
        // its extension.
        QVERIFY(scanjob::ParseOptions({"scan-job", "--device", "0", "--dpi", "100", "--mode", "mono", "--format",
                                       "tif", out.filePath("mono")},
                                      options));
        // The list belongs to the test, so its pages can still be examined after RunJob returns.
        vexa::Libimageprocess pages;
        QCOMPARE(scanjob::RunJob(options, pages), 0);
        QCOMPARE(pages.getImageCount(), 1);
        // The tool's border removal reached the page it scanned.
        QVERIFY(pages.getElimBorder(0));
        // A gray scan, as the window asks for black and white ...
        const QStringList starts = QString::fromUtf8(testsupport::readAll(fakesane::CallLogPath(m_tree.path())))
                                       .split('\n')
                                       .filter(QRegularExpression("^start "));
        // last() must not be called on an empty list.
        QVERIFY(!starts.isEmpty());
        QVERIFY2(starts.last().contains(" mode=GRAY "), qPrintable(starts.last()));
        // ... saved as one-bit pages.
        const QString info = Run("tiffinfo", {out.filePath("mono.tif")});
        QCOMPARE(info.count("TIFF Directory"), 1);
        QVERIFY2(info.contains("Bits/Sample: 1"), qPrintable(info));
    }

private:
    // Kept as a member so that the tree outlives every test; the directory is deleted with this
    // object.
    QTemporaryDir m_tree;
};

QTEST_MAIN(TestScanToDocument)
#include "TestScanToDocument.moc"
