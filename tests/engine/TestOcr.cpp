// The OCR runner against the real engine (tesseract installed as the
// engine of a temporary install root) and against a recording stand-in
// script for the exact command lines and the failure cases.

#include "installroot.h"
#include "libimageprocess.h"
#include "ocrengine.h"

#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace vexa;

namespace {

using testsupport::readAll;
using testsupport::writeAll;

// Language data of the installed tesseract. The tests with the real engine link to it and need the
// eng and osd data in it.
const char *const kTessdata = "/usr/share/tesseract-ocr/5/tessdata";

// The first baseline is at 120 and the next ones 110 apart, so the seven lines of prose end at
// 780, well inside the default height of 1100. Lines that don't fit are cut off, not wrapped.
QImage textPage(const QStringList &lines, int width = 1700, int height = 1100)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = 120;
    for (const QString &line : lines) {
        painter.drawText(60, y, line);
        y += 110;
    }
    return image;
}

// Orientation detection needs a fair number of characters to decide, so this is a page of seven
// full lines and not a single word.
QStringList prose()
{
    return {QStringLiteral("The quick brown fox jumps over the lazy dog."),
            QStringLiteral("Scanned pages are turned upright by the"),
            QStringLiteral("orientation detection of the OCR engine."),
            QStringLiteral("Every line of this page is plain English text"),
            QStringLiteral("set in a large and clear sans serif font."),
            QStringLiteral("Pack my box with five dozen liquor jugs."),
            QStringLiteral("How vexingly quick daft zebras jump today.")};
}

}  // namespace

class TestOcr : public QObject
{
    Q_OBJECT

private:
    // Holds the engine link, its data, the work area and the output files. Output stays until the
    // whole run ends, so tests that check for an absent file use names of their own.
    QTemporaryDir m_root;

    QString root(const QString &relative) const { return m_root.filePath(relative); }
    QString workArea() const { return root(QStringLiteral("scan/tmp")); }

    // Puts either the real engine or the recording script in place under the names the runner
    // looks for. A failed QVERIFY leaves this helper but not the calling test.
    void installEngine(bool real)
    {
        QFile::remove(root("bin/telmorocr"));
        // The data entry may be a link or a real folder. The link has to go first: removing
        // recursively through it would delete the system's language data. On a real folder this
        // call fails, and the next line does the work.
        QFile::remove(root("data/telmortessdata"));
        QDir(root("data/telmortessdata")).removeRecursively();
        // With log, mode and report gone, the script starts with its default behaviour and the
        // call count at zero.
        QFile::remove(root("ocr_calls.log"));
        QFile::remove(root("ocr_mode"));
        QFile::remove(root("osd_report"));
        if (real) {
            QVERIFY(QFile::link(QStringLiteral("/usr/bin/tesseract"), root("bin/telmorocr")));
            QVERIFY(QFile::link(QString::fromLatin1(kTessdata), root("data/telmortessdata")));
        } else {
            // OCR_FIXTURES is a string literal from the build, joined to the file name at compile
            // time.
            QVERIFY(QFile::link(QStringLiteral(OCR_FIXTURES "/recording_ocr.sh"), root("bin/telmorocr")));
            QVERIFY(QDir().mkpath(root("data/telmortessdata")));
        }
    }

    // Has to follow installEngine, which deletes the mode file. It may be called again within a
    // test to change the script's behaviour for later runs.
    void setMode(const QByteArray &mode) { writeAll(root("ocr_mode"), mode); }

    // Turns the script's log into one argument list per run, in the order of the runs. Lines
    // without the call mark, such as the recorded file modes, are passed over.
    QList<QStringList> calls() const
    {
        QList<QStringList> result;
        for (const QByteArray &line : readAll(root("ocr_calls.log")).split('\n')) {
            // The mark and its tab are 5 characters. Splitting the rest at tabs keeps arguments
            // with spaces whole.
            if (line.startsWith("call\t"))
                result.append(QString::fromUtf8(line.mid(5)).split(QLatin1Char('\t')));
        }
        return result;
    }

