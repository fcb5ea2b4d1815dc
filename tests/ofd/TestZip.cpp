/*
 * Packs folders and files with zip::zip_compress and zip::WriteInZipFile, then lets the external
 * unzip and zipinfo programs judge the archives, so both programs must be installed. initTestCase
 * builds one source tree and keeps its expected content in a map; the later slots pack that tree
 * and compare names, sizes and bytes with the map. Tree and archives live in one temporary folder
 * shared by the slots, so a file added to the tree also changes what other slots expect. A packing
 * failure is expected to return -1 and leave the folder listings as they were.
 */
#include "minizip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <minizip/zip.h>

namespace {

// The code stays at -1 unless the program ended by itself in time, so a missing, crashed or
// hanging program never looks like exit code 0.
struct Run
{
    int code = -1;
    QByteArray out;
};

// Waits up to 30 seconds. Standard output is collected even after a failure, but standard error is
// not, so callers can only check what a program prints to stdout.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run r;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        r.code = process.exitCode();
    r.out = process.readAllStandardOutput();
    return r;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // The result is not looked at: if the folder could not be made, the open below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as failure too. Empty data passes, because 0 bytes written equals size
    // 0.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray randomBytes(int size)
{
    // Leaving the bytes uninitialized is fine only because the loop overwrites each of them.
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// Lists one entry name per line through unzip's zipinfo mode. The names are sorted, so callers
// compare sets of names and not the order in which entries were packed. The exit code is dropped:
// a failed run shows up as missing names.
QStringList entryNames(const QString &archive)
{
    const Run r = run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    QStringList names = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// The zip functions take std::string, so the path is turned into the bytes the file system uses.
std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

}  // namespace

class TestZip : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_tree;
    QMap<QString, QByteArray> m_files;   // entry name (stripped) -> content

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_tree = m_dir.filePath(QStringLiteral("W"));
        // Keys are relative to the W folder and serve three times: as paths to write, as expected
        // entry names and as names to extract. The image has 3 * 1024 * 1024 + 17 = 3145745 bytes,
        // an odd number, so its last read block is never full for an even block size.
        m_files = {
            {QStringLiteral("OFD.xml"), QByteArray("<?xml version=\"1.0\"?>\n<a/>\n")},
            {QStringLiteral("Doc_0/Document.xml"), QByteArray("<b/>\n")},
            {QStringLiteral("Doc_0/Res/image_2.jpg"), randomBytes(3 * 1024 * 1024 + 17)},   // spans read blocks
            {QStringLiteral("Doc_0/Pages/Page_0/empty"), QByteArray()},
        };
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            QVERIFY(writeFile(m_tree + '/' + it.key(), it.value()));
        // This folder is left out of m_files on purpose: an entry for it would make the name
        // comparison fail.
        QVERIFY(QDir(m_tree).mkpath(QStringLiteral("Doc_0/emptyfolder")));
        // Links inside the tree are never followed or stored.
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral("outside/secret")), "secret"));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("outside/secret")), m_tree + QStringLiteral("/Doc_0/link-to-file")));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("outside")), m_tree + QStringLiteral("/link-to-folder")));
    }

    void packsTheTreeAsStoredEntries_data()
    {
        // The suffix is put behind the source path, so the second row packs "W/" and must give the
        // same names as "W".
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("strip");
        QTest::newRow("stripped") << QString() << true;
        QTest::newRow("stripped, trailing slash") << QStringLiteral("/") << true;
        QTest::newRow("with the folder's name") << QString() << false;
    }

    void packsTheTreeAsStoredEntries()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, strip);
        const QString archive = m_dir.filePath(QStringLiteral("tree.zip"));
        // The rows share tree.zip, so from the second row on an archive already stands at the
        // target.
        QCOMPARE(zip::zip_compress(local(m_tree + suffix), local(archive), strip), 0);

        // Without stripping, OFD.xml is expected as W/OFD.xml.
        const QString prefix = strip ? QString() : QStringLiteral("W/");
        QStringList expected;
        for (const QString &name : m_files.keys())
            expected << prefix + name;
        expected.sort();
        QCOMPARE(entryNames(archive), expected);

        // unzip -t reads each entry and checks it against its stored CRC.
        const Run test = run(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
        QCOMPARE(test.code, 0);
        QVERIFY(test.out.contains("No errors detected"));

        const QString info = QString::fromUtf8(run(QStringLiteral("zipinfo"), {QStringLiteral("-v"), archive}).out);
        // zipinfo -v prints this line once per entry, so the count proves that no entry was
        // deflated. The run of blanks is part of the match.
        QCOMPARE(info.count(QStringLiteral("compression method:                             none (stored)")), m_files.size());
        const QRegularExpression sizes(QStringLiteral("  compressed size:\\s+(\\d+) bytes\\n\\s+uncompressed size:\\s+(\\d+) bytes"));
        int matched = 0;
        for (auto m = sizes.globalMatch(info); m.hasNext(); ++matched) {
            const auto match = m.next();
            QCOMPARE(match.captured(1), match.captured(2));
        }
        // Without this count the loop above would also pass if the pattern matched nothing.
        QCOMPARE(matched, m_files.size());

        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            // The -p option writes only the raw content to standard output, so it can be compared
            // byte for byte, including the empty file.
            const Run content = run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, prefix + it.key()});
            QCOMPARE(content.code, 0);
            QVERIFY2(content.out == it.value(), qPrintable(it.key()));
        }
    }

    void packsAnEmptyFolderAsAnArchiveWithoutEntries()
    {
        const QString folder = m_dir.filePath(QStringLiteral("empty"));
        // A subfolder alone must not produce an entry either.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        const QString archive = m_dir.filePath(QStringLiteral("empty.zip"));
        QCOMPARE(zip::zip_compress(local(folder), local(archive), true), 0);
        QCOMPARE(QFileInfo(archive).size(), 22);   // the end-of-central-directory record only
        QVERIFY(run(QStringLiteral("zipinfo"), {archive}).out.contains("Empty zipfile"));
    }

    void packsASingleFileUnderARelativeName()
    {
        const QString archive = m_dir.filePath(QStringLiteral("single.zip"));
        const QString file = m_tree + QStringLiteral("/OFD.xml");
        QCOMPARE(zip::zip_compress(local(file), local(archive), true), 0);
        // Even with stripping on, a single file keeps its whole path without the leading slash:
        // /tmp/a/W/OFD.xml is stored as tmp/a/W/OFD.xml.
        QCOMPARE(entryNames(archive), QStringList{file.mid(1)});
    }

    void failsAndLeavesNothingBehind_data()
    {
        // Source and target are both relative to the temporary folder.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::newRow("output folder missing") << QStringLiteral("W") << QStringLiteral("missing/out.zip");
        QTest::newRow("output is a folder") << QStringLiteral("W") << QStringLiteral("W/Doc_0");
        QTest::newRow("source missing") << QStringLiteral("nothing-here") << QStringLiteral("out.zip");
        QTest::newRow("source is a link") << QStringLiteral("W/link-to-folder") << QStringLiteral("out.zip");
    }

    void failsAndLeavesNothingBehind()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        // Hidden names are listed too, so a leftover temporary file with a leading dot would be
        // noticed. Doc_0 gets its own listing because one row uses it as the target.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QStringList beforeDoc = QDir(m_tree + QStringLiteral("/Doc_0")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(zip::zip_compress(local(m_dir.filePath(source)), local(m_dir.filePath(target)), true), -1);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(m_tree + QStringLiteral("/Doc_0")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), beforeDoc);
    }

    void keepsAnEarlierArchiveWhenPackingFails()
    {
        const QString archive = m_dir.filePath(QStringLiteral("keep.zip"));
        // The old content is no archive, so any write to the target would show.
        QVERIFY(writeFile(archive, "earlier document"));
        QCOMPARE(zip::zip_compress(local(m_dir.filePath(QStringLiteral("nothing-here"))), local(archive), true), -1);
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("earlier document"));
    }

    void refusesToStoreAFileItCannotRead()
    {
        const QString archive = m_dir.filePath(QStringLiteral("direct.zip"));
        zipFile zf = zipOpen(local(archive).c_str(), APPEND_STATUS_CREATE);
        QVERIFY(zf);
        const zip_fileinfo info {};
        // The last two arguments are method 0 and level 0, so the entry is stored. It stays open
        // across the calls below: a refused file must not stop a good one from being written
        // afterwards.
        QCOMPARE(zipOpenNewFileInZip(zf, "x", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
        QVERIFY(zip::WriteInZipFile(zf, local(m_dir.filePath(QStringLiteral("nothing-here")))) != ZIP_OK);
        QVERIFY(zip::WriteInZipFile(zf, local(m_tree + QStringLiteral("/Doc_0/link-to-file"))) != ZIP_OK);
        QVERIFY(zip::WriteInZipFile(zf, local(m_tree)) != ZIP_OK);
        QCOMPARE(zip::WriteInZipFile(zf, local(m_tree + QStringLiteral("/OFD.xml"))), ZIP_OK);
        // zipClose also finishes an entry that is still open.
        QCOMPARE(zipClose(zf, nullptr), ZIP_OK);
    }
};

// Runs without a GUI application. The moc file has to be included here because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestZip)
#include "TestZip.moc"
