// Scan jobs end to end: the scan thread against the stand-in backend module
// (and SANE's own test backend behind a shim), loaded with dlopen from a
// temporary install tree exactly like the vendor module.

#include "installroot.h"
#include "scantree.h"
#include "vexascansdk.h"

#include "capture.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

using testsupport::readAll;

// Records the scan thread's signals as they arrive queued on the test thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // The recorder is the context object of each connection. It lives on the test thread, so
    // signals emitted by the scan thread are queued and the lists change only while the test runs
    // its event loop, as in qWaitFor or QTRY_COMPARE. No lock is needed, but a check made without
    // such a wait can miss signals already sent.
    explicit Recorder(VexaScanSDK *sdk)
    {
        connect(sdk, &VexaScanSDK::sigPageProgressBack, this, [this](int p) {
            progress.append(p);
            events.append(QStringLiteral("%1").arg(p));
        });
        connect(sdk, &VexaScanSDK::sigPageCompleteBack, this, [this](const QString &path, int w, int h) {
            pages.append(path);
            width = w;
            height = h;
            // "P<n>" for the page file "<prefix>_<n>.rgb".
            events.append("P" + path.section('_', -1).section('.', 0, 0));
        });
        connect(sdk, &VexaScanSDK::sigErrCallBack, this, [this](int code) {
            errors.append(code);
            events.append(QStringLiteral("E%1").arg(code));
        });
        connect(sdk, &VexaScanSDK::sigJobCompleteBack, this, [this] {
            ++jobs;
            events.append(QStringLiteral("D"));
        });
    }

    // The events without the progress values: "P0 P1 E6 D".
    QString outline() const
    {
        // Progress entries are bare numbers and the others start with a letter, so the first
        // character tells them apart: "0 26 53 80 100 P0 D" becomes "P0 D". The number of progress
        // reports depends on the block size, which many tests do not care about.
        QStringList kept;
        for (const QString &e : events)
            if (!e.at(0).isDigit())
                kept.append(e);
        return kept.join(' ');
    }

    QStringList events;
    QList<int> progress;
    QStringList pages;
    QList<int> errors;
    // Size given with the latest page signal; -1 means no page has been reported yet.
    int width = -1;
    int height = -1;
    // A count rather than a flag, so one recorder can follow several jobs in a row.
    int jobs = 0;
};

// A sheet of four solid quadrants (PPM, or JPEG by its name).
QString writeSheet(const QString &path, QColor tl, QColor tr, QColor bl, QColor br)
{
    // The corners differ so that a test can tell a mirrored or shifted page from a correct one. A
    // failed write returns an empty path, which callers check.
    QImage image(40, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixelColor(x, y, y < 20 ? (x < 20 ? tl : tr) : (x < 20 ? bl : br));
    return fakesane::WriteSheet(path, image) ? path : QString();
}

QString writeSolidSheet(const QString &path, QColor c)
{
    return writeSheet(path, c, c, c, c);
}

// Settings for an area in millimetres. The defaults give round numbers: 127 dpi is 5 pixels per
// mm, so 20 x 10 mm become 100 x 50 pixels, or 15000 bytes in colour. Mode 1 is gray and 2 colour;
// source 0 is the flatbed, 1 the feeder and 2 automatic. Fields not set here keep the struct's own
// defaults.
tagSettingInfo job(uint8_t mode, uint8_t source, int w = 20, int h = 10, int dpi = 127)
{
    tagSettingInfo s;
    s.xStart = 0;
    s.yStart = 0;
    s.xEnd = w;
    s.yEnd = h;
    s.resolution = dpi;
    s.mode = mode;
    s.feederEnabled = source;
    return s;
}

}  // namespace

