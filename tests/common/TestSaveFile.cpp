/*
 * Checks how the SaveFile functions treat real files in a temporary folder: replacing writes
 * through Write, overwrites of an existing file through OverwriteInPlace, and files open to
 * several users through WriteShared. init empties the folder before each test and each data row,
 * so the tests can reuse short names and compare whole folder listings to notice a leftover file.
 * Most tests set up an earlier file, link or folder, call one function, then read back content,
 * mode and link state. Cases that need a full file system or another user run their body in a
 * child and hand the verdict back as an int.
 */
#include "UtilSaveFile.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

class TestSaveFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QStringList entries() const
    {
        // Hidden and System are listed too, so a leftover dot file, a dangling link or a FIFO
        // shows up in the comparison. Sorting by name keeps the result independent of the order on
        // disk.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name);
    }
    // Uses lstat, so a link is judged by its own mode and not by its target's. The mask keeps the
    // permission bits with setuid, setgid and sticky, and drops the file type. A failed call gives
    // 0, which no test here expects.
    static mode_t modeOf(const QString &file)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // The inode number tells an overwrite from a replacement: a new file renamed over the old one
    // has another inode, while writing into the old file keeps it.
    static ino_t inodeOf(const QString &file)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
    }

    // A folder that takes no new file from the user the writes run as (the
    // child drops root, see DropToNormalUser), holding "f", which every
    // user may write, with `old` in it.
    void makeClosedFolder(const QByteArray &old)
    {
        QVERIFY(QDir().mkpath(path("closed")));
        testsupport::writeAll(path("closed/f"), old);
        // The mode is set explicitly because the umask would take bits from the mode given at
        // creation.
        QCOMPARE(::chmod(QFile::encodeName(path("closed/f")).constData(), 0666), 0);
        // For root, 0755 is closed enough, since the child becomes another user without write
        // permission. Without root the child stays the folder's owner, so the owner's own write
        // bit has to go: 0555.
        QCOMPARE(::chmod(QFile::encodeName(path("closed")).constData(), ::geteuid() == 0 ? 0755 : 0555), 0);
    }
    // Deleting an entry needs write permission on its folder, so the folder must be opened again
    // before init or the temporary folder's destructor can clear it away.
    void openClosedFolder() { ::chmod(QFile::encodeName(path("closed")).constData(), 0755); }

