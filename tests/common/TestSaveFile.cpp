#include "UtilSaveFile.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestSaveFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name);
    }
    static mode_t modeOf(const QString &file)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

private slots:
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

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
        const QByteArray big(1 << 20, 'x');
        QString error;
        bool written = true;
        {
            testsupport::FileSizeLimit limit(sizeLimit ? 4096 : RLIM_INFINITY);
            QVERIFY(limit.ok());
            written = SaveFile::Write(
                path("f"),
                [&](SaveFile::Output &out) {
                    // Like Qt's writers, carry on after a short write and
                    // claim success; without a limit the writer gives up.
                    for (int i = 0; i < 16; ++i)
                        out.write(big.constData(), big.size() / 16);
                    return sizeLimit;
                },
                options, &error);
        }
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QCOMPARE(testsupport::readAll(path("f")), QByteArray("earlier"));
        QCOMPARE(entries(), QStringList{"f"});
    }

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
            QVERIFY(!SaveFile::Write(path("missing/file"), QByteArray("x"), options));
        }
        QVERIFY(QFileInfo(path("folder")).isDir());
        QCOMPARE(entries(), QStringList{"folder"});
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "TestSaveFile.moc"
