/*
 * Tests the OFD writer through its public calls: create a context, add JPEG pages from a file or a
 * buffer, build the document, destroy the context. Finished packages are examined from outside
 * with unzip, zipinfo and xmllint and compared with expected XML texts. The tests share a
 * temporary install root holding the writer's work area and a save folder, and two generated
 * JPEGs. A callback object notes steps and progress and lets a test interfere or cancel in the
 * middle of a build. After each test the work area must be empty.
 */
#include "ofd.h"

#include "installroot.h"
#include "xmlwrapper.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

struct Run
{
    // Stays -1 unless the process ends normally, so a missing tool, a timeout or a crash cannot
    // pass for exit code 0.
    int code = -1;
    QByteArray out;
};

Run run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    // The default argument is a null array, which means no input at all. When there is input, the
    // channel is closed after it, since a tool reading standard input would otherwise wait for
    // more until the timeout.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    Run r;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        r.code = process.exitCode();
    r.out = process.readAllStandardOutput();
    return r;
}

// A JPEG as the page export writes it: Qt records the density in a JFIF header.
QByteArray jpeg(int width, int height, int dpi)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Qt keeps the density per metre: 300 dpi becomes 300 / 0.0254 = 11811.02, rounded to 11811,
    // which the JPEG writer turns back into 300 dots per inch.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return data;
}

// The same with the JFIF density fields replaced.
QByteArray withDensity(QByteArray data, int units, int x, int y)
{
    // These offsets hold for a file that opens with the JFIF segment: 2 bytes start marker, 2
    // marker, 2 length, 5 identifier and 2 version put the unit at 13. Both densities follow as
    // big-endian pairs, so 300 is stored as 1 and 44. The array is passed by value, so the
    // caller's image keeps its own density.
    data[13] = char(units);
    data[14] = char(x >> 8);
    data[15] = char(x);
    data[16] = char(y >> 8);
    data[17] = char(y);
    return data;
}

QByteArray withFrameType(QByteArray data, unsigned char type)
{
    // FF C0 marks a baseline frame. The image must contain one, and the first match is the one
    // whose type byte is replaced.
    const int sof = data.indexOf(QByteArray("\xFF\xC0", 2));
    data[sof + 1] = char(type);
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // Opening for writing empties an existing file. Empty data also succeeds, as 0 bytes written
    // equal a size of 0, and leaves an empty file behind.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so the comparisons in the tests expect content
    // that is not.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString &archive)
{
    // -Z1 prints bare names, one to a line. They are sorted below so that the order inside the
    // archive does not matter; an archive that cannot be read gives an empty list.
    QStringList names = QString::fromUtf8(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}).out)
                            .split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

QByteArray entry(const QString &archive, const QString &name)
{
    // -p sends the entry's bytes to standard output without any heading, which allows images to be
    // compared byte for byte. An entry that is not there comes back empty.
    return run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, name}).out;
}

// Handed to init_context to observe a build. Messages with code 0 count as steps, others as
// errors, and positions keeps the progress calls in their order. The object must outlive the
// create_document call that reports to it.
class Recorder : public ofd::ofd_callback
{
public:
    QStringList steps, errors, positions;
    // Page at which to cancel. Positions count from 1, so the default of 0 matches none and the
    // build runs through.
    long long cancelAt = 0;
    // Runs before each page while create_document is still working, which is when a test can see
    // or disturb the work folder.
    std::function<void()> duringPage;

    void showMessage(const char *text, int code) override
    {
        (code == 0 ? steps : errors) << QString::fromUtf8(text);
    }
    void onPosChanging(long long total, long long position, bool &cancel) override
    {
        positions << QStringLiteral("before %1/%2").arg(position).arg(total);
        if (duringPage)
            duringPage();
        cancel = position == cancelAt;
    }
    void onPosChanged(long long total, long long position) override
    {
        positions << QStringLiteral("after %1/%2").arg(position).arg(total);
    }
};

// What two pages must produce. Each page takes four consecutive IDs, the first starting at 1 and
// the second at 5, so the highest is 8. The page area comes from the 210 x 297 in info(), not from
// the images, whose own boxes stand in their content parts.
const QString kDocumentXml = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
    "<ofd:Document xmlns:ofd=\"http://www.ofdspec.org/2016\">\n"
    "\t<ofd:CommonData>\n"
    "\t\t<ofd:MaxUnitID>8</ofd:MaxUnitID>\n"
    "\t\t<ofd:PageArea>\n"
    "\t\t\t<ofd:PhysicalBox>0 0 210.000000 297.000000</ofd:PhysicalBox>\n"
    "\t\t</ofd:PageArea>\n"
    "\t\t<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>\n"
    "\t</ofd:CommonData>\n"
    "\t<ofd:Pages>\n"
    "\t\t<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Context.xml\"/>\n"
    "\t\t<ofd:Page ID=\"5\" BaseLoc=\"Pages/Page_1/Context.xml\"/>\n"
    "\t</ofd:Pages>\n"
    "</ofd:Document>\n\n");

