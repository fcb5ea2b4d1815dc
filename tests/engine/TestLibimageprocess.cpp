/*
 * Drives a page store through its public calls and checks the pages it reports, the images it
 * hands out and the files it leaves on disk. The tests share one temporary install root, whose
 * scan/tmp folder is made before a test function and removed after it, so file counts start from
 * zero. Pages go in as images, raw pixel files or JPEG files. The checks then read sizes, settings
 * and saved images back by index. Images obtained from the store are given back to it through
 * endImage.
 */
#include "installroot.h"
#include "libimageprocess.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using vexa::Libimageprocess;

namespace {

// The whole picture is one colour, so a check may sample any pixel and expect little loss from a
// JPEG round trip.
QImage solidImage(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// A page whose colour tells it apart from the others.
QImage numberedPage(int n)
{
    // The width carries the number: page 3 is 43 wide, and pageNumber gets 3 back by subtracting
    // 40. The colour channels stay within 0 to 255 up to page 6, which gives 240 and 15.
    return solidImage(40 + n, 30, qRgb(40 * n, 255 - 40 * n, 100));
}

// True means that the file opened and took the full byte count. An existing file is truncated, and
// the local QFile closes on return, so the bytes are written out before the store opens the path.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestLibimageprocess : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and deletes its folder when destroyed, so files placed
    // beside the work folder last from one test to the next.
    QTemporaryDir m_root;

    // The folder below the install root where the store keeps its files. The tests build the path
    // themselves, so it has to match the one the store uses.
    QString workDir() const { return m_root.path() + "/scan/tmp"; }
    // Hidden adds dot files and System adds FIFOs and dangling links, so a leftover of those kinds
    // is counted too.
    QStringList workFiles() const { return QDir(workDir()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QString pageFile(int n) const { return workDir() + QStringLiteral("/telmorscane_%1.rgb").arg(n); }

    // A failed QVERIFY in here leaves this helper but not the calling test, which then goes on
    // with fewer pages. The image dies at the end of each round, so the store has to hold its own
    // copy of the pixels.
    void fill(Libimageprocess &store, int pages)
    {
        for (int n = 0; n < pages; ++n) {
            QImage img = numberedPage(n);
            QVERIFY(store.appendImage(&img));
        }
    }

    // The width of a page tells which numbered page it is.
    int pageNumber(Libimageprocess &store, int index) { return store.getImageSize(index).width() - 40; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Has to come before the first store is used, because the work folder is looked up below
        // this root.
        InstallRoot::SetRootForTests(m_root.path());
    }

    // Qt Test calls init before and cleanup after each test function, and for data-driven tests
    // around each row. Files of one row therefore can't disturb the counts of the next.
    void init() { QVERIFY(QDir().mkpath(workDir())); }
    void cleanup() { QDir(workDir()).removeRecursively(); }

    void settingsAreClamped()
    {
        Libimageprocess store;
        // Resolution is pulled to the nearest bound: 0 becomes 75 and 5000 becomes 1200, while 300
        // lies between and is kept.
        store.setDPI(0);
        QCOMPARE(store.getDPI(), 75u);
        store.setDPI(5000);
        QCOMPARE(store.getDPI(), 1200u);
        store.setDPI(300);
        QCOMPARE(store.getDPI(), 300u);
        store.setQuality(100);
        QCOMPARE(store.getQuality(), 100);
        // Quality isn't clamped like the resolution. Both ends of 0 to 100 are accepted, and a
        // value outside them becomes -1, which Qt's image writers take as their default quality.
        store.setQuality(101);
        QCOMPARE(store.getQuality(), -1);
        store.setQuality(-5);
        QCOMPARE(store.getQuality(), -1);
        store.setQuality(0);
        QCOMPARE(store.getQuality(), 0);
        // The two sides are limited independently: width to 1 to 216 and height to at most 356. So
        // 0 x 400 becomes 1 x 356, and 300 x 297 loses width but keeps its height.
        store.setPaperSize(0, 400);
        QCOMPARE(store.getPaperWidth(), 1u);
        QCOMPARE(store.getPaperHeight(), 356u);
        store.setPaperSize(300, 297);
        QCOMPARE(store.getPaperWidth(), 216u);
        QCOMPARE(store.getPaperHeight(), 297u);
        // By now the settings hold 300, 0 and 216 x 297, so these defaults can't be left over from
        // construction.
        store.initConfig();
        QCOMPARE(store.getDPI(), 200u);
        QCOMPARE(store.getQuality(), 70);
        QCOMPARE(store.getPaperWidth(), 210u);
        QCOMPARE(store.getOCRLang(), QStringLiteral("chi_sim"));
        // The call returns false on an empty list, yet the store-wide setting is changed all the
        // same, as the next line shows.
        QVERIFY(!store.setElimBorder(true));  // no pages to walk
        QVERIFY(store.getElimBorder());
    }

    void selectionIsClamped()
    {
        Libimageprocess store;
        // With no pages there is nothing to clamp to, so the selection stays at -1 whatever index
        // is asked for.
        QCOMPARE(store.setSelectedIndex(3), -1);
        QCOMPARE(store.getSelectedIndex(), -1);
        fill(store, 5);
        QCOMPARE(store.getSelectedIndex(), 4);  // the last appended page
        // With five pages the valid range is 0 to 4: -3 is raised to 0 and 9 is lowered to 4. The
        // call returns the index really selected.
        QCOMPARE(store.setSelectedIndex(-3), 0);
        QCOMPARE(store.setSelectedIndex(9), 4);
        QCOMPARE(store.selectPrevImage(), 3);
        QCOMPARE(store.selectNextImage(), 4);
        // The two checks are opposites: the first is true for an index in the list, the second for
        // one outside it.
        QVERIFY(store.checkIndexValidate(4));
        QVERIFY(store.checkIndexInValidate(5));
        QVERIFY(store.checkIndexInValidate(-1));
    }

    // The result column holds moveImage's codes: 0 for a move, 1 for a bad source and 2 for a bad
    // destination. In the failing rows the order must stay as it was.
    void movesKeepTheOrderOfTheOthers_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("last to first") << 4 << 0 << 0 << QList<int>{4, 0, 1, 2, 3};
        // The destination counts after the page has been taken out: without page 0 the rest is 1,
        // 2, 3, 4, and inserting at index 2 gives 1, 2, 0, 3, 4.
        QTest::newRow("first to third") << 0 << 2 << 0 << QList<int>{1, 2, 0, 3, 4};
        QTest::newRow("to past the end") << 0 << 5 << 2 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("from past the end") << 5 << 0 << 1 << QList<int>{0, 1, 2, 3, 4};
        // The source is checked first, so two bad indexes report 1 and not 2.
        QTest::newRow("both bad, from first") << -1 << 9 << 1 << QList<int>{0, 1, 2, 3, 4};
    }

    void movesKeepTheOrderOfTheOthers()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, result);
        QFETCH(QList<int>, order);
        Libimageprocess store;
        fill(store, 5);
        // Index 1 differs from the destinations of both successful rows, 0 and 2, so a selection
        // that follows the move can be told from one that stayed.
        store.setSelectedIndex(1);
        QCOMPARE(store.moveImage(from, to), result);
        QList<int> seen;
        for (int i = 0; i < store.getImageCount(); ++i)
            seen << pageNumber(store, i);
        QCOMPARE(seen, order);
        // After a successful move the selection is the destination index. After a refused one it
        // is still 1.
        QCOMPARE(store.getSelectedIndex(), result == 0 ? to : 1);
        // Moving the last page on would need index 5, and moving the first one back index -1. Both
        // come back as a bad destination, whatever order the row left.
        QCOMPARE(store.moveImageToNext(4), 2);
        QCOMPARE(store.moveImageToPrev(0), 2);
    }

