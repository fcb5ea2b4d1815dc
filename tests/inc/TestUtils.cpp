/*
 * Runs the helper file functions against real files and checks their return value, file contents,
 * inode numbers and what they print to stdout. Tests that touch the disk build their own tree in a
 * fresh temporary directory, so they share no files and can run in any order. Data-driven tests
 * come in pairs: the slot ending in _data fills a table, and its partner runs once per row and
 * fetches the columns by name. The working directory, stdout and the file size limit belong to the
 * whole process, so a test changes them only around the call it checks.
 */
#include "utils.h"

#include "capture.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

namespace {

using testsupport::readAll;
using testsupport::writeAll;

// Returns a temporary, so the pointer in str(x).c_str() lives only to the end of the full
// expression. That is enough for a call argument; a path needed for longer has to be stored in a
// variable first.
std::string str(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

ino_t inode(const QString &path)
{
    // lstat looks at a symbolic link itself, not its target. A missing path yields 0, so two
    // missing files would compare as equal; the tests also check contents for that reason.
    struct stat st {};
    return ::lstat(str(path).c_str(), &st) == 0 ? st.st_ino : 0;
}

// Hands back the entries in the order the helper produced them, even if it reported failure. Pass
// ok to tell an empty folder from one that could not be read.
QStringList listed(const QString &dir, bool recursive, bool *ok = nullptr)
{
    std::vector<std::string> list;
    const bool result = helper::enum_directory(str(dir).c_str(), list, recursive);
    if (ok)
        *ok = result;
    QStringList out;
    for (const std::string &entry : list)
        out << QString::fromStdString(entry);
    return out;
}

}  // namespace

// Qt Test calls each private slot as a test, except those ending in _data. A failing QVERIFY or
// QCOMPARE returns from the enclosing function, so clean-up has to come before the checks or sit
// in a destructor.
class TestUtils : public QObject
{
    Q_OBJECT

private slots:
    void createDirectoryMakesEveryMissingParent()
    {
        QTemporaryDir tmp;
        // None of x, y and z exists yet, so a single call has to create three levels.
        const QString path = tmp.filePath("x/y/z");
        QVERIFY(helper::create_directory(str(path).c_str()));
        QVERIFY(QFileInfo(path).isDir());
        // A trailing "/" and an existing tree are harmless and print nothing.
        const QByteArray said = testsupport::CapturedOutput(STDOUT_FILENO, [&] { QVERIFY(helper::create_directory(str(path + "/").c_str())); });
        QCOMPARE(said, QByteArray());
    }

    void createDirectoryWithoutSlashCreatesNothing()
    {
        QTemporaryDir tmp;
        // The relative name below resolves against the working directory, so the test moves into
        // tmp, where a wrongly created folder would be found. The old directory is restored before
        // the checks, since a failed check would skip the restore.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.path()));
        bool result = false;
        const QByteArray said = testsupport::CapturedOutput(STDOUT_FILENO, [&] { result = helper::create_directory("plainname"); });
        QDir::setCurrent(previous);
        QVERIFY(result);
        QCOMPARE(said, QByteArray("dir is not directory!/n"));
        QVERIFY(!QFileInfo::exists(tmp.filePath("plainname")));
    }

    void createDirectoryReportsAFileInTheWay()
    {
        QTemporaryDir tmp;
        writeAll(tmp.filePath("file"), "x");
        // Kept in a variable because both the call and the expected message use it. The parent
        // "file" is a regular file, so nothing can be created below it.
        const std::string path = str(tmp.filePath("file/sub"));
        bool result = false;
        const QByteArray said = testsupport::CapturedOutput(STDOUT_FILENO, [&] { result = helper::create_directory(path.c_str()); });
        QVERIFY(result);  // failures are only printed
        QVERIFY(said.contains(QByteArray::fromStdString(path) + " created failed!/n"));
        QVERIFY(QFileInfo(tmp.filePath("file")).isFile());
    }

