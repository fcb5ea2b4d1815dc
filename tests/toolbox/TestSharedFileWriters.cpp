// The files that every user's programs write in folders owned by root
// (userid/, watermark/, scan/): where the folder takes no new file from the
// user, each writer still writes its file, in place, and a full disk or a
// size limit leaves the earlier content byte for byte.
#include "installroot.h"
#include "keyfile.h"
#include "profile.h"
#include "testfiles.h"
#include "userid.h"
#include "watermark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

struct SharedWriter
{
    const char *name;
    const char *folder;
    const char *file;
    std::function<bool(const QString &path)> write;
    QByteArray marker;   // in the new content
};

const QList<SharedWriter> &Writers()
{
    static const QList<SharedWriter> writers {
        {"identity file", "userid", "userid.dat",
         [](const QString &) {
             userid::user u;
             u.usr = "new operator";
             u.pwd = "new password";
             u.timeout_sec = 600;
             return u.set_tofile();
         },
         "u&"},
        {"watermark file", "watermark", "Q_wm.dat",
         [](const QString &) {
             Water::CWatermark mark;
             mark.text = L"new mark";
             return mark.set("Q");
         },
         "text=new mark\n"},
        {"scheme list", "watermark", "list.ini",
         [](const QString &path) {
             return SaveIniFile(path, {{"1/name", "new scheme"}, {"1/text", "new text"}, {"1/size", 36}});
         },
         "name=new scheme"},
        {"printer choice", "watermark", "printer_cfg.ini",
         [](const QString &path) { return SaveIniFile(path, {{"Printer/Q", "new scheme"}}); }, "Q=new scheme"},
        {"scan profile", "scan", "scanApp.conf",
         [](const QString &path) {
             // Larger than the earlier file's blocks, so a full disk
             // refuses it.
             vexa::profile p;
             p.config.file_rule = "new_rule";
             bool existed = false;
             for (int i = 0; i < 40; ++i)
                 p.add_scanner(("scanner " + std::to_string(i)).c_str(), existed);
             return p.save(QFile::encodeName(path).constData());
         },
         "\"new_rule\""},
    };
    return writers;
}

enum Case { Closed, SizeLimit, FullDisk };

QByteArray OldContent()
{
    QByteArray old;
    for (int i = 0; i < 20; ++i)
        old += "earlier content line " + QByteArray::number(i) + "\n";
    return old;
}

ino_t InodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

class TestSharedFileWriters : public QObject
{
    Q_OBJECT
private slots:
    void aClosedFolderStillTakesTheFile_data()
    {
        QTest::addColumn<int>("writer");
        QTest::addColumn<int>("which");
        for (int i = 0; i < Writers().size(); ++i) {
            const char *name = Writers().at(i).name;
            QTest::addRow("%s, closed folder", name) << i << int(Closed);
            QTest::addRow("%s, closed folder, size limit", name) << i << int(SizeLimit);
            // A file that needs no more blocks than it has is written on
            // a full disk too; the profile needs more.
            if (Writers().at(i).folder == QLatin1String("scan"))
                QTest::addRow("%s, closed folder, full disk", name) << i << int(FullDisk);
        }
    }

    void aClosedFolderStillTakesTheFile()
    {
        QFETCH(int, writer);
        QFETCH(int, which);
        const SharedWriter &w = Writers().at(writer);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        InstallRoot::SetRootForTests(root.path());
        const QString folder = root.path() + "/" + w.folder;
        const QString file = folder + "/" + w.file;
        QVERIFY(QDir().mkpath(folder));
        const QByteArray old = OldContent();
        // Root's folder, closed to the user the write runs as (the child
        // drops root); as a normal user, the user's own folder made read-only.
        const mode_t closedMode = ::geteuid() == 0 ? 0755 : 0555;

        auto prepare = [&]() {
            testsupport::writeAll(file, old);
            return ::chmod(QFile::encodeName(file).constData(), 0666) == 0
                   && ::chmod(QFile::encodeName(folder).constData(), closedMode) == 0;
        };
        ino_t inode = 0;
        if (which != FullDisk) {
            QVERIFY(prepare());
            inode = InodeOf(file);
        }
        const int result = testsupport::InChild([&]() -> int {
            if (which == FullDisk) {
                if (!testsupport::MountOwnTmpfs(folder, "size=64k,mode=0755"))
                    return testsupport::kSkipped;
                if (!prepare() || !testsupport::FillFileSystem(folder))
                    return 0;
            }
            std::unique_ptr<testsupport::FileSizeLimit> limit;
            if (which == SizeLimit)
                limit = std::make_unique<testsupport::FileSizeLimit>(16);
            if (!testsupport::DropToNormalUser())
                return 0;
            const bool written = w.write(file);
            const QByteArray now = testsupport::readAll(file);
            if (which != Closed)
                return !written && now == old;
            return written && now.contains(w.marker);
        });
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot);
        if (result == testsupport::kSkipped)
            QSKIP("a small file system of its own needs root");
        QCOMPARE(result, 1);
        if (which == FullDisk)
            return;
        if (which == Closed) {
            QCOMPARE(InodeOf(file), inode);   // written where it stands
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0666));
        } else {
            QCOMPARE(testsupport::readAll(file), old);
        }
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{w.file});
    }
};

QTEST_GUILESS_MAIN(TestSharedFileWriters)
#include "TestSharedFileWriters.moc"