private slots:
    void init()
    {
        // QTemporaryDir makes its folder for the owner alone, while mkpath leaves the mode to the
        // umask. With the usual 022 other users can then enter, which the child in the closed
        // folder test needs after it drops root.
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    // Crosses both targets with two ways to fail: the writer returns false itself, or the writes
    // run into a size limit while the writer still returns true.
    void aWriterThatFailsKeepsTheEarlierFile_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("sizeLimit");  // else the writer gives up
        QTest::newRow("document, writer gives up") << int(SaveFile::Target::Document) << false;
        QTest::newRow("document, past a size limit") << int(SaveFile::Target::Document) << true;
        QTest::newRow("private, writer gives up") << int(SaveFile::Target::PrivateReplace) << false;
        QTest::newRow("private, past a size limit") << int(SaveFile::Target::PrivateReplace) << true;
    }

    void aWriterThatFailsKeepsTheEarlierFile()
    {
        QFETCH(int, target);
        QFETCH(bool, sizeLimit);
        SaveFile::Options options;
        options.target = SaveFile::Target(target);
        QVERIFY(SaveFile::Write(path("f"), QByteArray("earlier"), options));
        // 1 MiB goes out in 16 pieces of 65536 bytes, so the first piece already passes the limit
        // of 4096.
        const QByteArray big(1 << 20, 'x');
        QString error;
        bool written = true;
        {
            // The inner braces end the limit before the results are checked. RLIM_INFINITY leaves
            // the "gives up" rows unlimited.
            testsupport::FileSizeLimit limit(sizeLimit ? 4096 : RLIM_INFINITY);
            QVERIFY(limit.ok());
            written = SaveFile::Write(
                path("f"),
                [&](SaveFile::Output &out) {
                    // Like Qt's writers, carry on after a short write and
                    // claim success; without a limit the writer gives up.
                    for (int i = 0; i < 16; ++i)
                        out.write(big.constData(), big.size() / 16);
                    // With the limit this returns true, so Write has to notice the failed output
                    // by itself. Without it every piece is written and the false return alone must
                    // discard them.
                    return sizeLimit;
                },
                options, &error);
        }
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QCOMPARE(testsupport::readAll(path("f")), QByteArray("earlier"));
        // Nothing but "f" may remain, so a half-written temporary file would fail here.
        QCOMPARE(entries(), QStringList{"f"});
    }

    // A document saved through a link lands in the link's target: the link stays a link, and the
    // target keeps the mode 0664 it was given between the two writes.
    void aDocumentKeepsItsPermissionsAndFollowsALink()
    {
        QVERIFY(SaveFile::Write(path("real"), QByteArray("one")));
        QVERIFY(::chmod(QFile::encodeName(path("real")).constData(), 0664) == 0);
        QVERIFY(QFile::link(path("real"), path("link")));
        QVERIFY(SaveFile::Write(path("link"), QByteArray("two")));
        QVERIFY(QFileInfo(path("link")).isSymLink());
        QCOMPARE(testsupport::readAll(path("real")), QByteArray("two"));
        QCOMPARE(modeOf(path("real")), mode_t(0664));
    }

    // The opposite of the document case: the link itself gives way to a new regular file with mode
    // 0600, and the file it pointed to is not touched.
    void aPrivateFileReplacesALinkAtItsName()
    {
        QVERIFY(SaveFile::Write(path("victim"), QByteArray("keep")));
        QVERIFY(QFile::link(path("victim"), path("page")));
        SaveFile::Options options;
        options.target = SaveFile::Target::PrivateReplace;
        QVERIFY(SaveFile::Write(path("page"), QByteArray("page data"), options));
        QVERIFY(!QFileInfo(path("page")).isSymLink());
        QCOMPARE(testsupport::readAll(path("page")), QByteArray("page data"));
        QCOMPARE(testsupport::readAll(path("victim")), QByteArray("keep"));
        QCOMPARE(modeOf(path("page")), mode_t(0600));
    }

    void aFolderInPlaceOrAMissingFolderIsReported()
    {
        QVERIFY(QDir().mkpath(path("folder")));
        for (const SaveFile::Target target : {SaveFile::Target::Document, SaveFile::Target::PrivateReplace}) {
            SaveFile::Options options;
            options.target = target;
            QString error;
            QVERIFY(!SaveFile::Write(path("folder"), QByteArray("x"), options, &error));
            QVERIFY(!error.isEmpty());
            // The parent folder is not created on demand; the listing after the loop would show
            // "missing" if it were.
            QVERIFY(!SaveFile::Write(path("missing/file"), QByteArray("x"), options));
        }
        QVERIFY(QFileInfo(path("folder")).isDir());
        QCOMPARE(entries(), QStringList{"folder"});
    }

    // The new content is 65536 bytes. In the first row the old file is below the limit of 4096 and
    // only the growth passes it; in the second the old file is already larger than the limit; in
    // the third no block is free.
    void inPlaceKeepsTheEarlierContentWhenTheSpaceIsNotThere_data()
    {
        QTest::addColumn<int>("oldSize");
        QTest::addColumn<int>("limit");   // 0: a full file system
        QTest::newRow("size limit, the file would grow past it") << 300 << 4096;
        QTest::newRow("size limit below the earlier size") << 8192 << 4096;
        QTest::newRow("full file system") << 300 << 0;
    }

    // The earlier content survives byte for byte: nothing is written before
    // the new size is reserved.
    void inPlaceKeepsTheEarlierContentWhenTheSpaceIsNotThere()
    {
        QFETCH(int, oldSize);
        QFETCH(int, limit);
        QByteArray old;
        // Numbered lines make any changed or cut part visible. Whole lines are added, so the size
        // can pass oldSize a little: for 300 it is 20 lines, 10 of 15 bytes and 10 of 16, together
        // 310.
        for (int i = 0; old.size() < oldSize; ++i)
            old += "earlier line " + QByteArray::number(i) + "\n";
        const QByteArray bigger(64 * 1024, 'n');
        const QString folder = path("fs");
        QVERIFY(QDir().mkpath(folder));
        // The body answers through its return value: 1 when all held, 0 when the setup or a check
        // failed, and kSkipped when the file system could not be mounted.
        const int result = testsupport::InChild([&]() -> int {
            if (limit == 0 && !testsupport::MountOwnTmpfs(folder, "size=64k"))
                return testsupport::kSkipped;
            const QString file = folder + "/f";
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(old) != old.size() || !out.flush())
                return 0;
            out.close();
            if (limit == 0 && !testsupport::FillFileSystem(folder))
                return 0;
            // The limit starts only after the old file is written, as the 8192 byte row would
            // otherwise fail in its own setup.
            std::unique_ptr<testsupport::FileSizeLimit> sizeLimit;
            if (limit > 0)
                sizeLimit = std::make_unique<testsupport::FileSizeLimit>(rlim_t(limit));
            QString error;
            const bool written = SaveFile::OverwriteInPlace(file, bigger, &error);
            sizeLimit.reset();
            return !written && !error.isEmpty() && testsupport::readAll(file) == old;
        });
        if (result == testsupport::kSkipped)
            QSKIP("a small file system of its own needs root");
        QCOMPARE(result, 1);
    }

    // OverwriteInPlace accepts neither a link, whose target must stay as it is, nor a FIFO. An
    // ordinary blocking open of a FIFO for writing waits for a reader, and there is none here, so
    // it also matters that the call returns. A missing file is refused and not created.
    void inPlaceRefusesALinkAndAFifo()
    {
        testsupport::writeAll(path("victim"), "keep");
        QVERIFY(QFile::link(path("victim"), path("link")));
        QVERIFY(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0666) == 0);
        QString error;
        QVERIFY(!SaveFile::OverwriteInPlace(path("link"), "new", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!SaveFile::OverwriteInPlace(path("fifo"), "new"));
        QVERIFY(!SaveFile::OverwriteInPlace(path("missing"), "new"));
        QCOMPARE(testsupport::readAll(path("victim")), QByteArray("keep"));
        QVERIFY(!QFileInfo::exists(path("missing")));
    }

    // The file holds 300 bytes beforehand. The longer content must grow it, and the shorter and
    // empty ones must cut off the old tail.
    void aSharedFileInAClosedFolderIsWrittenInPlace_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("longer") << QByteArray(5000, 'L');
        QTest::newRow("shorter") << QByteArray("short\n");
        QTest::newRow("empty") << QByteArray();
    }

    void aSharedFileInAClosedFolderIsWrittenInPlace()
    {
        QFETCH(QByteArray, content);
        makeClosedFolder(QByteArray(300, 'o'));
        const ino_t inode = inodeOf(path("closed/f"));
        const int result = testsupport::InChild([&] {
            return testsupport::DropToNormalUser() && SaveFile::WriteShared(path("closed/f"), content);
        });
        // Opened before the checks, because a failing QCOMPARE leaves the test at once and the
        // folder would stay closed.
        openClosedFolder();
        QCOMPARE(result, 1);
        QCOMPARE(testsupport::readAll(path("closed/f")), content);
        // The same inode shows that the existing file was written into and not replaced.
        QCOMPARE(inodeOf(path("closed/f")), inode);
        QCOMPARE(modeOf(path("closed/f")), mode_t(0666));
        QCOMPARE(QDir(path("closed")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"f"});
    }

    // Both a working and a dangling link are replaced by a regular file, and neither target is
    // changed or created. The mode must be exactly 0666, so a umask such as 022 may not reduce it
    // to 0644.
    void aSharedFileReplacesALinkAndKeepsItsMode()
    {
        testsupport::writeAll(path("victim"), "keep");
        QVERIFY(QFile::link(path("victim"), path("link")));
        QVERIFY(QFile::link(path("nowhere"), path("dangling")));
        SaveFile::Shared how;
        how.mode = 0666;
        for (const char *name : {"link", "dangling"}) {
            QVERIFY(SaveFile::WriteShared(path(name), "shared", how));
            QVERIFY(!QFileInfo(path(name)).isSymLink());
            QCOMPARE(testsupport::readAll(path(name)), QByteArray("shared"));
            QCOMPARE(modeOf(path(name)), mode_t(0666));
        }
        QCOMPARE(testsupport::readAll(path("victim")), QByteArray("keep"));
        QVERIFY(!QFileInfo::exists(path("nowhere")));
        // An existing file keeps its mode through the replacement.
        QCOMPARE(::chmod(QFile::encodeName(path("link")).constData(), 0604), 0);
        // "how" still asks for 0666, but the mode found on the existing file, 0604, wins.
        QVERIFY(SaveFile::WriteShared(path("link"), "again", how));
        QCOMPARE(modeOf(path("link")), mode_t(0604));
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "TestSaveFile.moc"