    void removalDeletesThePageAndItsFiles()
    {
        Libimageprocess store;
        fill(store, 3);
        // A page owns three files in the work folder, so three pages give 9 and removing one
        // leaves 6.
        QCOMPARE(workFiles().size(), 9);
        QCOMPARE(store.getSelectedIndex(), 2);
        // The selected page itself goes. The selection then falls back to the new last index, 1,
        // and doesn't point past the end.
        store.removeImage(2);
        QCOMPARE(store.getImageCount(), 2);
        QCOMPARE(store.getSelectedIndex(), 1);
        QCOMPARE(workFiles().size(), 6);
        // An index outside the list is ignored: the count and the two remaining pages are
        // unchanged.
        store.removeImage(7);
        QCOMPARE(store.getImageCount(), 2);
        QCOMPARE(pageNumber(store, 0), 0);
        QCOMPARE(pageNumber(store, 1), 1);
        QCOMPARE(store.clearList(), 0);
        QCOMPARE(store.getImageCount(), 0);
        QCOMPARE(store.getSelectedIndex(), -1);
        QVERIFY(workFiles().isEmpty());
        // A cleared store must take pages again; fill records a failure if it doesn't.
        fill(store, 2);
    }

    // The inner block ends the store's life before the folder is checked. Without it, the store
    // would still own its files at that point, and cleanup would remove the folder whether or not
    // the store had tidied up.
    void theStoreDeletesItsPagesWhenItGoes()
    {
        {
            Libimageprocess store;
            fill(store, 2);
            QCOMPARE(workFiles().size(), 6);
        }
        QVERIFY(workFiles().isEmpty());
    }