    // No run leaves a work folder behind (pages keep their own files there).
    void verifyWorkAreaEmpty() const
    {
        // The names start with a dot, so without Hidden the listing would be empty even if a
        // folder had been left.
        QCOMPARE(QDir(workArea()).entryList({".ocr-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // Counts text recognition apart from the other runs. Its arguments are the data option and
    // folder, the image, the output name and then -l at index 4. Orientation runs have --psm
    // there, and for the three-argument queries value(4) is an empty string.
    int recognitionRuns() const
    {
        int runs = 0;
        for (const QStringList &args : calls())
            runs += args.value(4) == QLatin1String("-l") ? 1 : 0;
        return runs;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The links made by installEngine need their parent folders, and creating a link doesn't
        // make them.
        QVERIFY(QDir().mkpath(root("bin")));
        QVERIFY(QDir().mkpath(root("data")));
        QVERIFY(QDir().mkpath(workArea()));
        InstallRoot::SetRootForTests(m_root.path());
    }

    void realEngineIsUsableAndListsItsLanguages()
    {
        installEngine(true);
        QString version;
        QStringList languages;
        QVERIFY(ocrengine::probe(version, languages));
        QVERIFY2(version.startsWith(QStringLiteral("tesseract 5")), qPrintable(version));
        // The version text is passed on as the engine printed it, with its line end, so callers
        // mustn't compare it with a bare version string.
        QVERIFY(version.endsWith(QLatin1Char('\n')));
        QVERIFY(languages.contains(QStringLiteral("eng")));
        QVERIFY(languages.contains(QStringLiteral("osd")));
        verifyWorkAreaEmpty();
    }

    void realEngineRecognisesEnglishText()
    {
        installEngine(true);
        QByteArray text;
        QVERIFY(ocrengine::recognise(textPage({QStringLiteral("INVOICE NUMBER 4711"), QStringLiteral("Quarterly report")},
                                              1400, 400),
                                     100, QStringLiteral("eng"), text));
        // Looks for the phrases and not for the whole text, since the line breaks around them are
        // the engine's choice.
        QVERIFY2(text.contains("INVOICE NUMBER 4711"), text.constData());
        QVERIFY2(text.contains("Quarterly report"), text.constData());
        verifyWorkAreaEmpty();
    }

    void realEngineReportsTheTurnThatSetsAPageUpright_data()
    {
        QTest::addColumn<int>("turnedBy");
        QTest::addColumn<int>("expected");
        // QTransform turns clockwise, so 270 leaves the page a quarter turn counter-clockwise and
        // 90 more sets it upright: 270 + 90 = 360. The expected value is the correction, not the
        // turn that was made.
        QTest::newRow("turned counter-clockwise") << 270 << 90;
        QTest::newRow("upside down") << 180 << 180;
        QTest::newRow("upright") << 0 << 0;
    }

    void realEngineReportsTheTurnThatSetsAPageUpright()
    {
        QFETCH(int, turnedBy);
        QFETCH(int, expected);
        installEngine(true);
        const QImage page = textPage(prose()).transformed(QTransform().rotate(turnedBy));
        // Starts at a value that is no valid turn, so the 0 of the upright row must have been
        // written by the call.
        int degrees = -1;
        QVERIFY(ocrengine::detectRotation(page, degrees));
        QCOMPARE(degrees, expected);
        verifyWorkAreaEmpty();
    }

    void runsTheEngineWithExactArgumentsInAPrivateFolder()
    {
        installEngine(false);
        const QString data = root("data/telmortessdata");
        QString version;
        QStringList languages;
        // One probe makes two runs, first for the version and then for the languages. With one
        // recognition and one orientation run this gives the four logged calls below.
        QVERIFY(ocrengine::probe(version, languages));
        QCOMPARE(version, QStringLiteral("recording-ocr 5.0\n"));
        QCOMPARE(languages, (QStringList{"eng", "osd"}));

        QByteArray text;
        QVERIFY(ocrengine::recognise(textPage({"x"}, 200, 100), 100, QStringLiteral("chi_sim"), text));
        // The script puts the language it was given into its text, so this shows the argument
        // reaching the engine and its output file coming back.
        QVERIFY2(text.startsWith("recognised chi_sim page of "), text.constData());
        int degrees = -1;
        QVERIFY(ocrengine::detectRotation(textPage({"x"}, 200, 100), degrees));
        QCOMPARE(degrees, 0);

        const QList<QStringList> seen = calls();
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0], (QStringList{"--tessdata-dir", data, "-v"}));
        QCOMPARE(seen[1], (QStringList{"--tessdata-dir", data, "--list-langs"}));
        // Runs 2 and 3 work on an image. Image and output name must share one folder, and that
        // folder must lie directly in the work area. Its own name changes from run to run, so the
        // parents are compared.
        for (int run : {2, 3}) {
            const QStringList &args = seen[run];
            QCOMPARE(args.value(0), QStringLiteral("--tessdata-dir"));
            QCOMPARE(args.value(1), data);
            const QFileInfo image(args.value(2));
            QCOMPARE(image.absolutePath(), QFileInfo(args.value(3)).absolutePath());
            QCOMPARE(QFileInfo(image.absolutePath()).absolutePath(), workArea());
        }
        // The first four arguments were checked in the loop. What follows them tells recognition
        // from orientation, which asks for page mode 0 and the osd data.
        QCOMPARE(seen[2].mid(4), (QStringList{"-l", "chi_sim"}));
        QCOMPARE(seen[3].mid(4), (QStringList{"--psm", "0", "-l", "osd"}));
        // Folder and page image are the owner's alone while the engine runs.
        QCOMPARE(readAll(root("ocr_calls.log")).count("modes 700 600\n"), 2);
        verifyWorkAreaEmpty();
    }

    void failingEngineRunsReportFailure_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("exit status") << QByteArray("recognise-fails");
        // An exit status of success isn't enough here: a run that leaves no text file counts as
        // failed too.
        QTest::newRow("no text file") << QByteArray("no-output");
    }

    void failingEngineRunsReportFailure()
    {
        QFETCH(QByteArray, mode);
        installEngine(false);
        setMode(mode);
        // Text already in the caller's variable must survive a failed run, so it is filled only on
        // success.
        QByteArray text("untouched");
        QVERIFY(!ocrengine::recognise(textPage({"x"}, 200, 100), 100, QStringLiteral("eng"), text));
        QCOMPARE(text, QByteArray("untouched"));
        verifyWorkAreaEmpty();
    }

    void unusableEnginesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("installed");
        QTest::newRow("no engine") << QByteArray() << false;
        QTest::newRow("version query fails") << QByteArray("version-fails") << true;
        // Here the version query succeeds and the run fails later, so the checks below also show
        // that the version isn't handed out before the languages are known.
        QTest::newRow("no language listed") << QByteArray("no-langs") << true;
    }

