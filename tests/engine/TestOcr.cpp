// The OCR runner against the real engine (tesseract installed as the
// engine of a temporary install root) and against a recording stand-in
// script for the exact command lines and the failure cases.

#include "installroot.h"
#include "ocrengine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace vexa;

namespace {

const char *const kTessdata = "/usr/share/tesseract-ocr/5/tessdata";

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

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

}  // namespace

class TestOcr : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

    QString root(const QString &relative) const { return m_root.filePath(relative); }
    QString workArea() const { return root(QStringLiteral("scan/tmp")); }

    void installEngine(bool real)
    {
        QFile::remove(root("bin/telmorocr"));
        QFile::remove(root("data/telmortessdata"));
        QDir(root("data/telmortessdata")).removeRecursively();
        QFile::remove(root("ocr_calls.log"));
        QFile::remove(root("ocr_mode"));
        QFile::remove(root("osd_report"));
        if (real) {
            QVERIFY(QFile::link(QStringLiteral("/usr/bin/tesseract"), root("bin/telmorocr")));
            QVERIFY(QFile::link(QString::fromLatin1(kTessdata), root("data/telmortessdata")));
        } else {
            QVERIFY(QFile::link(QStringLiteral(OCR_FIXTURES "/recording_ocr.sh"), root("bin/telmorocr")));
            QVERIFY(QDir().mkpath(root("data/telmortessdata")));
        }
    }

    void setMode(const QByteArray &mode) { writeFile(root("ocr_mode"), mode); }

    QList<QStringList> calls() const
    {
        QList<QStringList> result;
        for (const QByteArray &line : readAll(root("ocr_calls.log")).split('\n')) {
            if (line.startsWith("call\t"))
                result.append(QString::fromUtf8(line.mid(5)).split(QLatin1Char('\t')));
        }
        return result;
    }

    // The work area holds nothing once a call has returned.
    void verifyWorkAreaEmpty() const
    {
        QCOMPARE(QDir(workArea()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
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
        QVERIFY2(text.contains("INVOICE NUMBER 4711"), text.constData());
        QVERIFY2(text.contains("Quarterly report"), text.constData());
        verifyWorkAreaEmpty();
    }

    void realEngineReportsTheTurnThatSetsAPageUpright_data()
    {
        QTest::addColumn<int>("turnedBy");
        QTest::addColumn<int>("expected");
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
        QVERIFY(ocrengine::probe(version, languages));
        QCOMPARE(version, QStringLiteral("recording-ocr 5.0\n"));
        QCOMPARE(languages, (QStringList{"eng", "osd"}));

        QByteArray text;
        QVERIFY(ocrengine::recognise(textPage({"x"}, 200, 100), 100, QStringLiteral("chi_sim"), text));
        QVERIFY2(text.startsWith("recognised chi_sim page of "), text.constData());
        int degrees = -1;
        QVERIFY(ocrengine::detectRotation(textPage({"x"}, 200, 100), degrees));
        QCOMPARE(degrees, 0);

        const QList<QStringList> seen = calls();
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0], (QStringList{"--tessdata-dir", data, "-v"}));
        QCOMPARE(seen[1], (QStringList{"--tessdata-dir", data, "--list-langs"}));
        for (int run : {2, 3}) {
            const QStringList &args = seen[run];
            QCOMPARE(args.value(0), QStringLiteral("--tessdata-dir"));
            QCOMPARE(args.value(1), data);
            const QFileInfo image(args.value(2));
            QCOMPARE(image.absolutePath(), QFileInfo(args.value(3)).absolutePath());
            QCOMPARE(QFileInfo(image.absolutePath()).absolutePath(), workArea());
        }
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
        QTest::newRow("no text file") << QByteArray("no-output");
    }

    void failingEngineRunsReportFailure()
    {
        QFETCH(QByteArray, mode);
        installEngine(false);
        setMode(mode);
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
        QTest::newRow("no language listed") << QByteArray("no-langs") << true;
    }

    void unusableEnginesAreRefused()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, installed);
        installEngine(false);
        setMode(mode);
        if (!installed)
            QVERIFY(QFile::remove(root("bin/telmorocr")));
        QString version("kept");
        QStringList languages{"kept"};
        QVERIFY(!ocrengine::probe(version, languages));
        QCOMPARE(version, QStringLiteral("kept"));
        QCOMPARE(languages, QStringList{"kept"});
        verifyWorkAreaEmpty();
    }

    void readsTheFirstRotateLineOfTheReport_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<int>("expected");
        QTest::newRow("quarter") << QByteArray("Page number: 0\nOrientation in degrees: 270\nRotate: 90\n") << 90;
        QTest::newRow("first line wins") << QByteArray("Rotate: 270\nRotate: 90\n") << 270;
        QTest::newRow("blanks around") << QByteArray("Rotate:   180  \r\n") << 180;
        QTest::newRow("no rotate line") << QByteArray("Page number: 0\nScript: Latin\n") << 0;
        QTest::newRow("not a number") << QByteArray("Rotate: ninety\n") << 0;
        QTest::newRow("case matters") << QByteArray("rotate: 90\n") << 0;
    }

    void readsTheFirstRotateLineOfTheReport()
    {
        QFETCH(QByteArray, report);
        QFETCH(int, expected);
        installEngine(false);
        writeFile(root("osd_report"), report);
        int degrees = -1;
        QVERIFY(ocrengine::detectRotation(textPage({"x"}, 200, 100), degrees));
        QCOMPARE(degrees, expected);
    }

    void writesTextReplacingOrAppending()
    {
        const QString out = root("text.txt");
        QString reason;
        QVERIFY(ocrengine::writeText(out, "first\n", false, reason));
        QVERIFY(ocrengine::writeText(out, "second\n", true, reason));
        QCOMPARE(readAll(out), QByteArray("first\nsecond\n"));
        QVERIFY(ocrengine::writeText(out, "third\n", false, reason));
        QCOMPARE(readAll(out), QByteArray("third\n"));

        QVERIFY(QDir().mkpath(root("a-folder")));
        QVERIFY(!ocrengine::writeText(root("a-folder"), "x", false, reason));
        QVERIFY(!reason.isEmpty());
        QVERIFY(!ocrengine::writeText(root("missing/out.txt"), "x", true, reason));
        QVERIFY(!QFileInfo::exists(root("missing")));
    }
};

QTEST_MAIN(TestOcr)
#include "TestOcr.moc"