// The image resource takes the second ID of its page's four, 2 and 6, and the file is named after
// it. The names are relative to BaseLoc, so they resolve to Doc_0/Res in the package.
const QString kDocumentResXml = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
    "<ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\" BaseLoc=\"Res\">\n"
    "\t<ofd:MultiMedias>\n"
    "\t\t<ofd:MultiMedia ID=\"2\" Type=\"Image\">\n"
    "\t\t\t<ofd:MediaFile>image_2.jpg</ofd:MediaFile>\n"
    "\t\t</ofd:MultiMedia>\n"
    "\t\t<ofd:MultiMedia ID=\"6\" Type=\"Image\">\n"
    "\t\t\t<ofd:MediaFile>image_6.jpg</ofd:MediaFile>\n"
    "\t\t</ofd:MultiMedia>\n"
    "\t</ofd:MultiMedias>\n"
    "</ofd:Res>\n\n");

// The content part of the second page (IDs 5 to 8), 2480 x 3508 pixels at 300 dpi.
const QString kSecondPageXml = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
    "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\">\n"
    "\t<ofd:Area>\n"
    "\t\t<ofd:PhysicalBox>0 0 209.973328 297.010681</ofd:PhysicalBox>\n"
    "\t</ofd:Area>\n"
    "\t<ofd:Content>\n"
    "\t\t<ofd:Layer ID=\"7\">\n"
    "\t\t\t<ofd:ImageObject ID=\"8\" CTM=\"209.973328 0 0 297.010681 0 0\" Boundary=\"0 0 209.973328 297.010681\" ResourceID=\"6\"/>\n"
    "\t\t</ofd:Layer>\n"
    "\t</ofd:Content>\n"
    "</ofd:Page>\n\n");