    void unusableEnginesAreRefused()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, installed);
        installEngine(false);
        setMode(mode);
        // Taking the link away after the install leaves the data folder in place, so the missing
        // program is the sole reason to fail.
        if (!installed)
            QVERIFY(QFile::remove(root("bin/telmorocr")));
        QString version("kept");
        QStringList languages{"kept"};
        QVERIFY(!ocrengine::probe(version, languages));
        QCOMPARE(version, QStringLiteral("kept"));
        QCOMPARE(languages, QStringList{"kept"});
        verifyWorkAreaEmpty();
    }

    // The status is the program's own exit code if it ended by itself, -1 if it couldn't be
    // started and -2 if it was stopped after the time limit. A timeout of -1 sets no limit.
    void systemshReportsHowTheProgramEnded_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("status");
        QTest::newRow("success") << "/bin/sh" << QStringList{"-c", "echo out; echo err >&2"} << -1 << 0;
        QTest::newRow("exit status") << "/bin/sh" << QStringList{"-c", "exit 7"} << -1 << 7;
        QTest::newRow("missing program") << "/nonexistent/engine" << QStringList{} << -1 << -1;
        // The program would sleep for 20 seconds but gets 200 milliseconds. The check for under 10
        // seconds shows that it was really stopped and not waited for.
        QTest::newRow("stopped after the time limit") << "/bin/sleep" << QStringList{"20"} << 200 << -2;
    }

    void systemshReportsHowTheProgramEnded()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, timeout);
        QFETCH(int, status);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ocrengine::systemsh(program, arguments, root("sh.out"), root("sh.err"), timeout), status);
        QVERIFY(timer.elapsed() < 10000);
        // Output and error text go to separate files. They are read in the success row, the one
        // whose program writes to both.
        if (status == 0) {
            QCOMPARE(readAll(root("sh.out")), QByteArray("out\n"));
            QCOMPARE(readAll(root("sh.err")), QByteArray("err\n"));
        }
    }

    void readsTheFirstRotateLineOfTheReport_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<int>("expected");
        // The report also names an orientation of 270. That line must not be mistaken for the turn
        // to make, which is 90.
        QTest::newRow("quarter") << QByteArray("Page number: 0\nOrientation in degrees: 270\nRotate: 90\n") << 90;
        QTest::newRow("first line wins") << QByteArray("Rotate: 270\nRotate: 90\n") << 270;
        QTest::newRow("blanks around") << QByteArray("Rotate:   180  \r\n") << 180;
        QTest::newRow("no rotate line") << QByteArray("Page number: 0\nScript: Latin\n") << 0;
        // A number that can't be read counts as no turn. Detection still reports success with 0,
        // as it does when the line is absent.
        QTest::newRow("not a number") << QByteArray("Rotate: ninety\n") << 0;
        QTest::newRow("case matters") << QByteArray("rotate: 90\n") << 0;
    }

    void readsTheFirstRotateLineOfTheReport()
    {
        QFETCH(QByteArray, report);
        QFETCH(int, expected);
        installEngine(false);
        // Written after installEngine, which deletes an earlier report. The script hands it out as
        // the result of the orientation run.
        writeAll(root("osd_report"), report);
        int degrees = -1;
        QVERIFY(ocrengine::detectRotation(textPage({"x"}, 200, 100), degrees));
        QCOMPARE(degrees, expected);
    }

    void writesTextReplacingOrAppending()
    {
        const QString out = root("text.txt");
        QString reason;
        // With false the file is replaced and with true the text goes to its end, so the sequence
        // leaves two lines and then one.
        QVERIFY(ocrengine::writeText(out, "first\n", false, reason));
        QVERIFY(ocrengine::writeText(out, "second\n", true, reason));
        QCOMPARE(readAll(out), QByteArray("first\nsecond\n"));
        QVERIFY(ocrengine::writeText(out, "third\n", false, reason));
        QCOMPARE(readAll(out), QByteArray("third\n"));

        QVERIFY(QDir().mkpath(root("a-folder")));
        // A folder can't be opened as a file, and the failure must come with a reason for the
        // caller to show.
        QVERIFY(!ocrengine::writeText(root("a-folder"), "x", false, reason));
        QVERIFY(!reason.isEmpty());
        // A missing parent folder is an error and isn't created on the way.
        QVERIFY(!ocrengine::writeText(root("missing/out.txt"), "x", true, reason));
        QVERIFY(!QFileInfo::exists(root("missing")));
    }

    // The page list's OCR members.

    void pageListReportsTheEngine()
    {
        installEngine(false);
        Libimageprocess list;
        QString version;
        QVERIFY(list.getOCREnable(version));
        QCOMPARE(version, QStringLiteral("recording-ocr 5.0\n"));
        QCOMPARE(list.getOCRSupportLang(), (QStringList{"eng", "osd"}));
        // The same list object is asked again after the engine changed, so its answers have to
        // come from a fresh query and not from the first result.
        setMode("no-langs");
        version = "kept";
        QVERIFY(!list.getOCREnable(version));
        QCOMPARE(version, QStringLiteral("kept"));
        QCOMPARE(list.getOCRSupportLang(), QStringList());
    }

    void ocrWritesThePageTextReplacingOrAppending()
    {
        installEngine(true);
        Libimageprocess list;
        list.setColorFormat(vexa_color_gray);
        QImage image = textPage({QStringLiteral("MORNING DELIVERY")}, 1000, 300);
        QVERIFY(list.appendImage(&image));
        const QString out = root("ocr.txt");
        // The first run replaces this text, which is why the result must start with the page's
        // words. The second appends, giving them twice.
        writeAll(out, "text of an earlier page\n");
        QVERIFY(list.ocr(0, out, QStringLiteral("eng"), false));
        QByteArray text = readAll(out);
        QVERIFY2(text.startsWith("MORNING DELIVERY"), text.constData());
        QVERIFY(list.ocr(0, out, QStringLiteral("eng"), true));
        QCOMPARE(readAll(out).count("MORNING DELIVERY"), 2);
        // The list has one page, so 1 is the first index past the end.
        QVERIFY(!list.ocr(1, out, QStringLiteral("eng"), false));
        QVERIFY(!list.ocr(-1, out, QStringLiteral("eng"), false));
        verifyWorkAreaEmpty();
    }

    void aFailedOcrRunNeverYieldsAnEarlierText_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("exit status") << QByteArray("recognise-fails");
        QTest::newRow("no text file") << QByteArray("no-output");
    }

    void aFailedOcrRunNeverYieldsAnEarlierText()
    {
        QFETCH(QByteArray, mode);
        installEngine(false);
        Libimageprocess list;
        QImage image = textPage({"x"}, 200, 100);
        QVERIFY(list.appendImage(&image));
        const QString out = root("ocr.txt");
        // A successful run first leaves real text in the file. Otherwise the empty result after
        // the failed run would prove nothing.
        QVERIFY(list.ocr(0, out, QStringLiteral("chi_sim"), false));
        QVERIFY(readAll(out).startsWith("recognised chi_sim"));
        setMode(mode);
        QVERIFY(!list.ocr(0, out, QStringLiteral("chi_sim"), false));
        // A caller that ignores the return value still can't take the previous page's text for
        // this one.
        QCOMPARE(readAll(out), QByteArray());
    }

    void ocrOutsideTheListStartsNoEngine()
    {
        installEngine(false);
        Libimageprocess list;
        QVERIFY(!list.ocr(0, root("ocr.txt"), QStringLiteral("eng"), false));
        QImage image = textPage({"x"}, 200, 100);
        QVERIFY(list.appendImage(&image));
        QVERIFY(!list.ocr(3, root("ocr.txt"), QStringLiteral("eng"), false));
        // An index outside the list is refused before a program is started. The log also shows
        // that appending the page ran no engine, since orientation detection wasn't switched on.
        QVERIFY(calls().isEmpty());
    }

    void textOfEveryPageInPageOrder()
    {
        installEngine(true);
        Libimageprocess list;
        for (const char *word : {"ALPHA", "BRAVO", "CHARLIE"}) {
            QImage image = textPage({QString::fromLatin1(word)}, 700, 250);
            QVERIFY(list.appendImage(&image));
        }
        // The move makes list order differ from the order of appending, so the text must follow
        // the list.
        QVERIFY(list.moveImage(2, 0) == 0);  // CHARLIE, ALPHA, BRAVO
        // The name has no suffix, so .txt is added to it.
        QVERIFY(list.saveImagesToTxt(root("all"), 100, QStringLiteral("eng")));
        const QByteArray text = readAll(root("all.txt"));
        const qsizetype charlie = text.indexOf("CHARLIE"), alpha = text.indexOf("ALPHA"), bravo = text.indexOf("BRAVO");
        QVERIFY2(charlie >= 0 && charlie < alpha && alpha < bravo, text.constData());
        verifyWorkAreaEmpty();
    }

    void textFileNeedsAUsableEngineAndEveryPage()
    {
        installEngine(false);
        Libimageprocess list;
        // An empty list is a failure even though the engine is usable.
        QVERIFY(!list.saveImagesToTxt(root("none"), 100, QStringLiteral("eng")));
        for (int n = 0; n < 3; ++n) {
            QImage image = textPage({"x"}, 200 + n, 100);
            QVERIFY(list.appendImage(&image));
        }
        // The suffix is recognised in capitals too, so the file keeps this name and gets no second
        // suffix.
        QVERIFY(list.saveImagesToTxt(root("three.TXT"), 100, QStringLiteral("eng")));
        // One recognition per page. The engine check made beforehand is logged as well but isn't
        // counted here.
        QCOMPARE(recognitionRuns(), 3);
        QCOMPARE(readAll(root("three.TXT")).count("recognised eng"), 3);

        // The engine still passes its check and fails on a page, which makes the whole text file a
        // failure.
        setMode("recognise-fails");
        QVERIFY(!list.saveImagesToTxt(root("failed"), 100, QStringLiteral("eng")));
        setMode("version-fails");
        QVERIFY(!list.saveImagesToTxt(root("unusable"), 100, QStringLiteral("eng")));
        // With an engine that fails its check, the output file isn't even created.
        QVERIFY(!QFileInfo::exists(root("unusable.txt")));
    }

    void saveAddsTheTextFileWhenOcrOutIsOn()
    {
        installEngine(false);
        Libimageprocess list;
        // Save then writes two files from one base name, the picture and the text. The test
        // doesn't create the folder saved, so save has to make it.
        list.setOCROut(true);
        QImage image = textPage({"x"}, 200, 100);
        QVERIFY(list.appendImage(&image));
        QVERIFY(list.save(root("saved/scan")));
        QVERIFY(QFileInfo::exists(root("saved/scan.jpg")));
        // No language was set on this list, so the text comes from the default, chi_sim.
        QVERIFY(readAll(root("saved/scan.txt")).startsWith("recognised chi_sim"));
        setMode("recognise-fails");
        // Save reports the failed text, but the picture written before it is kept.
        QVERIFY(!list.save(root("saved/again")));
        QVERIFY(QFileInfo::exists(root("saved/again.jpg")));
    }

    void correctOrientationTurnsThePageClockwise_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("markAt");
        // The red mark sits at the top-left corner of a 100 x 200 page.
        QTest::newRow("90") << QByteArray("Rotate: 90\n") << QSize(200, 100) << QPoint(195, 4);
        // A half turn takes (4, 4) to (99 - 4, 199 - 4), which is (95, 195), and leaves the size
        // as it was.
        QTest::newRow("180") << QByteArray("Rotate: 180\n") << QSize(100, 200) << QPoint(95, 195);
        QTest::newRow("0") << QByteArray("Rotate: 0\n") << QSize(100, 200) << QPoint(4, 4);
        QTest::newRow("no rotate line") << QByteArray("Script: Latin\n") << QSize(100, 200) << QPoint(4, 4);
    }

    void correctOrientationTurnsThePageClockwise()
    {
        QFETCH(QByteArray, report);
        QFETCH(QSize, size);
        QFETCH(QPoint, markAt);
        installEngine(false);
        writeAll(root("osd_report"), report);
        QImage image(100, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The unnamed painter ends with this statement, so it no longer holds the image when the
        // image is turned below.
        QPainter(&image).fillRect(0, 0, 10, 10, Qt::red);
        Libimageprocess list;
        // Works on the caller's image in place and needs no page in the list.
        list.correctOrientation(&image);
        QCOMPARE(image.size(), size);
        QCOMPARE(image.pixel(markAt), qRgb(255, 0, 0));
        // Null is accepted and must simply do nothing.
        list.correctOrientation(nullptr);
    }

    void intakeSetsATurnedPageUpright()
    {
        installEngine(true);
        Libimageprocess list;
        list.setDetectOrientation(true);
        // Turned by 270 the page is 1100 x 1700. Getting 1700 x 1100 back shows that intake asked
        // the engine and applied its quarter turn before storing the page.
        QImage turned = textPage(prose()).transformed(QTransform().rotate(270));
        QVERIFY(list.appendImage(&turned));
        QCOMPARE(list.getImageSize(0), QSize(1700, 1100));
        verifyWorkAreaEmpty();
    }
};

// Needs a GUI application, unlike a test that just fills pixels, because textPage draws with a
// font.
QTEST_MAIN(TestOcr)
#include "TestOcr.moc"