class TestVexaScanSDK : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;

    // This and the paths below are built from the current tree, so a test has to create m_root
    // before using them.
    QString scanDir() const { return m_root->filePath("scan"); }
    QString logPath() const { return fakesane::CallLogPath(m_root->path()); }
    std::string prefix() const { return InstallRoot::ScanPageFilePrefixStd(); }
    QString pageFile(int n) const { return QString::fromStdString(VexaPageFileName(prefix(), n)); }
    QString log() const { return QString::fromUtf8(readAll(logPath())); }

    // A fresh install tree with `module` as the backend and `config` beside it.
    void makeTree(const QString &module, const QString &config)
    {
        // Replacing the pointer deletes an earlier tree with its files. The root is redirected
        // before the module is installed and before a test creates its engine object, so that both
        // refer to this tree.
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        QVERIFY(QDir().mkpath(m_root->filePath("scan/tmp")));
        InstallRoot::SetRootForTests(m_root->path());
        // The log line goes first in the configuration; the call log is what later checks read to
        // see which backend calls were made and in which order.
        QVERIFY(fakesane::InstallBackend(m_root->path(), "log calls.log\n" + config, module));
    }

    void makeFakeTree(const QString &config) { makeTree(fakesane::ModulePath(), config); }

    static const char *devices()
    {
        // One scanner without a feeder and two with one. The last belongs to the family whose
        // pages arrive as JPEG data. Tests add their sheets and faults after these lines.
        return "device fake:flatbed Telmor \"Telmor KR5500\"\n"
               "device fake:adf Telmor \"Telmor KR6600 Duplex\" \"multi-function peripheral\" adf\n"
               "device fake:zq Telmor \"Telmor KR8850 Pro\" adf\n";
    }

    // Binds the backend and opens the device `name`.
    std::unique_ptr<VexaScanSDK> openDevice(const char *name)
    {
        // Follows the order the engine needs: bind, list, open. Any failure on the way gives a
        // null pointer, and the half-prepared object is destroyed with it.
        auto sdk = std::make_unique<VexaScanSDK>();
        if (sdk->InitContext() != SANE_STATUS_GOOD)
            return nullptr;
        std::vector<SANE_Device> list;
        if (sdk->GetAllDevice(list) != SANE_STATUS_GOOD)
            return nullptr;
        for (const SANE_Device &d : list)
            if (qstrcmp(d.name, name) == 0 && sdk->OpenDev(d) == SANE_STATUS_GOOD)
                return sdk;
        return nullptr;
    }

    // Starts a job and waits for its end.
    static bool runJob(VexaScanSDK &sdk, Recorder &rec, const tagSettingInfo &settings, const std::string &prefix)
    {
        // StartScan runs on the calling thread and sends the options; a refusal therefore shows up
        // here, before a thread exists.
        if (sdk.StartScan(settings, prefix) != SANE_STATUS_GOOD)
            return false;
        // The recorder may already have counted earlier jobs, so the wait is for one more than now
        // rather than for a fixed number.
        const int before = rec.jobs;
        sdk.start();
        if (!QTest::qWaitFor([&] { return rec.jobs > before; }, 20000))
            return false;
        // The completion signal is emitted while the thread is still running, so its real end is
        // awaited separately. CancelScan then closes the job the way the window does, which leaves
        // the device ready for another one.
        sdk.wait();
        sdk.CancelScan();
        return true;
    }

    // A flatbed job whose scanner goes quiet after `after` bytes, each quiet
    // read blocking up to `ms`; returns once a read blocks.
    std::unique_ptr<VexaScanSDK> startStalledJob(int after, int ms, std::unique_ptr<Recorder> &rec)
    {
        // Blocks of 1000 bytes make the stall begin at a block boundary: after=3000 means three
        // full reads, then silence. The page would need 15000 bytes, so the job cannot complete on
        // its own data.
        makeFakeTree(QString(devices()) +
                     QStringLiteral("block 1000\nflatbed a.ppm\nfault stall page=0 after=%1 ms=%2\n").arg(after).arg(ms));
        if (writeSolidSheet(scanDir() + "/a.ppm", Qt::red).isEmpty())
            return nullptr;
        auto sdk = openDevice("fake:flatbed");
        if (!sdk)
            return nullptr;
        // Handed out through the parameter because it must be connected before the job starts and
        // still be there after this helper has returned.
        rec = std::make_unique<Recorder>(sdk.get());
        if (sdk->StartScan(job(2, 0), prefix()) != SANE_STATUS_GOOD)
            return nullptr;
        sdk->start();
        // The log line proves that the thread has reached the quiet read. Without this wait a
        // test's cancel could arrive before any data and exercise a different path.
        if (!QTest::qWaitFor([&] { return log().contains("stall begins"); }, 10000))
            return nullptr;
        return sdk;
    }