// Kept in sorted order, because it is compared directly with the sorted result of entries().
const QStringList kTwoPageEntries = {
    QStringLiteral("Doc_0/Document.xml"),          QStringLiteral("Doc_0/DocumentRes.xml"),
    QStringLiteral("Doc_0/Pages/Page_0/Context.xml"), QStringLiteral("Doc_0/Pages/Page_1/Context.xml"),
    QStringLiteral("Doc_0/Res/image_2.jpg"),       QStringLiteral("Doc_0/Res/image_6.jpg"),
    QStringLiteral("OFD.xml"),
};

}  // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each test function and
// around each row of the data-driven ones. A function ending in _data supplies the rows for its
// namesake.
class TestOfd : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_work;   // the scan work area
    QString m_out;    // the user's save folder
    QByteArray m_a4;  // 2480 x 3508 at 300 dpi
    // A 40 x 30 page for tests where the page size is of no interest.
    QByteArray m_small;

    // The dpi given here is what a page falls back on when its JPEG states no density. Tests keep
    // the result in a local variable because init_context takes its address.
    ofd::ofd_docinfo info(uint16_t dpi = 300)
    {
        return ofd::ofd_docinfo{dpi, 210, 297, "Quillo-OFDMaker", "1.0"};
    }

    QStringList workAreaEntries() const
    {
        // Hidden and System make leftovers such as dot files and dangling links count too. A
        // missing folder also lists as empty.
        return QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // A one-page document of `page`; the physical box of its content part.
    QString pageBox(const QByteArray &page, uint16_t dpi)
    {
        // Failures come back as texts of their own, "rejected" or "failed" with the code, so a
        // mismatch in the comparison shows which stage went wrong. The context is destroyed on
        // each of the paths out.
        ofd::ofd_docinfo doc = info(dpi);
        ofd::ofd_context ctx = ofd::init_context(&doc);
        if (ofd::add_jpeg_buffer(ctx, reinterpret_cast<const unsigned char *>(page.constData()), uint32_t(page.size())) != 0) {
            ofd::destory_context(ctx);
            return QStringLiteral("rejected");
        }
        const QString out = m_out + QStringLiteral("/box.ofd");
        const int result = ofd::create_document(ctx, QFile::encodeName(out).constData());
        ofd::destory_context(ctx);
        if (result != 0)
            return QStringLiteral("failed %1").arg(result);
        const QRegularExpression box(QStringLiteral("<ofd:PhysicalBox>([^<]*)</ofd:PhysicalBox>"));
        return box.match(QString::fromUtf8(entry(out, QStringLiteral("Doc_0/Pages/Page_0/Context.xml")))).captured(1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Must come before the first document is built, since the writer puts its work folder
        // under the install root.
        InstallRoot::SetRootForTests(m_root.path());
        m_work = m_root.filePath(QStringLiteral("scan/tmp"));
        m_out = m_root.filePath(QStringLiteral("save"));
        QVERIFY(QDir().mkpath(m_work));
        QVERIFY(QDir().mkpath(m_out));
        m_a4 = jpeg(2480, 3508, 300);
        m_small = jpeg(40, 30, 200);
        QCOMPARE(int(uchar(m_a4[13])), 1);   // Qt writes the density in dots per inch
    }

    void init()
    {
        // One failure row removes the work area. Making it again here keeps a test that stopped
        // halfway from upsetting the next; an existing folder is fine for mkpath.
        QVERIFY(QDir().mkpath(m_work));
    }

    void cleanup()
    {
        QVERIFY2(workAreaEntries().isEmpty(), "the work folder must be gone after every document");
    }

    void xmlWrappersBuildOnlyInsideADocument()
    {
        QVERIFY(!XML::Xml_AppendNode(nullptr, "a", ""));
        QVERIFY(!XML::Xml_AppendAttribute(nullptr, "a", "b"));
        // A node that belongs to no document has no memory pool to allocate children from, so
        // appending to it has to be refused just as for a null parent.
        rapidxml::xml_node<char> loose(rapidxml::node_element);
        QVERIFY(!XML::Xml_AppendNode(&loose, "a", ""));

        const QString path = m_root.filePath(QStringLiteral("part.xml"));
        auto xml = std::make_shared<XML::CXmlReader>();
        rapidxml::xml_node<char> *root = XML::Xml_CreateDocument(xml->Document(), "r", nullptr, "1.0");
        QVERIFY(root);
        std::string name = "child";   // names and texts are copied, so the caller's buffers may go
        XML::Xml_AppendAttribute(XML::Xml_AppendNode(root, name.c_str(), "x"), "k", "v");
        // Same length as "child", so the text is overwritten in place. A tree that had kept the
        // pointer would write the new text as the element name below.
        name = "gone!";
        QVERIFY(xml->WriteToFile(QFile::encodeName(path).constData(), 0));
        QCOMPARE(readFile(path), QByteArray("<?xml version=\"1.0\"?>\n<r>\n\t<child k=\"v\">x</child>\n</r>\n\n"));
        // Writing does not create missing folders; it reports failure.
        QVERIFY(!xml->WriteToFile(QFile::encodeName(m_root.filePath(QStringLiteral("missing/part.xml"))).constData(), 0));
    }

    void refusesADocumentWithoutPages()
    {
        Recorder recorder;
        ofd::ofd_docinfo doc = info();
        ofd::ofd_context ctx = ofd::init_context(&doc, &recorder);
        QCOMPARE(ofd::get_lasterror(ctx), 0);
        // A context without pages gives -2, and the code stays readable through get_lasterror
        // until the context is destroyed.
        QCOMPARE(ofd::create_document(ctx, QFile::encodeName(m_out + QStringLiteral("/none.ofd")).constData()), -2);
        QCOMPARE(ofd::get_lasterror(ctx), -2);
        ofd::destory_context(ctx);
        // No step and no progress was reported, so the refusal comes before any work begins.
        QVERIFY(recorder.steps.isEmpty() && recorder.positions.isEmpty());
        QVERIFY(!QFile::exists(m_out + QStringLiteral("/none.ofd")));
        // A null context has no stored error and gives -1, and destroying one is allowed.
        QCOMPARE(ofd::get_lasterror(nullptr), -1);
        ofd::destory_context(nullptr);
    }

    void writesAValidPackageOfTwoPages()
    {
        const QString first = m_root.filePath(QStringLiteral("page0.jpg"));
        QVERIFY(writeFile(first, m_small));
        Recorder recorder;
        ofd::ofd_docinfo doc = info();
        ofd::ofd_context ctx = ofd::init_context(&doc, &recorder);
        // One page comes from a file and one from memory, so both ways in are covered and their
        // order shows in the IDs: the file gets image_2, the buffer image_6.
        QCOMPARE(ofd::add_jpeg_image(ctx, QFile::encodeName(first).constData()), 0);
        QCOMPARE(ofd::add_jpeg_buffer(ctx, reinterpret_cast<const unsigned char *>(m_a4.constData()), uint32_t(m_a4.size())), 0);
        const QString out = m_out + QStringLiteral("/two.ofd");
        QCOMPARE(ofd::create_document(ctx, QFile::encodeName(out).constData()), 0);
        QCOMPARE(ofd::get_lasterror(ctx), 0);
        ofd::destory_context(ctx);

        QCOMPARE(entries(out), kTwoPageEntries);
        const Run test = run(QStringLiteral("unzip"), {QStringLiteral("-t"), out});
        QCOMPARE(test.code, 0);
        const QString zipinfo = QString::fromUtf8(run(QStringLiteral("zipinfo"), {QStringLiteral("-v"), out}).out);
        // zipinfo prints this once for each uncompressed entry. Seven hits for seven entries mean
        // that none was compressed.
        QCOMPARE(zipinfo.count(QStringLiteral("none (stored)")), kTwoPageEntries.size());
        for (const QString &name : kTwoPageEntries) {
            if (name.endsWith(QStringLiteral(".xml"))) {
                // The "-" makes xmllint read standard input, and --noout leaves the exit code as
                // the answer.
                const Run lint = run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")}, entry(out, name));
                QVERIFY2(lint.code == 0, qPrintable(name));
            }
        }

        QCOMPARE(QString::fromUtf8(entry(out, QStringLiteral("Doc_0/Document.xml"))), kDocumentXml);
        QCOMPARE(QString::fromUtf8(entry(out, QStringLiteral("Doc_0/DocumentRes.xml"))), kDocumentResXml);
        QCOMPARE(QString::fromUtf8(entry(out, QStringLiteral("Doc_0/Pages/Page_1/Context.xml"))), kSecondPageXml);
        // The images must arrive unchanged, not decoded and encoded again.
        QCOMPARE(entry(out, QStringLiteral("Doc_0/Res/image_2.jpg")), m_small);
        QCOMPARE(entry(out, QStringLiteral("Doc_0/Res/image_6.jpg")), m_a4);

        const QString root = QString::fromUtf8(entry(out, QStringLiteral("OFD.xml")));
        // The ID is matched digit by digit: 12 + 1 + 1 + 2 + 1 + 1 + 14 = 32. Digit 13 is the UUID
        // version 4, digit 17 the variant, 8 to b, and the digit after each of these runs from 0
        // to e. Dates are checked for shape alone, as their values change with each run.
        const QRegularExpression shape(QStringLiteral(
            "^<\\?xml version=\"1.0\" encoding=\"gb2312\"\\?>\n"
            "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\" DocType=\"OFD\" Version=\"1.1\">\n"
            "\t<ofd:DocBody>\n"
            "\t\t<ofd:DocInfo>\n"
            "\t\t\t<ofd:DocID>[0-9a-f]{12}4[0-9a-e][0-9a-f]{2}[89ab][0-9a-e][0-9a-f]{14}</ofd:DocID>\n"
            "\t\t\t<ofd:CreationDate>\\d{4}-\\d\\d-\\d\\d</ofd:CreationDate>\n"
            "\t\t\t<ofd:ModDate>\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d</ofd:ModDate>\n"
            "\t\t\t<ofd:Creator>Quillo-OFDMaker</ofd:Creator>\n"
            "\t\t\t<ofd:CreatorVersion>1.0</ofd:CreatorVersion>\n"
            "\t\t</ofd:DocInfo>\n"
            "\t\t<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>\n"
            "\t</ofd:DocBody>\n"
            "</ofd:OFD>\n\n$"));
        QVERIFY2(shape.match(root).hasMatch(), qPrintable(root));

        // Compared letter for letter, in the spelling the writer sends.
        QCOMPARE(recorder.steps, (QStringList{"init", "copy image files", "create ofd document xml files",
                                              "compress files", "cleaup tmp files"}));
        QVERIFY(recorder.errors.isEmpty());
        QCOMPARE(recorder.positions, (QStringList{"before 1/2", "after 1/2", "before 2/2", "after 2/2"}));
    }

    // The package takes the page file's bytes (linked where it can, copied
    // where the file lives on another file system); the page file itself
    // comes out of the document's build and clean-up untouched.
    void leavesThePageFileAsItWas_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("same file system") << QString();
        QTest::newRow("another file system") << QStringLiteral("/dev/shm");
    }

    void leavesThePageFileAsItWas()
    {
        QFETCH(QString, folder);
        const QString home = folder.isEmpty() ? m_root.path() : folder;
        struct stat area {}, there {};
        QVERIFY(::stat(QFile::encodeName(m_work).constData(), &area) == 0);
        // Equal device numbers would mean both folders share a file system, and the row would
        // repeat the first one without testing the copy. The first row has no such condition.
        if (::stat(QFile::encodeName(home).constData(), &there) != 0
            || (!folder.isEmpty() && there.st_dev == area.st_dev))
            QSKIP("no second file system here");
        QTemporaryDir pages(home + QStringLiteral("/ofd-page-XXXXXX"));
        QVERIFY(pages.isValid());
        const QString page = pages.filePath(QStringLiteral("ofd0.jpg"));
        QVERIFY(writeFile(page, m_small));
        // A hard link shares the file's inode, so a chmod or a write through the package's name
        // would show up in these fields afterwards.
        struct stat before {};
        QVERIFY(::stat(QFile::encodeName(page).constData(), &before) == 0);

        ofd::ofd_docinfo doc = info();
        ofd::ofd_context ctx = ofd::init_context(&doc);
        QCOMPARE(ofd::add_jpeg_image(ctx, QFile::encodeName(page).constData()), 0);
        const QString out = m_out + QStringLiteral("/linked.ofd");
        QCOMPARE(ofd::create_document(ctx, QFile::encodeName(out).constData()), 0);
        ofd::destory_context(ctx);

        QCOMPARE(entry(out, QStringLiteral("Doc_0/Res/image_2.jpg")), m_small);
        QCOMPARE(readFile(page), m_small);
        struct stat after {};
        QVERIFY(::stat(QFile::encodeName(page).constData(), &after) == 0);
        QCOMPARE(after.st_nlink, before.st_nlink);   // the package's name for it went with the work folder
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }

    void sizesPagesFromTheirDensity_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("storeDpi");
        QTest::addColumn<QString>("box");
        // Millimetres are pixels * 25.4 / dpi: 2480 * 25.4 / 300 = 209.9733 and 3508 * 25.4 / 300
        // = 297.0107, the last printed digits being those of single precision. The image's 300
        // wins over the store's 200.
        QTest::newRow("300 dpi") << m_a4 << 200 << QStringLiteral("0 0 209.973328 297.010681");
        // Unit 2 counts dots per centimetre: 2480 / 79 = 31.3924 cm, or 313.924 mm. Rounding the
        // density to 200 dpi first would give 314.96, so the fraction has to be kept.
        QTest::newRow("dots per cm") << withDensity(m_a4, 2, 79, 79) << 300 << QStringLiteral("0 0 313.924042 444.050629");
        // Unit 0 gives a mere aspect ratio, so the store's 200 dpi applies: 2480 * 25.4 / 200 =
        // 314.96.
        QTest::newRow("no density: the store's dpi") << withDensity(m_a4, 0, 1, 1) << 200 << QStringLiteral("0 0 314.959991 445.515991");
        QTest::newRow("zero density: the store's dpi") << withDensity(m_a4, 1, 0, 0) << 200 << QStringLiteral("0 0 314.959991 445.515991");
        // With neither source the result equals that of the first row, so the last resort is 300
        // dpi.
        QTest::newRow("no store dpi either") << withDensity(m_a4, 0, 1, 1) << 0 << QStringLiteral("0 0 209.973328 297.010681");
    }

    void sizesPagesFromTheirDensity()
    {
        QFETCH(QByteArray, page);
        QFETCH(int, storeDpi);
        QTEST(pageBox(page, uint16_t(storeDpi)), "box");
    }

    void rejectsWhatIsNotAUsableJpeg_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("asFile");
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n0123456789abcdef", 24) << true;
        QTest::newRow("empty file") << QByteArray() << true;
        // Not written to disk at all, unlike the empty file above, so here opening the page has to
        // fail.
        QTest::newRow("missing file") << QByteArray() << false;
        // C3 marks a lossless frame. The rest of the file is intact, so the frame type alone must
        // cause the refusal.
        QTest::newRow("lossless frame only") << withFrameType(m_small, 0xC3) << true;
        // The first segment ends at byte 20. With 17 bytes the low byte of the vertical density is
        // already missing.
        QTest::newRow("cut in the header") << m_small.left(17) << true;
        // After the marker come length (2), precision (1), height (2) and width (2). Eight bytes
        // from the marker on stop in the middle of the width.
        QTest::newRow("cut before the frame size") << m_small.left(m_small.indexOf(QByteArray("\xFF\xC0", 2)) + 8) << true;
    }

    void rejectsWhatIsNotAUsableJpeg()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, asFile);
        ofd::ofd_docinfo doc = info();
        ofd::ofd_context ctx = ofd::init_context(&doc);
        const QString path = m_root.filePath(QStringLiteral("bad.jpg"));
        // The rows share this name. A file left by an earlier row would otherwise turn "missing
        // file" into a different case.
        QFile::remove(path);
        if (asFile)
            QVERIFY(writeFile(path, data));
        QCOMPARE(ofd::add_jpeg_image(ctx, QFile::encodeName(path).constData()), -4);
        QCOMPARE(ofd::get_lasterror(ctx), -4);
        // Rows with data go through the buffer call too, which must refuse them with the same
        // code.
        if (!data.isEmpty())
            QCOMPARE(ofd::add_jpeg_buffer(ctx, reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size())), -4);
        // Nothing was added.
        QCOMPARE(ofd::create_document(ctx, QFile::encodeName(m_out + QStringLiteral("/bad.ofd")).constData()), -2);
        ofd::destory_context(ctx);
    }

    void writesCustomDataEscaped()
    {
        ofd::ofd_docinfo doc = info();
        ofd::ofd_context ctx = ofd::init_context(&doc);
        // The value holds each of <, >, & and the double quote, to be escaped in the element's
        // text.
        ofd::add_customdata(ctx, "scanner", "KR8850 <Pro> & \"duplex\"", "text");
        ofd::add_jpeg_buffer(ctx, reinterpret_cast<const unsigned char *>(m_small.constData()), uint32_t(m_small.size()));
        const QString out = m_out + QStringLiteral("/custom.ofd");
        QCOMPARE(ofd::create_document(ctx, QFile::encodeName(out).constData()), 0);
        ofd::destory_context(ctx);
        const QByteArray root = entry(out, QStringLiteral("OFD.xml"));
        QVERIFY2(root.contains("\t\t\t<ofd:CustomDatas>\n\t\t\t\t<ofd:CustomData Name=\"scanner\" Type=\"text\">"
                               "KR8850 &lt;Pro&gt; &amp; &quot;duplex&quot;</ofd:CustomData>\n\t\t\t</ofd:CustomDatas>\n"),
                 root.constData());
        QCOMPARE(run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")}, root).code, 0);

        // Without custom data the element is left out altogether. The package read here was saved
        // by writesAValidPackageOfTwoPages, which runs earlier because Qt Test follows the order
        // of declaration.
        QVERIFY(!entry(m_out + QStringLiteral("/two.ofd"), QStringLiteral("OFD.xml")).contains("CustomDatas"));
    }

    void givesEveryDocumentItsOwnId()
    {
        QSet<QByteArray> ids;
        const QRegularExpression id(QStringLiteral("<ofd:DocID>([0-9a-f]{32})</ofd:DocID>"));
        for (int i = 0; i < 3; ++i) {   // well within one second
            ofd::ofd_docinfo doc = info();
            ofd::ofd_context ctx = ofd::init_context(&doc);
            ofd::add_jpeg_buffer(ctx, reinterpret_cast<const unsigned char *>(m_small.constData()), uint32_t(m_small.size()));
            const QString out = m_out + QStringLiteral("/id%1.ofd").arg(i);
            QCOMPARE(ofd::create_document(ctx, QFile::encodeName(out).constData()), 0);
            ofd::destory_context(ctx);
            // Equal IDs collapse in the set, so three documents must leave three members. IDs
            // taken from the clock's seconds alone would fail this.
            ids << id.match(QString::fromUtf8(entry(out, QStringLiteral("OFD.xml")))).captured(1).toLatin1();
        }
        QCOMPARE(ids.size(), 3);
    }

    void writesNumbersInTheCLocaleUnderACommaDecimalLocale()
    {
        // Debian ships the locale sources; build one privately rather than touch the system.
        QTemporaryDir locales;
        const Run made = run(QStringLiteral("localedef"),
                             {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                              locales.filePath(QStringLiteral("de_DE.UTF-8"))});
        // localedef can return a non-zero code for warnings and still have produced the locale, so
        // the test is skipped only when the result is missing as well.
        if (made.code != 0 && !QFile::exists(locales.filePath(QStringLiteral("de_DE.UTF-8"))))
            QSKIP("no comma-decimal locale can be made here");
        // Tells glibc where to find the private locale, so it has to be set before setlocale.
        qputenv("LOCPATH", QFile::encodeName(locales.path()));
        QVERIFY(std::setlocale(LC_ALL, "de_DE.UTF-8"));
        char probe[32];
        std::snprintf(probe, sizeof probe, "%f", 1.5);
        const QByteArray decimal(probe);

        ofd::ofd_docinfo doc = info();
        ofd::ofd_context ctx = ofd::init_context(&doc);
        ofd::add_jpeg_buffer(ctx, reinterpret_cast<const unsigned char *>(m_a4.constData()), uint32_t(m_a4.size()));
        const QString out = m_out + QStringLiteral("/locale.ofd");
        const int result = ofd::create_document(ctx, QFile::encodeName(out).constData());
        ofd::destory_context(ctx);
        // The results are held in variables and the C locale is set before any of them is
        // compared. A failing comparison returns from the function at once, which would leave the
        // later tests under the comma locale.
        std::setlocale(LC_ALL, "C");
        qunsetenv("LOCPATH");

        QCOMPARE(decimal, QByteArray("1,500000"));   // the locale really is in force
        QCOMPARE(result, 0);
        // Under the locale's own rules this would read 210,000000.
        QVERIFY(entry(out, QStringLiteral("Doc_0/Document.xml")).contains("<ofd:PhysicalBox>0 0 210.000000 297.000000<"));
        QVERIFY(entry(out, QStringLiteral("Doc_0/Pages/Page_0/Context.xml")).contains("CTM=\"209.973328 0 0 297.010681 0 0\""));
    }

    void keepsItsWorkFolderPrivateAndNeverFollowsLinks()
    {
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath(QStringLiteral("keep.txt")), "keep"));
        QString folder;
        uint mode = 0;
        Recorder recorder;
        // Runs inside create_document, the one time the work folder can be seen. With anything but
        // a single entry it returns early, and the name check further down then fails on the empty
        // text.
        recorder.duringPage = [&]() {
            const QStringList names = workAreaEntries();
            if (names.size() != 1)
                return;
            folder = names.first();
            struct stat st {};
            // The mask 07777 keeps the special bits next to the permissions, so the comparison
            // with 0700 rules those out too.
            if (::stat(QFile::encodeName(m_work + '/' + folder).constData(), &st) == 0)
                mode = st.st_mode & 07777;
            // Something planted inside the package must neither be packed through nor cleaned through.
            QFile::link(outside.path(), m_work + '/' + folder + QStringLiteral("/Doc_0/planted"));
        };
        ofd::ofd_docinfo doc = info();
        ofd::ofd_context ctx = ofd::init_context(&doc, &recorder);
        ofd::add_jpeg_buffer(ctx, reinterpret_cast<const unsigned char *>(m_small.constData()), uint32_t(m_small.size()));
        const QString out = m_out + QStringLiteral("/private.ofd");
        QCOMPARE(ofd::create_document(ctx, QFile::encodeName(out).constData()), 0);
        ofd::destory_context(ctx);

        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(folder).hasMatch(), qPrintable(folder));
        QCOMPARE(mode, 0700u);
        QVERIFY(!entries(out).join(' ').contains(QStringLiteral("planted")));
        // A clean-up that went through the planted link would have deleted this file. The link
        // itself must still go, which cleanup() checks.
        QCOMPARE(readFile(outside.filePath(QStringLiteral("keep.txt"))), QByteArray("keep"));
    }

    void stopsWhenTheCallbackCancels()
    {
        Recorder recorder;
        recorder.cancelAt = 1;
        ofd::ofd_docinfo doc = info();
        ofd::ofd_context ctx = ofd::init_context(&doc, &recorder);
        ofd::add_jpeg_buffer(ctx, reinterpret_cast<const unsigned char *>(m_small.constData()), uint32_t(m_small.size()));
        ofd::add_jpeg_buffer(ctx, reinterpret_cast<const unsigned char *>(m_small.constData()), uint32_t(m_small.size()));
        const QString out = m_out + QStringLiteral("/cancelled.ofd");
        // A cancelled build has a code of its own, -3, and leaves no package.
        QCOMPARE(ofd::create_document(ctx, QFile::encodeName(out).constData()), -3);
        QCOMPARE(ofd::get_lasterror(ctx), -3);
        ofd::destory_context(ctx);
        // Cancelling at the first of two pages means no "after" call for it and no call for the
        // second.
        QCOMPARE(recorder.positions, QStringList{"before 1/2"});
        QVERIFY(!QFile::exists(out));
    }

    void failsWithoutLeavingAnythingBehind_data()
    {
        // cause is either a keyword the test acts on or, when it ends in .xml, the path of the
        // part to block. The codes follow the stage: -5 for the work folder and page copies, -7
        // for XML parts, -9 for the package itself.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::newRow("output folder missing") << QStringLiteral("missing/out.ofd") << QString() << -9 << "compress out file error";
        QTest::newRow("output is a folder") << QStringLiteral("folder.ofd") << QStringLiteral("folder") << -9 << "compress out file error";
        QTest::newRow("work area missing") << QStringLiteral("out.ofd") << QStringLiteral("no work area") << -5 << "create work folder error";
        QTest::newRow("page file gone") << QStringLiteral("out.ofd") << QStringLiteral("page gone") << -5 << "page image copy failed!";
        QTest::newRow("earlier document kept") << QStringLiteral("earlier.ofd") << QStringLiteral("page gone") << -5 << "page image copy failed!";
        // A folder in the way of a part makes its write fail.
        QTest::newRow("page part blocked") << QStringLiteral("out.ofd") << QStringLiteral("Doc_0/Pages/Page_0/Context.xml")
                                           << -7 << "create page context xml file error";
        QTest::newRow("resource part blocked") << QStringLiteral("out.ofd") << QStringLiteral("Doc_0/DocumentRes.xml")
                                               << -7 << "create res xml file error";
        QTest::newRow("document part blocked") << QStringLiteral("out.ofd") << QStringLiteral("Doc_0/Document.xml")
                                               << -7 << "create root xml file error";
        QTest::newRow("entry part blocked") << QStringLiteral("out.ofd") << QStringLiteral("OFD.xml") << -7
                                            << "create root xml file error";
    }

    void failsWithoutLeavingAnythingBehind()
    {
        QFETCH(QString, target);
        QFETCH(QString, cause);
        QFETCH(int, code);
        QFETCH(QString, error);
        // A save folder for each row, so whatever is found in it at the end was left by this
        // build.
        QTemporaryDir save;
        const QString out = save.filePath(target);
        if (cause == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(out));
        if (target == QLatin1String("earlier.ofd"))
            QVERIFY(writeFile(out, "an earlier document"));
        const QString page = m_root.filePath(QStringLiteral("page.jpg"));
        QVERIFY(writeFile(page, m_small));

        Recorder recorder;
        if (cause.endsWith(QLatin1String(".xml"))) {
            recorder.duringPage = [&]() {
                // A folder that is not empty, so that the part's file cannot replace it.
                const QString part = m_work + '/' + workAreaEntries().value(0) + '/' + cause;
                // A failure here returns from the lambda alone; it is recorded, and the build goes
                // on.
                QVERIFY(QDir().mkpath(part + QStringLiteral("/inside")));
            };
        }
        ofd::ofd_docinfo doc = info();
        ofd::ofd_context ctx = ofd::init_context(&doc, &recorder);
        QCOMPARE(ofd::add_jpeg_image(ctx, QFile::encodeName(page).constData()), 0);
        // Removed after it was accepted: add_jpeg_image has checked the file, but the build reads
        // it again by its path, and that is the step meant to fail.
        if (cause == QLatin1String("page gone"))
            QVERIFY(QFile::remove(page));
        if (cause == QLatin1String("no work area"))
            QVERIFY(QDir(m_work).removeRecursively());
        QCOMPARE(ofd::create_document(ctx, QFile::encodeName(out).constData()), code);
        QCOMPARE(ofd::get_lasterror(ctx), code);
        ofd::destory_context(ctx);

        // One failure is reported once, without follow-up errors from later stages.
        QCOMPARE(recorder.errors, QStringList{error});
        if (cause == QLatin1String("no work area")) {
            QVERIFY2(!QFileInfo::exists(m_work), "the writer creates only its own folder");
            QVERIFY(QDir().mkpath(m_work));
        }
        // Hidden entries are included, so a temporary file beside the target would be noticed as
        // well.
        QStringList left = QDir(save.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (target == QLatin1String("earlier.ofd")) {
            QCOMPARE(left, QStringList{target});
            // A failed build must leave an existing document of the same name with its old
            // content.
            QCOMPARE(readFile(out), QByteArray("an earlier document"));
        } else if (cause == QLatin1String("folder")) {
            QCOMPARE(left, QStringList{target});
            QVERIFY(QDir(out).isEmpty());
        } else {
            QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        }
    }
};

// Creates an application object without a GUI, so the suite needs no display; QImage works without
// one.
QTEST_GUILESS_MAIN(TestOfd)
#include "TestOfd.moc"