    // Getters answer a bad index with a neutral value (0, false, an invalid size, an empty
    // rectangle or null), and setters with false. Index 3 is the first one past the end here, and
    // negative indexes are tried as well.
    void badIndexesGiveNeutralResults()
    {
        Libimageprocess store;
        fill(store, 3);
        QCOMPARE(store.getContract(7), 0);
        QCOMPARE(store.getGamma(-1), 0);
        QVERIFY(!store.getDeskew(3));
        QCOMPARE(store.getImageSize(3), QSize(-1, -1));
        QCOMPARE(store.getElimBorderRect(3), QRect());
        QVERIFY(!store.setContract(3, 10));
        QVERIFY(!store.rote90Left(3));
        QVERIFY(store.getShowImage(3, 158, 224, vexa::vexa_color_color) == nullptr);
        QVERIFY(store.getSaveImage(-2, vexa::vexa_color_color) == nullptr);
        // Null is accepted, so a caller may hand back the result of a failed get without testing
        // it first.
        store.endImage(nullptr);
    }

    void editsReachTheirPage()
    {
        Libimageprocess store;
        fill(store, 2);
        // Contrast-like values are limited at 100, so 150 is stored as 100, while the call still
        // reports success.
        QVERIFY(store.setContract(0, 150));
        QCOMPARE(store.getContract(0), 100);
        QVERIFY(store.setBrightness(1, -30));
        QCOMPARE(store.getBrightness(1), -30);
        QCOMPARE(store.getBrightness(0), 0);
        // Gamma has a lower bound of 1 when set, although a bad index reads as 0.
        QVERIFY(store.setGamma(1, 0));
        QCOMPARE(store.getGamma(1), 1);
        // A turn is kept as a setting of the page and applied when an image is produced. Page 1 is
        // 41 x 30, so its saved image is 30 x 41 while the stored source keeps its size.
        QVERIFY(store.rote90Right(1));
        QCOMPARE(store.getRightAngle(1), 90);
        QImage *saved = store.getSaveImage(1, vexa::vexa_color_color);
        QVERIFY(saved);
        QCOMPARE(saved->size(), QSize(30, 41));
        store.endImage(saved);
        QCOMPARE(store.getImageSize(1), QSize(41, 30));  // the source size
        QVERIFY(store.setFineAngle(0, 3));
        QCOMPARE(store.getFineAngle(0), 3);
        // Setting a rectangle also switches border removal on for that page. The saved image then
        // has exactly the size of the rectangle, 20 x 10, even though a fine angle of 3 is set as
        // well.
        QVERIFY(store.setElimBorderRect(0, QRect(2, 2, 20, 10)));
        QVERIFY(store.getElimBorder(0));
        saved = store.getSaveImage(0, vexa::vexa_color_color);
        QVERIFY(saved);
        QCOMPARE(saved->size(), QSize(20, 10));
        store.endImage(saved);
        // This call takes no index and reaches both pages, as does setGammaAll below, which
        // replaces the gamma of 0 seen by default.
        QVERIFY(store.setResetBGColor(true, 0xFFFFFFFF));
        QVERIFY(store.getResetBGColor(0));
        QVERIFY(store.getResetBGColor(1));
        QVERIFY(store.setMedianBlur(true, 3));
        QVERIFY(store.setGammaAll(20));
        QCOMPARE(store.getGamma(0), 20);
        QVERIFY(store.setDeskew(1, true));
        QVERIFY(store.getDeskew(1));
        QImage *shown = store.getShowImage(158, 224, vexa::vexa_color_mono);
        QVERIFY(shown);
        // The image is fitted into the box, so the two sides are checked as upper limits and not
        // for equality.
        QVERIFY(shown->width() <= 158 && shown->height() <= 224);
        QVERIFY(shown->allGray());
        store.endImage(shown);
    }

