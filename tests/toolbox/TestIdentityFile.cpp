// The identity file: stored forms, padding, expiry, damaged fields and the
// file itself under a temporary install root.
#include "installroot.h"
#include "testfiles.h"
#include "userid.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

long g_now = 0;
long FixedClock() { return g_now; }

const QRegularExpression kStoredForm(QStringLiteral("^\\d+&[0-9A-F]+$"));

}  // namespace

class TestIdentityFile : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QString Dir() const { return m_root.path() + "/userid"; }
    QString File() const { return Dir() + "/userid.dat"; }

    static userid::user Filled(const std::string &usr, const std::string &pwd, long seconds)
    {
        userid::user u;
        u.usr = usr;
        u.pwd = pwd;
        u.timeout_sec = seconds;
        return u;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        InstallRoot::SetRootForTests(m_root.path());
    }

    void init()
    {
        QVERIFY(QDir(Dir()).removeRecursively() && QDir().mkpath(Dir()));
        userid::SetClockForTests(nullptr);
    }

    void cleanupTestCase()
    {
        userid::SetClockForTests(nullptr);
        InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot);
    }

    void storedFormAndPadding_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("hexLength");
        QTest::newRow("1 byte") << QByteArray("a") << 32;
        QTest::newRow("validity 1800") << QByteArray("1800") << 32;
        QTest::newRow("16 bytes, no extra block") << QByteArray(16, 'u') << 32;
        QTest::newRow("17 bytes") << QByteArray(17, 'u') << 64;
        QTest::newRow("32 bytes of UTF-8") << QStringLiteral("用户名用户名用户名用户名用户名用户").toUtf8().left(32) << 64;
    }

    void storedFormAndPadding()
    {
        QFETCH(QByteArray, plain);
        QFETCH(int, hexLength);
        userid::user u;
        std::string stored;
        QVERIFY(u.encrypt(plain.toStdString(), stored));
        const QString text = QString::fromStdString(stored);
        QVERIFY2(kStoredForm.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(text.mid(text.indexOf('&') + 1).size(), hexLength);

        std::string back = "kept:";
        QVERIFY(u.decrypt(stored, back));   // appends, padding included
        QByteArray expected = "kept:" + plain;
        expected.append(QByteArray(hexLength / 2 - plain.size(), '\0'));
        QCOMPARE(QByteArray::fromStdString(back), expected);
    }

    void eachFieldHasItsOwnSeed()
    {
        userid::user u;
        std::string a, b;
        QVERIFY(u.encrypt("same", a));
        QVERIFY(u.encrypt("same", b));
        QVERIFY(a != b);
        std::string untouched = "x";
        QVERIFY(!u.encrypt("", untouched));
        QCOMPARE(untouched, std::string("x"));
    }

    void damagedFieldsGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("stored");
        const QByteArray block(32, 'A');
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no ampersand") << QByteArray("123") + block;
        QTest::newRow("no seed") << "&" + block;
        QTest::newRow("no cipher") << QByteArray("123&");
        QTest::newRow("seed not a number") << "12x&" + block;
        QTest::newRow("seed too large") << "99999999999999999999999&" + block;
        QTest::newRow("odd hex length") << "123&" + block.left(31);
        QTest::newRow("not whole blocks") << "123&" + block.left(30);
        QTest::newRow("lower-case digits") << "123&" + QByteArray(32, 'a');
        QTest::newRow("other characters") << "123&" + block.left(30) + "GG";
        QTest::newRow("carriage return left on the line") << "123&" + block + "\r";
    }

    void damagedFieldsGiveNothing()
    {
        QFETCH(QByteArray, stored);
        userid::user u;
        std::string out;
        QVERIFY(!u.decrypt(stored.toStdString(), out));
        QVERIFY(out.empty());
        u.usr = u.pwd = u.login_time = u.timeout = stored.toStdString();
        QVERIFY(u.get_usr_plain().empty());
        QVERIFY(u.get_pwd_plain().empty());
        QCOMPARE(u.get_timeout_plain(), 0L);
        QVERIFY(u.get_timeout_flag_bool());   // a damaged identity is never valid
    }

    void roundTripThroughTheFile()
    {
        userid::user writer = Filled("operator", QStringLiteral("密码 pass").toStdString(), 1800);
        QVERIFY(writer.set_tofile());
        const QList<QByteArray> lines = testsupport::readAll(File()).split('\n');
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.last().isEmpty());
        const char *tags[] = {"u&", "p&", "l&", "t&"};
        for (int i = 0; i < 4; ++i) {
            QVERIFY(lines.at(i).startsWith(tags[i]));
            QVERIFY(kStoredForm.match(QString::fromLatin1(lines.at(i).mid(2))).hasMatch());
        }
        QVERIFY(!testsupport::readAll(File()).contains("operator"));

        userid::user reader;
        QVERIFY(reader.get_from_file());
        QCOMPARE(reader.get_usr_plain(), std::string("operator") + std::string(8, '\0'));
        QCOMPARE(QString::fromUtf8(reader.get_pwd_plain().c_str()), QStringLiteral("密码 pass"));
        QCOMPARE(reader.get_timeout_plain(), 1800L);
        QVERIFY(!reader.get_timeout_flag_bool());
    }

    void fileIsPrivate()
    {
        QVERIFY(Filled("u", "p", 600).set_tofile());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(File()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        // Also when an older, readable file was there.
        QVERIFY(QFile::setPermissions(File(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(Filled("u", "p", 600).set_tofile());
        QCOMPARE(::stat(QFile::encodeName(File()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    void expiry_data()
    {
        QTest::addColumn<long>("now");
        QTest::addColumn<bool>("expired");
        const long t = 1'700'000'000;
        QTest::newRow("at the time of writing") << t << false;
        QTest::newRow("at T + S") << t + 1800 << false;
        QTest::newRow("at T + S + 1") << t + 1801 << true;
        QTest::newRow("clock set back") << t - 86400 << false;
    }

    void expiry()
    {
        QFETCH(long, now);
        QFETCH(bool, expired);
        g_now = 1'700'000'000;
        userid::SetClockForTests(FixedClock);
        QVERIFY(Filled("u", "p", 1800).set_tofile());
        g_now = now;
        userid::user reader;
        QVERIFY(reader.get_from_file());
        QCOMPARE(reader.get_timeout_flag_bool(), expired);
        QCOMPARE(reader.gettime(), now);
    }

    void refusedWritesKeepTheOldFile_data()
    {
        QTest::addColumn<QByteArray>("usr");
        QTest::addColumn<QByteArray>("pwd");
        QTest::newRow("empty user name") << QByteArray() << QByteArray("p");
        QTest::newRow("empty password") << QByteArray("u") << QByteArray();
    }

    void refusedWritesKeepTheOldFile()
    {
        QFETCH(QByteArray, usr);
        QFETCH(QByteArray, pwd);
        QVERIFY(Filled("old", "old", 600).set_tofile());
        const QByteArray before = testsupport::readAll(File());
        QVERIFY(!Filled(usr.toStdString(), pwd.toStdString(), 600).set_tofile());
        QCOMPARE(testsupport::readAll(File()), before);
    }

    void failedWriteKeepsTheOldFile()
    {
        QVERIFY(Filled("old", "old", 600).set_tofile());
        const QByteArray before = testsupport::readAll(File());
        {
            testsupport::FileSizeLimit limit(64);
            QVERIFY(limit.ok());
            QVERIFY(!Filled("new", "new", 600).set_tofile());
        }
        QCOMPARE(testsupport::readAll(File()), before);
        QCOMPARE(QDir(Dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"userid.dat"});
    }

    void missingFolder()
    {
        QVERIFY(QDir(Dir()).removeRecursively());
        userid::user u = Filled("u", "p", 600);
        QVERIFY(u.getpath().empty());
        QVERIFY(!u.set_tofile());
        QVERIFY(!u.get_from_file());
        QVERIFY(!QFileInfo::exists(Dir()));
    }

    void plantedLinkIsReplacedNotFollowed()
    {
        const QString victim = m_root.path() + "/victim.txt";
        testsupport::writeAll(victim, "keep me");
        QVERIFY(QFile::link(victim, File()));
        QVERIFY(Filled("u", "p", 600).set_tofile());
        QCOMPARE(testsupport::readAll(victim), QByteArray("keep me"));
        QVERIFY(!QFileInfo(File()).isSymLink());
    }

    void readingNeedsAllFourLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("complete");
        QTest::newRow("three tags") << QByteArray("u&1&AA\np&1&AA\nl&1&AA\n") << false;
        QTest::newRow("empty value") << QByteArray("u&1&AA\np&1&AA\nl&1&AA\nt&\n") << false;
        QTest::newRow("other lines ignored, last wins")
            << QByteArray("x&9\nu&1&AA\np&1&AA\nl&1&AA\nt&1&AA\nu&2&BB\nno tag here") << true;
        QTest::newRow("no final line feed") << QByteArray("u&1&AA\np&1&AA\nl&1&AA\nt&1&AA") << true;
    }

    void readingNeedsAllFourLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, complete);
        testsupport::writeAll(File(), content);
        userid::user u;
        QCOMPARE(u.get_from_file(), complete);
        if (complete && content.contains("u&2&BB"))
            QCOMPARE(u.usr, std::string("2&BB"));
    }

    void writingReplacesTheWholeFile()
    {
        QVERIFY(Filled("u", "p", 600).set_tofile());
        const QByteArray first = testsupport::readAll(File());
        testsupport::writeAll(File(), first + "extra line\n");
        QVERIFY(Filled("u", "p", 600).set_tofile());
        const QByteArray second = testsupport::readAll(File());
        QCOMPARE(second.count('\n'), 4);
        QVERIFY(second != first);   // fresh seeds
    }
};

QTEST_GUILESS_MAIN(TestIdentityFile)
#include "TestIdentityFile.moc"