private slots:
    void cleanup()
    {
        // Runs after each test row, when the test's engine object has already been destroyed, so
        // the calls made during its shutdown are covered too. The log lies inside the tree and has
        // to be read before the reset below. m_root is empty if a row ended before building one.
        if (m_root)
            QVERIFY2(!log().contains("VIOLATION"), qPrintable(log()));
        m_root.reset();
        // Undoes the redirection, so a later row cannot pick up the path of a deleted tree.
        InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot);
    }

    void flatbedJobWritesOnePageInTheRequestedMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("modeText");
        QTest::addColumn<int>("bytesPerPixel");
        QTest::newRow("gray") << 1 << "GRAY" << 1;
        QTest::newRow("colour") << 2 << "COLOR" << 3;
        QTest::newRow("any higher mode is colour") << 7 << "COLOR" << 3;
    }
    void flatbedJobWritesOnePageInTheRequestedMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, modeText);
        QFETCH(int, bytesPerPixel);
        makeFakeTree(QString(devices()) + "flatbed glass.ppm\n");
        QVERIFY(!writeSheet(scanDir() + "/glass.ppm", Qt::red, Qt::green, Qt::blue, Qt::white).isEmpty());

        auto sdk = openDevice("fake:flatbed");
        QVERIFY(sdk);
        QVERIFY(!sdk->IsDevHasADF());
        Recorder rec(sdk.get());
        // 20 x 10 mm at 127 dpi: 100 x 50 pixels.
        QVERIFY(runJob(*sdk, rec, job(uint8_t(mode), 0), prefix()));

        QCOMPARE(rec.outline(), QStringLiteral("P0 D"));
        QCOMPARE(rec.events.first(), QStringLiteral("0"));
        // The percentage is measured against three bytes per pixel in either mode. A gray page
        // delivers 5000 of 15000 bytes and therefore ends at 33, while a colour page reaches 100.
        QCOMPARE(rec.progress.last(), bytesPerPixel == 3 ? 100 : 33);
        QCOMPARE(rec.pages, QStringList{pageFile(0)});
        QVERIFY(pageFile(0).endsWith("/scan/tmp/telmorscane_0.rgb"));
        QCOMPARE(rec.width, 100);
        QCOMPARE(rec.height, 50);

        const QByteArray page = readAll(pageFile(0));
        QCOMPARE(page.size(), 100 * 50 * bytesPerPixel);
        // Pages are raw rows without header or padding, so a pixel is found by plain arithmetic:
        // (90, 10) in colour starts at (10 * 100 + 90) * 3 = 3270. The points sampled below lie
        // well inside their quadrants, away from the edges.
        auto pixel = [&](int x, int y) { return page.mid((y * 100 + x) * bytesPerPixel, bytesPerPixel); };
        if (bytesPerPixel == 3) {
            QCOMPARE(pixel(10, 10), QByteArray("\xff\x00\x00", 3));
            QCOMPARE(pixel(90, 10), QByteArray("\x00\xff\x00", 3));
            QCOMPARE(pixel(10, 40), QByteArray("\x00\x00\xff", 3));
        } else {
            // Gray levels follow the usual luminance weights: 0.299 * 255 is 76.2 and 0.587 * 255
            // is 149.7, both cut to whole numbers.
            QCOMPARE(uint8_t(pixel(10, 10)[0]), uint8_t(76));   // red
            QCOMPARE(uint8_t(pixel(90, 10)[0]), uint8_t(149));  // green
        }
        QCOMPARE(uint8_t(pixel(90, 40)[0]), uint8_t(255));

        struct stat st;
        QVERIFY(::stat(QFile::encodeName(pageFile(0)).constData(), &st) == 0);
        // Scanned pages may be confidential, so the file must be readable and writable by its
        // owner alone.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QVERIFY2(log().contains("start mode=" + modeText + " source=\"Flatbed\" dpi=127 opt5=3 opt6=3 area=0,0,20,10 "
                                "reset=1"),
                 qPrintable(log()));
    }

    void jobOptionsReachTheBackendInOrder_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("sourceText");
        QTest::newRow("flatbed") << 0 << "Flatbed";
        QTest::newRow("feeder") << 1 << "Automatic Document Feeder";
        QTest::newRow("automatic") << 2 << "Auto Select";
        QTest::newRow("any higher source is automatic") << 9 << "Auto Select";
    }
    void jobOptionsReachTheBackendInOrder()
    {
        QFETCH(int, source);
        QFETCH(QString, sourceText);
        // The sheet is needed for the feeder row, because an empty feeder makes the start itself
        // fail.
        makeFakeTree(QString(devices()) + "page p.ppm\n");
        QVERIFY(!writeSolidSheet(scanDir() + "/p.ppm", Qt::gray).isEmpty());
        auto sdk = openDevice("fake:adf");
        QVERIFY(sdk);
        QVERIFY(sdk->IsDevHasADF());
        // The values set below differ from one another, so two options that were swapped would
        // show in the log.
        tagSettingInfo s = job(1, uint8_t(source));
        s.xStart = 1;
        s.yStart = 2;
        s.xEnd = 30;
        s.yEnd = 40;
        s.resolution = 75;
        s.opt5 = 4;
        s.opt6 = 5;
        // No thread is started here: the options are already sent by StartScan, and CancelScan
        // ends the job without a read.
        QCOMPARE(sdk->StartScan(s, prefix()), SANE_STATUS_GOOD);
        sdk->CancelScan();

        QStringList sets;
        for (const QString &line : log().split('\n'))
            if (line.startsWith("control_option") && line.contains(" set"))
                sets.append(line.section(' ', 1));
        QCOMPARE(sets, (QStringList{
                           "option=3 set value=\"GRAY\" = 0",
                           "option=1000 set value=null = 0",
                           "option=13 set value=\"" + sourceText + "\" = 0",
                           "option=4 set value=75 = 0",
                           "option=5 set value=4 = 0",
                           "option=6 set value=5 = 0",
                           "option=8 set value=1 = 0",
                           "option=9 set value=2 = 0",
                           "option=10 set value=30 = 0",
                           "option=11 set value=40 = 0",
                       }));
    }

    void feederJobOfThreePagesSignalsEachPageWhenTheNextBegins()
    {
        // Small blocks give several progress reports per page.
        makeFakeTree(QString(devices()) + "block 4000\npage a.ppm\npage b.ppm\npage c.ppm\n");
        QVERIFY(!writeSolidSheet(scanDir() + "/a.ppm", Qt::red).isEmpty());
        QVERIFY(!writeSolidSheet(scanDir() + "/b.ppm", Qt::green).isEmpty());
        QVERIFY(!writeSolidSheet(scanDir() + "/c.ppm", Qt::blue).isEmpty());
        auto sdk = openDevice("fake:adf");
        QVERIFY(sdk);
        Recorder rec(sdk.get());
        QVERIFY(runJob(*sdk, rec, job(2, 1), prefix()));

        QCOMPARE(rec.outline(), QStringLiteral("P0 P1 P2 D"));
        QCOMPARE(rec.pages, (QStringList{pageFile(0), pageFile(1), pageFile(2)}));
        // 15000 bytes a page in blocks of 4000: 26, 53, 80, 100 for every page.
        const QString expected = "0 26 53 80 100 P0 26 53 80 100 P1 26 53 80 100 P2 D";
        // The zero is reported once per job, not once per page. P0 comes before the first
        // percentage of the second page, because a page counts as complete when data of the next
        // one arrives; the last page is completed by the end of the job. 4000 of 15000 bytes is
        // 26.67 percent, cut to 26.
        QCOMPARE(rec.events.join(' '), expected);
        // The strings contain zero bytes, so the comparisons below pass the length 3 explicitly.
        const char *colours[] = {"\xff\x00\x00", "\x00\xff\x00", "\x00\x00\xff"};
        for (int n = 0; n < 3; ++n) {
            const QByteArray page = readAll(pageFile(n));
            QCOMPARE(page.size(), 15000);
            // The block that starts a page goes into that page's file.
            QCOMPARE(page.left(3), QByteArray(colours[n], 3));
            QCOMPARE(page.right(3), QByteArray(colours[n], 3));
        }

        // The device stays open: a second job reuses the names from 0.
        QVERIFY(runJob(*sdk, rec, job(2, 0), prefix()));
        // The recorder is kept, so the outline holds both jobs. The second used the flatbed and
        // gave a single page.
        QCOMPARE(rec.outline(), QStringLiteral("P0 P1 P2 D P0 D"));
        QCOMPARE(rec.pages.last(), pageFile(0));
    }

    void progressOfAFrameOverFourGiBIsComputedIn64Bits()
    {
        // 65536 x 21846 x 3 bytes wrap to 128 KiB in 32 bits, which would turn
        // the small page's blocks into 3, 6, 9 and 11 percent.
        makeFakeTree(QString(devices()) + "block 4000\nflatbed a.ppm\nfault bigframe\n");
        QVERIFY(!writeSolidSheet(scanDir() + "/a.ppm", Qt::red).isEmpty());
        auto sdk = openDevice("fake:flatbed");
        QVERIFY(sdk);
        Recorder rec(sdk.get());
        QVERIFY(runJob(*sdk, rec, job(2, 0), prefix()));
        QCOMPARE(rec.outline(), QStringLiteral("P0 D"));
        // Width and height come from the announced frame, not from the bytes that arrive; the file
        // still has just the 15000 bytes of the small page.
        QCOMPARE(rec.width, 65536);
        QCOMPARE(rec.height, 21846);
        // Four blocks, 4000 three times and then 3000, plus the report at the start. Even 15000
        // bytes of more than 4 GiB is 0 percent.
        QCOMPARE(rec.progress, QList<int>(5, 0));  // the first report and one per block
        QCOMPARE(QFileInfo(pageFile(0)).size(), qint64(15000));
    }

    void zqFamilyPagesAreJpegData()
    {
        makeFakeTree(QString(devices()) + "block 100\npage photo.jpg\npage scan.ppm\n");
        const QString jpeg = writeSheet(scanDir() + "/photo.jpg", Qt::red, Qt::green, Qt::blue, Qt::black);
        QVERIFY(!jpeg.isEmpty());
        QVERIFY(!writeSolidSheet(scanDir() + "/scan.ppm", Qt::yellow).isEmpty());
        auto sdk = openDevice("fake:zq");
        QVERIFY(sdk);
        Recorder rec(sdk.get());
        // 2 x 2 mm at 127 dpi: 10 x 10 pixels, 300 bytes expected; the JPEG is larger.
        QVERIFY(runJob(*sdk, rec, job(2, 1, 2, 2), prefix()));

        QCOMPARE(rec.outline(), QStringLiteral("P0 P1 D"));
        // Data that is already JPEG has to reach the file byte for byte. The second sheet is a PPM
        // and is checked by decoding, since its encoded bytes are not known in advance.
        QCOMPARE(readAll(pageFile(0)), readAll(jpeg));
        QImage encoded;
        QVERIFY(encoded.loadFromData(readAll(pageFile(1)), "JPG"));
        QCOMPARE(encoded.size(), QSize(10, 10));
        // The JPEG has more bytes than the 300 the percentage is measured against, so without a
        // cap the values would pass 100.
        for (int p : rec.progress)
            QVERIFY(p >= 0 && p <= 100);
        QCOMPARE(rec.progress.count(100) >= 2, true);
    }

    void faultsReachTheWindowAsStatuses_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("startStatus");
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QList<int>>("pageSizes");  // bytes of page files 0, 1, ... left behind

        // The numbers are SANE status codes: 2 cancelled, 4 invalid, 6 jammed, 7 no documents, 9
        // I/O error. A refusal at the start leaves the outline empty, since no thread runs and no
        // signal is sent.
        QTest::newRow("start refused: jammed") << "fault start 6\n" << 1 << 6 << "" << QList<int>{};
        QTest::newRow("feeder empty") << "" << 1 << 7 << "" << QList<int>{};
        QTest::newRow("mode refused") << "fault option 4 option=3\n" << 0 << 4 << "" << QList<int>{};
        QTest::newRow("no parameters") << "fault parameters 9\n" << 0 << 0 << "E9 D" << QList<int>{};
        QTest::newRow("jammed before any data") << "fault read 6 page=0\n" << 0 << 0 << "E6 D" << QList<int>{};
        // The first page is reported because the second had begun. The second breaks off after
        // 2000 bytes; its file stays on disk but gets no page signal.
        QTest::newRow("jammed inside the second page")
            << "fault read 6 page=1 after=2000\n" << 1 << 0 << "P0 E6 D" << QList<int>{15000, 2000};
        QTest::newRow("page query fails") << "fault pagequery 9 page=0 after=1\n" << 0 << 0 << "E9 D" << QList<int>{};
        // A page that ends early is not an error: its 1234 bytes are reported like a full page and
        // the job goes on to the next sheet.
        QTest::newRow("short page") << "fault short page=0 after=1234\n" << 1 << 0 << "P0 P1 D"
                                    << QList<int>{1234, 15000};
        QTest::newRow("exception in the read ends the job as cancelled")
            << "fault throw page=0 after=4000\n" << 0 << 0 << "E2 D" << QList<int>{4000};
        QTest::newRow("data before the first page start opens page 0")
            << "fault unflagged page=0\n" << 1 << 0 << "P0 P1 D" << QList<int>{15000, 15000};
    }
    void faultsReachTheWindowAsStatuses()
    {
        QFETCH(QString, config);
        QFETCH(int, source);
        QFETCH(int, startStatus);
        QFETCH(QString, outline);
        QFETCH(QList<int>, pageSizes);
        // Sheets are loaded for feeder rows except the one expecting status 7, which needs the
        // feeder empty. The row with the refused start does get sheets, so its status can only
        // come from the configured fault.
        const QString pages = source == 1 && startStatus != 7 ? "page a.ppm\npage b.ppm\n" : "";
        makeFakeTree(QString(devices()) + "block 2000\nflatbed a.ppm\n" + pages + config);
        QVERIFY(!writeSolidSheet(scanDir() + "/a.ppm", Qt::red).isEmpty());
        QVERIFY(!writeSolidSheet(scanDir() + "/b.ppm", Qt::blue).isEmpty());
        auto sdk = openDevice("fake:adf");
        QVERIFY(sdk);
        Recorder rec(sdk.get());

        // Done step by step rather than through runJob, because a refused start is an expected
        // outcome here and the exact status matters.
        const SANE_Status status = sdk->StartScan(job(2, uint8_t(source)), prefix());
        QCOMPARE(int(status), startStatus);
        if (status == SANE_STATUS_GOOD) {
            sdk->start();
            QTRY_COMPARE_WITH_TIMEOUT(rec.jobs, 1, 20000);
            sdk->wait();
        }
        sdk->CancelScan();
        QCOMPARE(rec.outline(), outline);
        QCOMPARE(rec.errors.size(), outline.count('E'));
        for (int n = 0; n < pageSizes.size(); ++n)
            QCOMPARE(int(QFileInfo(pageFile(n)).size()), pageSizes[n]);
        // The file after the last expected one must be absent, which makes the list of sizes
        // exact. For an empty list this means that page 0 was not created.
        QVERIFY(!QFile::exists(pageFile(pageSizes.size())));
        // Option 1000 is the one sent directly after the mode, so its absence shows that nothing
        // followed the refusal.
        if (startStatus == 4)  // the sequence stops at the refused mode
            QVERIFY(!log().contains("option=1000"));
    }

    void cancelMidPageEndsTheJobWithCancelled()
    {
        // Each quiet read waits up to 200 ms.
        std::unique_ptr<Recorder> recorder;
        auto sdk = startStalledJob(3000, 200, recorder);
        QVERIFY(sdk);
        Recorder &rec = *recorder;
        sdk->CancelScan();
        // The job ends by itself once the quiet read returns; the signals are queued, hence the
        // wait with the event loop running.
        QTRY_COMPARE_WITH_TIMEOUT(rec.jobs, 1, 5000);
        sdk->wait();
        QCOMPARE(rec.outline(), QStringLiteral("E2 D"));
        // The open page is kept, not reported.
        QCOMPARE(QFileInfo(pageFile(0)).size(), qint64(3000));

        // The device stays usable once the window has ended the job.
        sdk->CancelScan();
        // A new start is accepted because the thread has ended and CancelScan has closed the
        // cancelled job.
        QCOMPARE(sdk->StartScan(job(2, 0), prefix()), SANE_STATUS_GOOD);
        sdk->CancelScan();
    }

    void cancelEndsAReadThatBlocks()
    {
        // The scanner goes quiet for 30 s: the cancel must reach it during
        // the read, not after it (the window's GUI thread calls it).
        std::unique_ptr<Recorder> recorder;
        // The pause is three times as long as the wait below, so passing in time proves that the
        // read was cut short and did not run out.
        auto sdk = startStalledJob(3000, 30000, recorder);
        QVERIFY(sdk);
        Recorder &rec = *recorder;
        sdk->CancelScan();
        QVERIFY2(QTest::qWaitFor([&] { return log().contains("read stalled"); }, 10000), qPrintable(log()));
        // The two lines must be adjacent: the cancel arrived while the device was scanning, and
        // the blocked read returned status 2 as the very next event.
        QVERIFY2(log().contains("cancel was=scanning\nread stalled = 2\n"), qPrintable(log()));
        QTRY_COMPARE(rec.jobs, 1);
        sdk->wait();
        QCOMPARE(rec.outline(), QStringLiteral("E2 D"));
        // cleanup(): the cancel during the read is the only overlap, and it is allowed.
    }

    void closingRightAfterCancelWaitsForTheThread()
    {
        std::unique_ptr<Recorder> recorder;
        auto sdk = startStalledJob(1000, 100, recorder);
        QVERIFY(sdk);
        // A second job cannot start under the running one.
        QCOMPARE(sdk->StartScan(job(2, 0), prefix()), SANE_STATUS_DEVICE_BUSY);
        // The window's teardown: cancel, then close at once.
        sdk->CancelScan();
        // CloseDev blocks until the thread has ended, so isFinished can be checked at once without
        // a wait of its own.
        sdk->CloseDev();
        QVERIFY(sdk->isFinished());
        // The last signals were queued while the test thread was blocked in CloseDev and are
        // delivered only by the event loop run here.
        QTRY_COMPARE(recorder->outline(), QStringLiteral("E2 D"));
        QStringList calls;
        // Reduces each log line to its first word, the name of the call, so that the order can be
        // compared. A read after the close would have used a device that is gone.
        for (const QString &line : log().trimmed().split('\n'))
            calls.append(line.section(' ', 0, 0));
        QVERIFY(calls.lastIndexOf("read") < calls.lastIndexOf("close"));
    }

    void startRightAfterTheJobEndsWaitsForTheThread()
    {
        makeFakeTree(QString(devices()) + "flatbed a.ppm\n");
        QVERIFY(!writeSolidSheet(scanDir() + "/a.ppm", Qt::red).isEmpty());
        auto sdk = openDevice("fake:flatbed");
        QVERIFY(sdk);
        Recorder rec(sdk.get());
        // Holds the thread after its last signal was queued until the test lets it go, so
        // a slow machine cannot let it end before the checks below (a fixed sleep could).
        QSemaphore hold;
        // A direct connection runs the lambda on the scan thread and blocks it there. Slots are
        // called in the order they were connected, so the recorder's queued delivery is posted
        // first and the test still sees the job end while the thread is held.
        connect(sdk.get(), &VexaScanSDK::sigJobCompleteBack, sdk.get(), [&hold] { hold.acquire(); },
                Qt::DirectConnection);
        QCOMPARE(sdk->StartScan(job(2, 0), prefix()), SANE_STATUS_GOOD);
        sdk->start();
        QTRY_COMPARE(rec.jobs, 1);
        // Shows the gap this test is about: the job is reported as complete although its thread
        // still exists.
        QVERIFY(sdk->isRunning());
        // The window's answer to the end of a job, then the next job at once; the thread
        // is let go only while that start is already waiting for it.
        sdk->CancelScan();
        // A separate thread has to do the release, because the test thread itself is about to
        // block in StartScan.
        std::thread release([&hold] {
            QThread::msleep(200);
            hold.release();
        });
        // The accepted start shows that the call waited instead of answering busy. start() is not
        // called again, so the lambda on the semaphore does not run a second time.
        QCOMPARE(sdk->StartScan(job(2, 0), prefix()), SANE_STATUS_GOOD);
        QVERIFY(sdk->isFinished());
        // The helper thread uses the semaphore on this stack frame and must be finished before the
        // frame is left.
        release.join();
        sdk->CancelScan();
    }

    void objectsShareOneInitOfTheBackend()
    {
        makeFakeTree(devices());
        auto first = std::make_unique<VexaScanSDK>();
        auto second = std::make_unique<VexaScanSDK>();
        QCOMPARE(first->InitContext(), SANE_STATUS_GOOD);
        QCOMPARE(second->InitContext(), SANE_STATUS_GOOD);
        // Destroying one object must not shut the backend down under the other, which goes on to
        // list devices.
        first.reset();
        std::vector<SANE_Device> list;
        QCOMPARE(second->GetAllDevice(list), SANE_STATUS_GOOD);
        QCOMPARE(list.size(), size_t(3));
        QVERIFY(!log().contains("exit"));
        second.reset();
        // Counted after both objects are gone: one init and one exit for two users. The exit is
        // matched as a whole line, the init with its trailing space.
        QCOMPARE(log().count("init "), 1);
        QCOMPARE(log().count("\nexit\n"), 1);
    }

    void destroyingDuringAScanCancelsWaitsAndShutsDown()
    {
        std::unique_ptr<Recorder> recorder;
        auto sdk = startStalledJob(1000, 100, recorder);
        QVERIFY(sdk);
        Recorder &rec = *recorder;
        // Destruction happens with a read still blocked, so the destructor has to cancel, wait for
        // the thread, close the device and release the backend, in this order.
        sdk.reset();  // Qt aborts the process if the thread were still running

        // The recorder is declared before the engine object and outlives it. Signals already
        // queued to it are delivered even though their sender no longer exists.
        QTRY_COMPARE(rec.jobs, 1);
        QCOMPARE(rec.outline(), QStringLiteral("E2 D"));
        const QStringList tail = log().trimmed().split('\n');
        QStringList calls;
        for (const QString &line : tail)
            calls.append(line.section(' ', 0, 0));
        const int cancel = calls.indexOf("cancel");
        QVERIFY(cancel > 0);
        // The shutdown calls come last, the device before the backend.
        QCOMPARE(calls.mid(calls.size() - 2), (QStringList{"close", "exit"}));
        // The first read logged after the cancel is also the last one in the log, so the thread
        // did not go on reading.
        QCOMPARE(calls.lastIndexOf("read"), calls.indexOf("read", cancel));  // one read after the cancel
    }

    void unusableModuleLeavesTheEngineUnbound_data()
    {
        // The arrange column says what is changed after installation: an octal mode for the
        // module, "folder" for a directory in its place, "folder" plus a mode for the directory
        // around it, "owner" for another user, "init" for a backend that refuses to start.
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("arrange");
        QTest::addColumn<QByteArray>("said");  // a line of standard error
        QTest::newRow("missing") << "" << "" << QByteArray("dlopen err\n");
        QTest::newRow("an entry point missing") << fakesane::PartialModulePath() << "" << QByteArray("dlsym:");
        QTest::newRow("a folder in its place") << "" << "folder" << QByteArray("dlopen err\n");
        QTest::newRow("writable by group") << fakesane::ModulePath() << "0775" << QByteArray("dlopen err\n");
        QTest::newRow("writable by others") << fakesane::ModulePath() << "0757" << QByteArray("dlopen err\n");
        QTest::newRow("owned by another user") << fakesane::ModulePath() << "owner" << QByteArray("dlopen err\n");
        QTest::newRow("in a folder writable by group") << fakesane::ModulePath() << "folder 0775"
                                                       << QByteArray("dlopen err\n");
        QTest::newRow("in a folder writable by others") << fakesane::ModulePath() << "folder 0757"
                                                        << QByteArray("dlopen err\n");
        QTest::newRow("backend init fails") << fakesane::ModulePath() << "init" << QByteArray();
    }
    void unusableModuleLeavesTheEngineUnbound()
    {
        QFETCH(QString, module);
        QFETCH(QString, arrange);
        QFETCH(QByteArray, said);
        // Permissions are altered after this call, since installing needs a writable tree, and
        // before InitContext, which judges what it finds.
        makeTree(module, QString(devices()) + (arrange == "init" ? "fault init 9\n" : ""));
        const QString modulePath = scanDir() + "/sane-telmor-k382.so";
        // The bare word is tested before the longer form. That one is matched with its trailing
        // space, and mid(7) skips exactly "folder " to leave the octal digits.
        if (arrange == "folder")
            QVERIFY(QDir().mkpath(modulePath));
        else if (arrange.startsWith('0'))
            QVERIFY(::chmod(QFile::encodeName(modulePath).constData(), mode_t(arrange.toUInt(nullptr, 8))) == 0);
        else if (arrange.startsWith("folder "))
            QVERIFY(::chmod(QFile::encodeName(scanDir()).constData(), mode_t(arrange.mid(7).toUInt(nullptr, 8))) == 0);
        if (arrange == "owner") {
            // Only root can hand a file to another user; 65534 is nobody.
            if (::geteuid() != 0)
                QSKIP("needs root to give the module another owner");
            QVERIFY(::chown(QFile::encodeName(modulePath).constData(), 65534, 65534) == 0);
        }

        {
            // The inner block ends the object's life before the log is read, so a call made by its
            // destructor would be found there.
            VexaScanSDK sdk;
            SANE_Status status = SANE_STATUS_GOOD;
            const QByteArray err = testsupport::CapturedOutput(STDERR_FILENO, [&] { status = sdk.InitContext(); });
            QCOMPARE(status, SANE_STATUS_IO_ERROR);
            // With an expected message, standard error must contain it. The init row expects none
            // of the loader messages, since the module itself loads and just its init fails.
            QVERIFY2(said.isEmpty() ? !err.contains("dlopen err") && !err.contains("dlsym:") : err.contains(said),
                     err.constData());
            QVERIFY(!sdk.IsBound());
            std::vector<SANE_Device> list;
            QVERIFY(sdk.GetAllDevice(list) != SANE_STATUS_GOOD);
            QVERIFY(list.empty());
            // A record that looks valid but was not obtained from a listing, as the listing gives
            // nothing here.
            SANE_Device named{"fake:flatbed", "Telmor", "Telmor KR5500", "flatbed scanner"};
            QVERIFY(sdk.OpenDev(named) != SANE_STATUS_GOOD);
            QVERIFY(!sdk.IsDevHasADF());
            QCOMPARE(sdk.StartScan(job(2, 0), prefix()), SANE_STATUS_INVAL);
            // Cancelling and closing must be harmless without a backend; the log check below would
            // show a call that got through.
            sdk.CancelScan();
            sdk.CloseDev();
        }
        // Nothing but a failed init ever reached the backend.
        const QString calls = log();
        // A failed init leaves a single line and is not followed by an exit.
        QVERIFY2(arrange == "init" ? calls.trimmed() == "init = 9" : calls.isEmpty(), qPrintable(calls));
    }

    void deviceRecordsOutliveTheNextListing()
    {
        makeFakeTree(devices());
        VexaScanSDK sdk;
        QCOMPARE(sdk.InitContext(), SANE_STATUS_GOOD);
        std::vector<SANE_Device> first;
        QCOMPARE(sdk.GetAllDevice(first), SANE_STATUS_GOOD);
        QCOMPARE(first.size(), size_t(3));
        // The backend frees its previous records at this listing.
        std::vector<SANE_Device> second;
        QCOMPARE(sdk.GetAllDevice(second), SANE_STATUS_GOOD);
        // The third listing overall. The first list must still be readable after the records it
        // came from have been replaced twice.
        QCOMPARE(sdk.GetAllDevice(second), SANE_STATUS_GOOD);
        QCOMPARE(second.size(), size_t(6));  // appended, never cleared
        QCOMPARE(first[2].name, "fake:zq");
        QCOMPARE(first[2].vendor, "Telmor");
        QCOMPARE(first[2].model, "Telmor KR8850 Pro");
        QCOMPARE(first[1].type, "multi-function peripheral");
        // Index 4 is the second device of the repeated listing, since the entries 0 to 2 come from
        // the one before.
        QCOMPARE(second[4].model, first[1].model);

        QCOMPARE(sdk.OpenDev(first[1]), SANE_STATUS_GOOD);
        QVERIFY(sdk.IsDevHasADF());
        // Closing also forgets the feeder; a stale answer would describe a device that is no
        // longer open.
        sdk.CloseDev();
        QVERIFY(!sdk.IsDevHasADF());
        QCOMPARE(sdk.StartScan(job(2, 0), prefix()), SANE_STATUS_INVAL);  // no open device
        // A record without a name is refused with the same status as a name the backend does not
        // know.
        SANE_Device nameless{nullptr, "Telmor", "x", "y"};
        QCOMPARE(sdk.OpenDev(nameless), SANE_STATUS_INVAL);
        SANE_Device unknown{"fake:none", "Telmor", "x", "y"};
        QCOMPARE(sdk.OpenDev(unknown), SANE_STATUS_INVAL);
    }

    void listingFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::newRow("no devices") << "fault nodevices\n" << 0;
        QTest::newRow("listing fails") << "fault devices 9\n" << 9;
    }
    void listingFaults()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        makeFakeTree(QString(devices()) + fault);
        VexaScanSDK sdk;
        QCOMPARE(sdk.InitContext(), SANE_STATUS_GOOD);
        // The list starts with an entry of its own, so the test sees whether a listing without
        // devices or a failed one leaves the caller's records alone. Finding no device counts as
        // success.
        std::vector<SANE_Device> list(1, SANE_Device{"kept", "v", "m", "t"});
        QCOMPARE(int(sdk.GetAllDevice(list)), status);
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].name, "kept");
    }

    void openFailureLeavesNoDeviceOpen()
    {
        makeFakeTree(QString(devices()) + "fault open 11\n");
        VexaScanSDK sdk;
        QCOMPARE(sdk.InitContext(), SANE_STATUS_GOOD);
        std::vector<SANE_Device> list;
        QCOMPARE(sdk.GetAllDevice(list), SANE_STATUS_GOOD);
        // Status 11 is access denied and is passed on unchanged. The failed open leaves the engine
        // as if no device had been chosen, so a start is invalid.
        QCOMPARE(sdk.OpenDev(list[0]), SANE_STATUS_ACCESS_DENIED);
        QVERIFY(!sdk.IsDevHasADF());
        QCOMPARE(sdk.StartScan(job(2, 0), prefix()), SANE_STATUS_INVAL);
    }

    void pageFileFailuresReportAccessDenied_data()
    {
        // The rows end alike, with status 11 and no page signal, although the first four fail on
        // opening the page file and the last one on writing to it.
        QTest::addColumn<QString>("arrange");
        QTest::newRow("a link planted at the page name") << "link";
        QTest::newRow("folder missing") << "nofolder";
        QTest::newRow("a folder at the page name") << "folder";
        QTest::newRow("name longer than the name buffer") << "longprefix";
        QTest::newRow("the write fails") << "fsize";
    }
    void pageFileFailuresReportAccessDenied()
    {
        QFETCH(QString, arrange);
        makeFakeTree(QString(devices()) + "block 4000\nflatbed a.ppm\n");
        QVERIFY(!writeSolidSheet(scanDir() + "/a.ppm", Qt::red).isEmpty());
        // The file a planted link points to. It exists in every row, and its content is compared
        // at the end: following the link would overwrite "keep" with image data.
        const QString victim = m_root->filePath("victim");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep");
        v.close();
        std::string pagePrefix = prefix();
        if (arrange == "link")
            QVERIFY(QFile::link(victim, pageFile(0)));
        else if (arrange == "nofolder")
            QVERIFY(QDir(scanDir() + "/tmp").removeRecursively());
        else if (arrange == "folder")
            QVERIFY(QDir().mkpath(pageFile(0)));
        else if (arrange == "longprefix")
            pagePrefix += std::string(1100, 'x');

        auto sdk = openDevice("fake:flatbed");
        QVERIFY(sdk);
        Recorder rec(sdk.get());
        // Declared outside so that the result is checked after the size limit has gone out of
        // scope.
        bool ran;
        {
            // With "fsize" the page's second block cannot be written in full.
            testsupport::FileSizeLimit limit(arrange == "fsize" ? 6000 : RLIM_INFINITY);
            QVERIFY(limit.ok());
            ran = runJob(*sdk, rec, job(2, 0), pagePrefix);
        }
        QVERIFY(ran);

        // runJob returned true, so even a job whose page cannot be stored ends with the completion
        // signal instead of leaving the window waiting.
        QCOMPARE(rec.outline(), QStringLiteral("E11 D"));
        QCOMPARE(readAll(victim), QByteArray("keep"));
        // The first block of 4000 bytes fits and the second is cut at the limit, so 2000 bytes of
        // it remain in the file.
        if (arrange == "fsize")
            QCOMPARE(QFileInfo(pageFile(0)).size(), qint64(6000));
    }

    void listingWhileAJobRunsIsSerialisedWithTheReads()
    {
        // The backend checks that no two calls overlap (cleanup reads its log).
        makeFakeTree(QString(devices()) + "block 3000\ndelay 2\npage a.ppm\npage a.ppm\n");
        QVERIFY(!writeSolidSheet(scanDir() + "/a.ppm", Qt::red).isEmpty());
        auto sdk = openDevice("fake:adf");
        QVERIFY(sdk);
        Recorder rec(sdk.get());
        // Both are shared with the polling thread and therefore atomic.
        std::atomic<bool> stop{false};
        std::atomic<int> listings{0};
        std::unique_ptr<QThread> poll(QThread::create([&] {
            while (!stop) {
                // A fresh list per round, because GetAllDevice appends and a reused one would not
                // have size 3 again.
                std::vector<SANE_Device> list;
                if (sdk->GetAllDevice(list) == SANE_STATUS_GOOD && list.size() == 3)
                    ++listings;
            }
        }));
        poll->start();
        // 40 x 40 mm in colour are 200 x 200 x 3 = 120000 bytes, or 40 blocks of 3000 per page,
        // which gives the listings many reads to compete with.
        const bool ran = runJob(*sdk, rec, job(2, 1, 40, 40), prefix());
        // The polling thread refers to locals of this test, so it is stopped and joined before the
        // checks, which return from the function when they fail.
        stop = true;
        poll->wait();
        QVERIFY(ran);
        QCOMPARE(rec.outline(), QStringLiteral("P0 P1 D"));
        // Guards against a run in which no listing succeeded and the overlap was not tried at all.
        QVERIFY(listings > 0);
    }

    void demoTreeServesItsScanners_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("jpeg");
        QTest::newRow("feeder, raw pages") << "fake:kr6600" << false;
        QTest::newRow("ZQ family feeder, JPEG pages") << "fake:kr8850" << true;
    }
    void demoTreeServesItsScanners()
    {
        QFETCH(QString, device);
        QFETCH(bool, jpeg);
        // The demo tree comes with its own configuration and sheets, so makeTree is not used; the
        // root still has to be redirected before the device is opened.
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(fakesane::MakeDemoTree(m_root->path()));
        InstallRoot::SetRootForTests(m_root->path());
        auto sdk = openDevice(qPrintable(device));
        QVERIFY(sdk);
        QVERIFY(sdk->IsDevHasADF());
        Recorder rec(sdk.get());
        // A letter page at 75 dpi.
        QVERIFY(runJob(*sdk, rec, job(1, 1, 216, 279, 75), prefix()));
        QCOMPARE(rec.outline(), QStringLiteral("P0 P1 P2 P3 D"));
        // 216 mm at 75 dpi are 637.8 pixels and 279 mm are 823.8; both are cut down, not rounded.
        QCOMPARE(rec.width, 637);
        QCOMPARE(rec.height, 823);
        for (int n = 0; n < 4; ++n) {
            const QByteArray page = readAll(pageFile(n));
            if (jpeg) {
                QImage decoded;
                QVERIFY(decoded.loadFromData(page, "JPG"));
                QCOMPARE(decoded.size(), QSize(637, 823));
            } else {
                // Gray pages have one byte per pixel, so the raw size is the product of the sides.
                // JPEG sizes vary with the content, which is why those pages are decoded instead.
                QCOMPARE(page.size(), 637 * 823);
            }
        }
    }

    void sanesOwnTestBackendServesTheDataPath_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("bytesPerPixel");
        QTest::addColumn<int>("pages");
        QTest::newRow("gray flatbed") << 1 << 0 << 1 << 1;
        QTest::newRow("colour flatbed") << 2 << 0 << 3 << 1;
        QTest::newRow("gray feeder") << 1 << 1 << 1 << 10;  // its feeder holds 10 sheets
    }
    void sanesOwnTestBackendServesTheDataPath()
    {
        QFETCH(int, mode);
        QFETCH(int, source);
        QFETCH(int, bytesPerPixel);
        QFETCH(int, pages);
        // The shim needs no scanner configuration, as the devices come from the backend behind it.
        makeTree(fakesane::ShimModulePath(), QString());
        auto sdk = openDevice("0");  // the test backend names its devices "0" and "1"
        QVERIFY(sdk);
        QVERIFY(sdk->IsDevHasADF());
        Recorder rec(sdk.get());
        QVERIFY(runJob(*sdk, rec, job(uint8_t(mode), uint8_t(source), 20, 30, 50), prefix()));

        QStringList expected;
        for (int n = 0; n < pages; ++n)
            expected << QStringLiteral("P%1").arg(n);
        QCOMPARE(rec.outline(), (expected << "D").join(' '));
        QVERIFY(rec.width > 0 && rec.height > 0);
        // The exact dimensions are left to that backend, so the file size is compared with the
        // size it reported. The product is taken in 64 bits.
        for (int n = 0; n < pages; ++n)
            QCOMPARE(QFileInfo(pageFile(n)).size(), qint64(rec.width) * rec.height * bytesPerPixel);
        // Destroying the object first lets the closing calls reach the shim's log before it is
        // searched.
        sdk.reset();
        const QString shimLog = QString::fromUtf8(readAll(scanDir() + "/saneshim.log"));
        QVERIFY2(!shimLog.contains("VIOLATION"), qPrintable(shimLog));
    }
};

QTEST_GUILESS_MAIN(TestVexaScanSDK)
#include "TestVexaScanSDK.moc"