    void rawColourPageFileBecomesAPage()
    {
        Libimageprocess store;
        // Has to be set before the page is appended, since intake is where the pixels are encoded.
        // The tight colour limits below depend on it.
        store.setQuality(100);
        // 24 x 16: three 8-pixel columns, so the JPEG round trip keeps them exact.
        QByteArray bytes;
        const QRgb columns[3] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                const QRgb c = columns[x / 8];
                // Raw colour data is red, green, blue, one byte each, with no padding between
                // lines. A line is 24 * 3 = 72 bytes and the file 72 * 16 = 1152.
                bytes.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
            }
        QVERIFY(writeFile(pageFile(0), bytes));
        QVERIFY(store.appendRGBDataImage(pageFile(0).toStdString(), 24, 16));
        // Intake takes the page file over: once the page is in the list, the raw file is gone.
        QVERIFY(!QFile::exists(pageFile(0)));
        QCOMPARE(store.getImageCount(), 1);
        QCOMPARE(store.getImageSize(0), QSize(24, 16));
        QImage *saved = store.getSaveImage(0, vexa::vexa_color_color);
        QVERIFY(saved);
        QCOMPARE(saved->format(), QImage::Format_RGB32);
        // The samples lie inside the columns, away from the edges: x = 3 is red, 12 / 8 = 1 is
        // blue and 20 / 8 = 2 is white. A swapped red and blue channel would fail here.
        const QRgb red = saved->pixel(3, 8);
        QVERIFY(qRed(red) > 240 && qGreen(red) < 20 && qBlue(red) < 30);
        const QRgb blue = saved->pixel(12, 8);
        QVERIFY(qBlue(blue) > 240 && qRed(blue) < 20);
        QCOMPARE(saved->pixel(20, 8), qRgb(255, 255, 255));
        store.endImage(saved);
        QCOMPARE(workFiles().size(), 3);
    }

    void rawGrayPageFileBecomesGrayPixels()
    {
        Libimageprocess store;
        // The format decides how the raw file is read, so it is set before the append: one byte
        // per pixel, 24 * 16 = 384 bytes, where colour would need 1152.
        store.setColorFormat(vexa::vexa_color_gray);
        store.setQuality(100);
        QByteArray bytes;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                bytes.append(char(x < 8 ? 0 : (x < 16 ? 128 : 255)));
        QVERIFY(writeFile(pageFile(1), bytes));
        QVERIFY(store.appendRGBDataImage(pageFile(1).toStdString(), 24, 16));
        QImage *saved = store.getSaveImage(0, vexa::vexa_color_color);
        QVERIFY(saved);
        QCOMPARE(saved->format(), QImage::Format_Indexed8);  // a gray store saves 8-bit
        // pixel() looks the index up in the colour table, so these compare real gray levels and
        // not palette positions.
        QCOMPARE(saved->pixel(4, 4), qRgb(0, 0, 0));
        QCOMPARE(saved->pixel(12, 4), qRgb(128, 128, 128));
        QCOMPARE(saved->pixel(20, 4), qRgb(255, 255, 255));
        store.endImage(saved);
    }

    void aShortPageFileGivesTheAnnouncedPageWithPaperBelow_data()
    {
        QTest::addColumn<int>("colorFormat");
        QTest::newRow("colour") << int(vexa::vexa_color_color);
        QTest::newRow("gray") << int(vexa::vexa_color_gray);
    }

    void aShortPageFileGivesTheAnnouncedPageWithPaperBelow()
    {
        // The scanner announced 24 x 16 but delivered 8 black lines and half a line more.
        QFETCH(int, colorFormat);
        Libimageprocess store;
        store.setColorFormat(vexa::vexa_color_format(colorFormat));
        store.setQuality(100);
        const int bytesPerPixel = colorFormat == vexa::vexa_color_color ? 3 : 1;
        QVERIFY(writeFile(pageFile(3), QByteArray(24 * bytesPerPixel * 8 + 12 * bytesPerPixel, char(0))));
        QVERIFY(store.appendRGBDataImage(pageFile(3).toStdString(), 24, 16));
        QVERIFY(!QFile::exists(pageFile(3)));
        QCOMPARE(store.getImageSize(0), QSize(24, 16));
        QImage *saved = store.getSaveImage(0, vexa::vexa_color_color);
        QVERIFY(saved);
        QVERIFY(qGray(saved->pixel(4, 3)) < 20);
        QVERIFY(qGray(saved->pixel(20, 13)) > 235);
        store.endImage(saved);
    }

    // A line is 20 * 3 = 60 bytes. A positive height is kept whatever the file holds, while a
    // height of 0 or -1 is worked out from the number of whole lines in the file.
    void rawPageFileFaults_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QSize>("size");
        QTest::newRow("short file") << 20 * 10 * 3 - 1 << 20 << 10 << true << QSize(20, 10);
        QTest::newRow("empty file") << 0 << 20 << 10 << true << QSize(20, 10);
        // 425 bytes hold 7 whole lines, and the 5 bytes left over are dropped.
        QTest::newRow("unknown line count") << 20 * 7 * 3 + 5 << 20 << -1 << true << QSize(20, 7);
        QTest::newRow("zero line count") << 20 * 4 * 3 << 20 << 0 << true << QSize(20, 4);
        // 59 bytes are less than one line, so no height can be worked out and no page is made.
        // With a known height, even an empty file gives one.
        QTest::newRow("no whole line") << 20 * 3 - 1 << 20 << -1 << false << QSize();
        QTest::newRow("unknown width") << 600 << 0 << 10 << false << QSize();
        QTest::newRow("longer file") << 20 * 10 * 3 + 99 << 20 << 10 << true << QSize(20, 10);
        // The product of these sides is far beyond 32 bits, so the size has to be refused before
        // memory is sized from it.
        QTest::newRow("absurd size") << 100 << 2000000 << 2000000 << false << QSize();
    }

    void rawPageFileFaults()
    {
        QFETCH(int, bytes);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, added);
        QFETCH(QSize, size);
        Libimageprocess store;
        QVERIFY(writeFile(pageFile(2), QByteArray(bytes, char(90))));
        QCOMPARE(store.appendRGBDataImage(pageFile(2).toStdString(), width, height), added);
        // The page file is removed in the refused rows as well, so a bad delivery leaves nothing
        // behind.
        QVERIFY(!QFile::exists(pageFile(2)));
        QCOMPARE(store.getImageCount(), added ? 1 : 0);
        if (added)
            QCOMPARE(store.getImageSize(0), size);
    }

    void missingPageFileAddsNothing()
    {
        Libimageprocess store;
        QVERIFY(!store.appendRGBDataImage(pageFile(3).toStdString(), 10, 10));
        // The cast picks the overload that takes pixels from memory, not the one that takes a
        // path.
        QVERIFY(!store.appendRGBDataImage(static_cast<unsigned char *>(nullptr), 10, 10));
        QVERIFY(!store.appendImage(static_cast<QImage *>(nullptr)));
        QImage empty;
        QVERIFY(!store.appendImage(&empty));
        QCOMPARE(store.getImageCount(), 0);
    }

    void aPageFileThatIsALinkIsNotFollowed()
    {
        Libimageprocess store;
        const QString target = m_root.path() + "/secret";
        // 90 bytes are exactly a 10 x 3 colour page, so the size gives no reason to refuse it. The
        // link is the one thing left.
        QVERIFY(writeFile(target, QByteArray(30 * 3, char(1))));
        QVERIFY(QFile::link(target, pageFile(4)));
        QVERIFY(!store.appendRGBDataImage(pageFile(4).toStdString(), 10, 3));
        // isSymLink looks at the link itself. The link is removed, while the file it pointed to
        // stays.
        QVERIFY(!QFileInfo(pageFile(4)).isSymLink());
        QVERIFY(QFile::exists(target));
    }

    void pageFilesThatAreNotPlainFilesAreRefused_data()
    {
        // The fourth combination, a raw page behind a link, has its own test above.
        QTest::addColumn<bool>("jpeg");
        QTest::addColumn<bool>("fifo");
        QTest::newRow("raw, fifo") << false << true;
        QTest::newRow("jpeg, fifo") << true << true;
        QTest::newRow("jpeg, link") << true << false;
    }

    void pageFilesThatAreNotPlainFilesAreRefused()
    {
        // Planted in the shared work folder under a page file's name: a FIFO
        // must not hang intake, a link must not be read through.
        QFETCH(bool, jpeg);
        QFETCH(bool, fifo);
        Libimageprocess store;
        const QString target = m_root.path() + "/picture.jpg";
        // The target is a valid 16 x 16 JPEG of the announced size, so following the link would
        // have given a page.
        QVERIFY(solidImage(16, 16, qRgb(1, 2, 3)).save(target, "jpg"));
        if (fifo)
            QCOMPARE(::mkfifo(pageFile(8).toLocal8Bit().constData(), 0600), 0);
        else
            QVERIFY(QFile::link(target, pageFile(8)));
        const std::string path = pageFile(8).toStdString();
        QVERIFY(!(jpeg ? store.appendRGBDataImageFromJpg(path, 16, 16) : store.appendRGBDataImage(path, 16, 16)));
        QCOMPARE(store.getImageCount(), 0);
        // exists() follows links and isSymLink does not, so both are needed to show that nothing
        // is left under the name.
        QVERIFY(!QFileInfo::exists(pageFile(8)) && !QFileInfo(pageFile(8)).isSymLink());
        QVERIFY(QFile::exists(target));
    }

    void jpegPageFileIsStretchedToTheReportedSize()
    {
        Libimageprocess store;
        QImage img = solidImage(100, 80, qRgb(10, 200, 10));
        QVERIFY(img.save(pageFile(5), "jpg"));
        // The reported size wins over the picture's own: 100 x 80 pixels become a page of 120 x
        // 80.
        QVERIFY(store.appendRGBDataImageFromJpg(pageFile(5).toStdString(), 120, 80));
        QVERIFY(!QFile::exists(pageFile(5)));
        QCOMPARE(store.getImageSize(0), QSize(120, 80));
        // An unknown size takes the picture's own.
        QVERIFY(img.save(pageFile(6), "jpg"));
        QVERIFY(store.appendRGBDataImageFromJpg(pageFile(6).toStdString(), 0, -1));
        QCOMPARE(store.getImageSize(1), QSize(100, 80));
        // The data opens with the JPEG start marker but can't be decoded. The space also ends the
        // hex escape, which would otherwise swallow the b. The file is still deleted and the count
        // stays at 2.
        QVERIFY(writeFile(pageFile(7), "\xff\xd8 broken"));
        QVERIFY(!store.appendRGBDataImageFromJpg(pageFile(7).toStdString(), 100, 80));
        QVERIFY(!QFile::exists(pageFile(7)));
        QCOMPARE(store.getImageCount(), 2);
    }

    void intakeFollowsTheColourFormat()
    {
        Libimageprocess store;
        store.setColorFormat(vexa::vexa_color_mono);
        QImage colour = solidImage(32, 32, qRgb(200, 150, 100));  // weighted level 159
        // appendImage converts the caller's image in place, which is why the checks read the image
        // passed in and not a copy from the store.
        QVERIFY(store.appendImage(&colour));
        QCOMPARE(colour.pixel(0, 0), qRgb(255, 255, 255));  // thresholded at intake
        QImage gray = solidImage(32, 32, qRgb(90, 90, 90));
        QVERIFY(store.appendImage(&gray));
        QCOMPARE(gray.pixel(0, 0), qRgb(90, 90, 90));  // gray stays gray
        // A colour image is asked for, but the store's own format limits the result: the gray page
        // comes out with one bit per pixel.
        QImage *saved = store.getSaveImage(1, vexa::vexa_color_color);
        QVERIFY(saved);
        QCOMPARE(saved->format(), QImage::Format_Mono);
        store.endImage(saved);

        store.setColorFormat(vexa::vexa_color_gray);
        QImage toGray = solidImage(16, 16, qRgb(10, 200, 30));
        QVERIFY(store.appendImage(&toGray));
        // 0.3 * 10 + 0.59 * 200 + 0.11 * 30 = 124.3, cut to 124 in all three channels.
        QCOMPARE(toGray.pixel(0, 0), qRgb(124, 124, 124));
        saved = store.getSaveImage(2, vexa::vexa_color_mono);
        QVERIFY(saved);
        QCOMPARE(saved->format(), QImage::Format_Indexed8);  // gray wins over mono
        store.endImage(saved);
    }

    void graySaveImagesHoldTheToolkitConversionsPixels()
    {
        Libimageprocess store;
        QImage page(700, 500, QImage::Format_RGB32);
        // The channels run at different speeds, so the page holds many different colours and a
        // wrong weight or rounding shows up somewhere.
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                page.setPixel(x, y, qRgb((x * 7) % 256, (y * 3) % 256, (x + y) % 256));
        QVERIFY(store.appendImage(&page));
        QImage *gray = store.getSaveImage(0, vexa::vexa_color_gray);
        QImage *colour = store.getSaveImage(0, vexa::vexa_color_color);
        QVERIFY(gray && colour);
        // Works in place, turning the colour image into the reference. It gives the three weights
        // explicitly, and the store's own gray image must match them.
        vexa::ScanImage::handleGray(colour, vexa::gray_weighted, 0.3, 0.59, 0.11);
        const QImage byToolkit = colour->convertToFormat(QImage::Format_Indexed8);
        QCOMPARE(gray->format(), QImage::Format_Indexed8);
        QCOMPARE(gray->colorCount(), 256);
        QVERIFY(gray->isGrayscale());
        // Expanding both to RGB32 compares the colours themselves, so the two palettes may be
        // ordered differently.
        QVERIFY(gray->convertToFormat(QImage::Format_RGB32) == byToolkit.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(gray->dotsPerMeterX(), colour->dotsPerMeterX());
        store.endImage(gray);
        store.endImage(colour);
    }

    void orientationDetectionWithoutAnEngineKeepsThePage()
    {
        Libimageprocess store;
        // No engine is installed below this root. Detection can't succeed, but that must not cost
        // the page: it is added unturned at 60 x 90.
        store.setDetectOrientation(true);
        QImage img = solidImage(60, 90, qRgb(30, 60, 90));
        QVERIFY(store.appendImage(&img));
        QCOMPARE(store.getImageSize(0), QSize(60, 90));
    }

    void pagesCarryTheStoreResolution()
    {
        Libimageprocess store;
        store.setDPI(300);
        QImage img = solidImage(64, 64, qRgb(1, 2, 3));
        QVERIFY(store.appendImage(&img));
        QImage *saved = store.getSaveImage(0, vexa::vexa_color_color);
        QVERIFY(saved);
        // Qt stores dots per metre as a whole number: 300 / 0.0254 is about 11811, which turns
        // back into 299.9994, hence the rounding.
        QCOMPARE(qRound(saved->dotsPerMeterX() * 0.0254), 300);
        store.endImage(saved);
    }

    void aMissingWorkFolderIsCreated()
    {
        // Undoes what init has just made, so the append has to create the folder before it can
        // write its three files.
        QDir(workDir()).removeRecursively();
        Libimageprocess store;
        QImage img = solidImage(8, 8, qRgb(1, 2, 3));
        QVERIFY(store.appendImage(&img));
        QCOMPARE(workFiles().size(), 3);
    }

    void aWorkFolderThatCannotBeMadeAddsNoPage()
    {
        QDir(workDir()).removeRecursively();
        QVERIFY(writeFile(workDir(), "a file where the folder should be"));
        Libimageprocess store;
        QImage img = solidImage(8, 8, qRgb(1, 2, 3));
        QVERIFY(!store.appendImage(&img));
        QCOMPARE(store.getImageCount(), 0);
        // cleanup removes a folder but not a plain file of that name, which would then keep a
        // later init from making the folder.
        QFile::remove(workDir());
    }
};

// Runs without a GUI application: these tests fill and compare pixels but draw no text.
QTEST_GUILESS_MAIN(TestLibimageprocess)
#include "TestLibimageprocess.moc"