    void getFileDirectory_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("nested") << QByteArray("a/b/c.txt") << QByteArray("a/b");
        QTest::newRow("bare name") << QByteArray("c.txt") << QByteArray(".");
        QTest::newRow("in the root") << QByteArray("/c") << QByteArray("/");
        // The trailing slash does not count as an empty last part: "a/b/" is treated like "a/b",
        // whose folder is "a".
        QTest::newRow("trailing slash") << QByteArray("a/b/") << QByteArray("a");
        QTest::newRow("the root") << QByteArray("/") << QByteArray("/");
    }

    void getFileDirectory()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, folder);
        QCOMPARE(QByteArray::fromStdString(helper::get_file_directory(path.constData())), folder);
    }

    void combinePathFile_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        // An empty QByteArray turns into an empty string, not a null pointer, so a null name needs
        // its own column.
        QTest::addColumn<bool>("nullName");
        QTest::addColumn<QByteArray>("joined");
        QTest::newRow("plain") << QByteArray("a") << QByteArray("b") << false << QByteArray("a/b");
        // Leading blanks and then one slash are dropped from the name, and the folder's own slash
        // is not doubled: "a/" and "  /b" give "a/b". In the next row "//b" loses one slash, and
        // the separator brings it to "a//b".
        QTest::newRow("blanks and a slash") << QByteArray("a/") << QByteArray("  /b") << false << QByteArray("a/b");
        QTest::newRow("only one slash skipped") << QByteArray("a") << QByteArray("//b") << false << QByteArray("a//b");
        // No separator is added after an empty folder, otherwise the relative name "b" would turn
        // into the absolute "/b".
        QTest::newRow("empty folder") << QByteArray("") << QByteArray("b") << false << QByteArray("b");
        QTest::newRow("empty folder, absolute name") << QByteArray("") << QByteArray("/b") << false << QByteArray("b");
        QTest::newRow("null name") << QByteArray("a") << QByteArray() << true << QByteArray("a/");
        QTest::newRow("empty name") << QByteArray("a/") << QByteArray("") << false << QByteArray("a/");
    }

    void combinePathFile()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(bool, nullName);
        QFETCH(QByteArray, joined);
        const std::string nameText = name.toStdString();
        const std::string result =
            helper::combine_path_file(folder.toStdString().c_str(), nullName ? nullptr : nameText.c_str());
        QCOMPARE(QByteArray::fromStdString(result), joined);
    }

    void copyFileIntoAFolderReplacesAnEarlierCopy()
    {
        QTemporaryDir tmp;
        writeAll(tmp.filePath("page.jpg"), "new page");
        QVERIFY(QDir().mkdir(tmp.filePath("out")));
        writeAll(tmp.filePath("out/page.jpg"), "earlier copy");
        // A second name for the earlier copy shows that it was replaced, not rewritten.
        QCOMPARE(::link(str(tmp.filePath("out/page.jpg")).c_str(), str(tmp.filePath("earlier")).c_str()), 0);

        // The target is a folder, so the source's file name is appended to it, giving
        // out/page.jpg.
        QVERIFY(helper::copy_file(str(tmp.filePath("page.jpg")).c_str(), str(tmp.filePath("out")).c_str(), true));
        QCOMPARE(readAll(tmp.filePath("out/page.jpg")), QByteArray("new page"));
        QCOMPARE(readAll(tmp.filePath("earlier")), QByteArray("earlier copy"));
        QVERIFY(inode(tmp.filePath("out/page.jpg")) != inode(tmp.filePath("earlier")));
    }

    void copyFileWithoutReplaceOverwritesInPlace()
    {
        QTemporaryDir tmp;
        writeAll(tmp.filePath("src"), "short");
        // Longer than the source on purpose: without truncation the result would be "shortger
        // earlier content".
        writeAll(tmp.filePath("dest"), "a longer earlier content");
        const ino_t before = inode(tmp.filePath("dest"));
        QVERIFY(helper::copy_file(str(tmp.filePath("src")).c_str(), str(tmp.filePath("dest")).c_str(), false));
        QCOMPARE(readAll(tmp.filePath("dest")), QByteArray("short"));
        QCOMPARE(inode(tmp.filePath("dest")), before);
    }

    void copyFileOntoItselfKeepsTheData_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("dest");
        QTest::newRow("same path") << false << "page.jpg";
        QTest::newRow("same path, replace") << true << "page.jpg";
        // With "." the target becomes the same file under a differently spelled path, so comparing
        // the path strings is not enough to notice it.
        QTest::newRow("its folder") << false << ".";
        QTest::newRow("its folder, replace") << true << ".";
    }

    void copyFileOntoItselfKeepsTheData()
    {
        QFETCH(bool, replace);
        QFETCH(QString, dest);
        QTemporaryDir tmp;
        const QString page = tmp.filePath("page.jpg");
        writeAll(page, "the only copy");
        const ino_t before = inode(page);
        // Truncating or removing the target first would destroy the source here. The call has to
        // succeed and leave the same inode in place.
        QVERIFY(helper::copy_file(str(page).c_str(), str(tmp.filePath(dest)).c_str(), replace));
        QCOMPARE(readAll(page), QByteArray("the only copy"));
        QCOMPARE(inode(page), before);
    }

    void copyFileCreatesTheTargetFolderAndCopiesLargeFiles()
    {
        QTemporaryDir tmp;
        // 24593 bytes, three full blocks of 8192 and a rest of 17, so a copy loop with that block
        // size or a smaller one must repeat and also handle a partial last read.
        QByteArray big(3 * 8192 + 17, '\0');
        // Since 7 is odd, the pattern passes through all 256 byte values before it repeats: 0, 7,
        // up to 252, then 259 wraps to 3. Zero bytes in the middle must not end the copy.
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 7);
        writeAll(tmp.filePath("src"), big);
        const QString dest = tmp.filePath("new/deeper/copy");
        QVERIFY(helper::copy_file(str(tmp.filePath("src")).c_str(), str(dest).c_str(), true));
        QCOMPARE(readAll(dest), big);
    }

    void copyFileFails_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dest");
        // In this row and the next, the target already holds good data, so the source must prove
        // readable before the target is truncated.
        QTest::newRow("missing source") << "missing" << "dest";
        QTest::newRow("source is a folder") << "folder" << "dest";
        QTest::newRow("target cannot be created") << "src" << "plain/dest";
    }

    void copyFileFails()
    {
        QFETCH(QString, src);
        QFETCH(QString, dest);
        QTemporaryDir tmp;
        writeAll(tmp.filePath("src"), "data");
        writeAll(tmp.filePath("dest"), "a good earlier copy");
        writeAll(tmp.filePath("plain"), "a file where a folder should be");
        QVERIFY(QDir().mkdir(tmp.filePath("folder")));
        // Starts as true so that only a real false from the call passes. Whatever the call prints
        // is captured and dropped.
        bool result = true;
        testsupport::CapturedOutput(STDOUT_FILENO, [&] {
            result = helper::copy_file(str(tmp.filePath(src)).c_str(), str(tmp.filePath(dest)).c_str(), false);
        });
        QVERIFY(!result);
        QCOMPARE(readAll(tmp.filePath("dest")), QByteArray("a good earlier copy"));
        QCOMPARE(readAll(tmp.filePath("plain")), QByteArray("a file where a folder should be"));
    }

    // On Linux /dev/full opens normally and fails on writing with ENOSPC, so the error appears
    // only after both files are open.
    void copyFileReportsAShortWrite()
    {
        QTemporaryDir tmp;
        writeAll(tmp.filePath("src"), QByteArray(20000, 'x'));
        // /dev/full takes no byte; replace false, so it is opened, never removed.
        QVERIFY(!helper::copy_file(str(tmp.filePath("src")).c_str(), "/dev/full", false));
        QVERIFY(QFileInfo::exists("/dev/full"));
    }

    void writeBufferReplacesTheFile()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("Doc_0/Res/image.jpg");
        QVERIFY(QDir().mkpath(tmp.filePath("Doc_0/Res")));
        writeAll(path, "an older and longer content");
        // The length is explicit because the first byte is zero; without it the array would end
        // there and be empty.
        const QByteArray bytes("\x00\xff\x10 page", 8);
        QVERIFY(helper::write_buffer_to_file(str(path).c_str(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                                             static_cast<uint32_t>(bytes.size())));
        QCOMPARE(readAll(path), bytes);
        const unsigned char one = 1;
        // Unlike copy_file, this helper does not create a missing parent folder.
        QVERIFY(!helper::write_buffer_to_file(str(tmp.filePath("missing/file")).c_str(), &one, 1));
    }

    void writeBufferReportsAShortWrite()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("big");
        const QByteArray bytes(4096, 'x');
        // Declared outside the block so the result outlives the limit object, whose destructor
        // runs before the check. If the bytes pass through a buffer, the error may surface only on
        // flush or close, so the result must cover those too.
        bool ok;
        {
            testsupport::FileSizeLimit limit(100);
            QVERIFY(limit.ok());
            ok = helper::write_buffer_to_file(str(path).c_str(),
                                              reinterpret_cast<const unsigned char *>(bytes.constData()), 4096);
        }
        QVERIFY(!ok);
    }

    void enumDirectoryPutsAFolderBeforeItsContents()
    {
        QTemporaryDir tmp;
        const QString a = tmp.filePath("a");
        QVERIFY(QDir().mkpath(a + "/s"));
        writeAll(a + "/f", "f");
        writeAll(a + "/s/g", "g");

        bool ok = false;
        const QStringList all = listed(a, true, &ok);
        QVERIFY(ok);
        // Directory order is unspecified, so names are compared in a sorted copy, while the
        // unsorted list is kept for the order check.
        QStringList sorted = all;
        sorted.sort();
        QCOMPARE(sorted, (QStringList{a + "/f", a + "/s", a + "/s/g"}));
        // Walked backwards, such a list gives contents before their folder, the order that
        // removing folders needs.
        QVERIFY(all.indexOf(a + "/s") < all.indexOf(a + "/s/g"));

        QStringList top = listed(a, false);
        top.sort();
        QCOMPARE(top, (QStringList{a + "/f", a + "/s"}));

        // ok is still true from the first listing, so this also proves that failure is reported.
        QVERIFY(listed(tmp.filePath("missing"), true, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void deleteDirectoryLeavesLinkedFoldersAlone()
    {
        QTemporaryDir tmp;
        const QString outside = tmp.filePath("outside");
        QVERIFY(QDir().mkpath(outside));
        writeAll(outside + "/keep.txt", "keep");
        const QString tree = tmp.filePath("tree");
        QVERIFY(QDir().mkpath(tree + "/sub/deeper"));
        writeAll(tree + "/sub/deeper/page.jpg", "page");
        // Following this link would delete keep.txt outside the tree; only the link itself may go.
        QCOMPARE(::symlink(str(outside).c_str(), str(tree + "/sub/link").c_str()), 0);
        // Looking up this link's target fails, yet the link must still be removed, because a
        // folder that is not empty cannot be deleted.
        QCOMPARE(::symlink("nowhere", str(tree + "/dangling").c_str()), 0);

        QVERIFY(helper::delete_directory(str(tree).c_str()));
        QVERIFY(!QFileInfo::exists(tree));
        QCOMPARE(readAll(outside + "/keep.txt"), QByteArray("keep"));
    }

    void deleteDirectoryOnAMissingFolderDoesNothing()
    {
        QTemporaryDir tmp;
        QVERIFY(!helper::delete_directory(str(tmp.filePath("missing")).c_str()));
        QVERIFY(QFileInfo(tmp.path()).isDir());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include follows
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUtils)
#include "TestUtils.moc"
