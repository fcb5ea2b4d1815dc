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

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

long g_now = 0;
// Tests move time by assigning g_now once this is installed with SetClockForTests; the clock
// stands still between assignments.
long FixedClock() { return g_now; }

long g_nextRandom = 0;
// Steps before returning, so from g_nextRandom = 0 the draws are 11, 22, 33 and 44. With the clock
// at 1700000000 they give the seeds 1700000011 to 1700000044, taken in the order u, p, l, t.
long CountingRandom()
{
    g_nextRandom += 11;
    return g_nextRandom;
}

// Decimal seed, ampersand, upper-case hex. The line's tag is not part of it, so a caller cuts off
// "u&" and the like first, and the number of digits has to be checked separately.
const QRegularExpression kStoredForm(QStringLiteral("^\\d+&[0-9A-F]+$"));

}  // namespace

// Writes, damages and reads back a real userid.dat below a temporary install root, with the clock
// and the random source replaced where a result must be exact. Filled() holds plain text for
// set_tofile(), while a user loaded by get_from_file() holds the stored text, which the
// get_..._plain() methods decrypt. Tests share the folder and the two hooks, so init() puts both
// back to a known state and the tests do not depend on their order.
class TestIdentityFile : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QString Dir() const { return m_root.path() + "/userid"; }
    QString File() const { return Dir() + "/userid.dat"; }

    static struct stat StatOf(const QString &path)
    {
        // Zeroed first because the result of stat is not checked: for a missing file the mode
        // stays 0, and a comparison with the expected mode fails.
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st;
    }

    // Whether this process may give its files the group.
    static bool MaySetGroup(gid_t gid)
    {
        // The effective group is asked for on its own, since getgroups need not list it.
        if (::geteuid() == 0 || ::getegid() == gid)
            return true;
        gid_t groups[256];
        const int n = ::getgroups(256, groups);
        // getgroups gives -1 on failure, also when there are more than 256 groups; max turns that
        // into an empty range, and the answer is then false.
        return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
    }

    // The strings go in as plain text and the validity as a number of seconds. The login time is
    // not set here: it comes from the clock when the file is written.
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
        // Open to other users, as the install tree is: the print path's
        // reader runs as one.
        QVERIFY(QFile::setPermissions(m_root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
        InstallRoot::SetRootForTests(m_root.path());
    }

    void init()
    {
        // An empty folder for each test, also after missingFolder(), which leaves none behind.
        QVERIFY(QDir(Dir()).removeRecursively() && QDir().mkpath(Dir()));
        // A test that fails half-way leaves its hooks installed, so they are taken out here and
        // not at the end of the tests.
        userid::SetClockForTests(nullptr);
        userid::SetRandomForTests(nullptr);
    }

    void cleanupTestCase()
    {
        userid::SetClockForTests(nullptr);
        userid::SetRandomForTests(nullptr);
        InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot);
    }

    void storedFormAndPadding_data()
    {
        // Two digits per byte, counted over whole 16-byte blocks: 17 bytes are padded to 32 and
        // give 64 digits.
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("hexLength");
        QTest::newRow("1 byte") << QByteArray("a") << 32;
        QTest::newRow("validity 1800") << QByteArray("1800") << 32;
        // Zero padding adds nothing to a full block, where PKCS#7 padding would add a second one
        // and give 64 digits.
        QTest::newRow("16 bytes, no extra block") << QByteArray(16, 'u') << 32;
        QTest::newRow("17 bytes") << QByteArray(17, 'u') << 64;
        // The 17 characters are 51 bytes; the cut at 32 leaves ten whole characters and two bytes
        // of the eleventh. The field is handled as bytes, so a split character must survive too.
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
        // The number of zero bytes is the block length less the text: for "a" it is 32 / 2 - 1 =
        // 15.
        expected.append(QByteArray(hexLength / 2 - plain.size(), '\0'));
        QCOMPARE(QByteArray::fromStdString(back), expected);
    }

    // The file as the print path's reader expects it, for fixed seeds (the
    // random parts 11, 22, 33 and 44 plus the time 1700000000). The lines
    // were made outside this program: for each seed, key and vector are four
    // big-endian CRC-32 words (Python's zlib.crc32) over the 8 little-endian
    // bytes of a 64-bit step on the seed (key: +0x13, ^0x2B, *0x35, -0x47;
    // vector: +0x59, ^0x61, *0x7D, -0x83); the field, zero-padded to whole
    // blocks, went through
    //   openssl enc -aes-128-cbc -K <key hex> -iv <vector hex> -nopad
    // and was written in upper-case hex. A change to a step or a constant
    // breaks the reader's contract and this test.
    void storedLinesAreTheReadersContract()
    {
        // The name has 19 bytes and needs two blocks, hence 64 digits; the 11-byte password, the
        // time and the validity fit in one block each, hence 32.
        const QByteArray expected =
            "u&1700000011&7B80517DAE2038D9D4CBFE7D8B5B9C77B17441A3E1851B2F745592DC884D59B0\n"
            "p&1700000022&806CE5DC6406DC311F7794C056240BAA\n"
            "l&1700000033&38F397D5E124BF842400847654A0629A\n"
            "t&1700000044&33963C21279BF9AF93D47BD0E264A934\n";
        g_now = 1'700'000'000;
        // Has to be reset before the write, or the seeds continue from an earlier draw and no line
        // matches.
        g_nextRandom = 0;
        userid::SetClockForTests(FixedClock);
        userid::SetRandomForTests(CountingRandom);
        QVERIFY(Filled("print.operator.0017", QStringLiteral("密码 pass").toStdString(), 1800).set_tofile());
        QCOMPARE(testsupport::readAll(File()), expected);

        // Only the random source goes back to normal. The clock stays at 1700000000, because by
        // the real time this identity would have expired and the last check would fail.
        userid::SetRandomForTests(nullptr);
        // The reader gets the literal text and not what set_tofile() left, so reading is tested
        // against the contract by itself.
        testsupport::writeAll(File(), expected);
        userid::user reader;
        QVERIFY(reader.get_from_file());
        // The padding stays in the plain name: 32 bytes less the 19 of the text leave 13 zeros.
        QCOMPARE(reader.get_usr_plain(), std::string("print.operator.0017") + std::string(13, '\0'));
        // c_str() ends the text at the first zero byte, which drops the five bytes of padding.
        QCOMPARE(QString::fromUtf8(reader.get_pwd_plain().c_str()), QStringLiteral("密码 pass"));
        QCOMPARE(reader.get_timeout_plain(), 1800L);
        QVERIFY(!reader.get_timeout_flag_bool());
    }

    void eachFieldHasItsOwnSeed()
    {
        userid::user u;
        std::string a, b;
        // Equal text must not give equal stored fields, or the file would show that two fields
        // match. This runs with the normal random source.
        QVERIFY(u.encrypt("same", a));
        QVERIFY(u.encrypt("same", b));
        QVERIFY(a != b);
        std::string untouched = "x";
        // Empty text is refused and the output left alone, so a caller's string is not half
        // changed.
        QVERIFY(!u.encrypt("", untouched));
        QCOMPARE(untouched, std::string("x"));
    }

    void damagedFieldsGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("stored");
        // 32 valid digits, one whole block. The rows built on it are thus wrong only in the way
        // their name says.
        const QByteArray block(32, 'A');
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no ampersand") << QByteArray("123") + block;
        QTest::newRow("no seed") << "&" + block;
        QTest::newRow("no cipher") << QByteArray("123&");
        QTest::newRow("seed not a number") << "12x&" + block;
        QTest::newRow("seed too large") << "99999999999999999999999&" + block;
        QTest::newRow("odd hex length") << "123&" + block.left(31);
        // 30 digits are 15 bytes: an even count, but one byte short of a block.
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
        // The members are filled directly, as get_from_file() would leave them, because reading
        // the file does not decrypt the fields and damage shows only in the getters.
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
        // Four lines, each ended by a line feed, split into five parts with the last one empty.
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

    // The print path reads the file as lp (a CUPS filter): a new file is
    // 0640 with group lp where this process may set that group, else 0644;
    // so is an older file that lp could not read (0600, as an earlier
    // version wrote it).
    void theFileIsReadableByThePrintPath_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("new file") << false;
        QTest::newRow("older private file") << true;
    }

    void theFileIsReadableByThePrintPath()
    {
        QFETCH(bool, older);
        if (older) {
            // Only the file's presence and its 0600 mode matter here; the content is replaced by
            // the write.
            testsupport::writeAll(File(), "u&1&AA\n");
            QVERIFY(QFile::setPermissions(File(), QFile::ReadOwner | QFile::WriteOwner));
        }
        QVERIFY(Filled("u", "p", 600).set_tofile());
        const struct stat st = StatOf(File());
        const group *lp = ::getgrnam("lp");
        if (lp && MaySetGroup(lp->gr_gid)) {
            QCOMPARE(st.st_mode & 07777, mode_t(0640));
            QCOMPARE(st.st_gid, lp->gr_gid);
        } else {
            QCOMPARE(st.st_mode & 07777, mode_t(0644));
        }
        const passwd *reader = ::getpwnam("lp");
        if (::geteuid() != 0 || !reader)
            return;   // only root can become lp
        // Giving up root cannot be undone in this process, so the read as lp happens in a child
        // and comes back as 1 or 0.
        const int opened = testsupport::InChild([&] {
            // The user id goes last: once it is no longer root, the process may not change its
            // groups. Root's extra groups are dropped first, as they could open the file where lp
            // could not. A failed step counts as not opened.
            if (::setgroups(0, nullptr) != 0 || ::setgid(reader->pw_gid) != 0 || ::setuid(reader->pw_uid) != 0)
                return 0;
            userid::user u;
            return u.get_from_file() ? 1 : 0;
        });
        QCOMPARE(opened, 1);
    }

    void anExistingFileKeepsItsModeAndGroup_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("group");   // empty: the writer's own
        // The modes are octal literals held in an int.
        QTest::newRow("0664, own group") << 0664 << QByteArray();
        QTest::newRow("0640, group lp") << 0640 << QByteArray("lp");
        QTest::newRow("0644, another group") << 0644 << QByteArray("users");
    }

    void anExistingFileKeepsItsModeAndGroup()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, group);
        testsupport::writeAll(File(), "old\n");
        gid_t gid = ::getegid();
        if (!group.isEmpty()) {
            const struct group *entry = ::getgrnam(group.constData());
            // Skipped where the group does not exist or this process may not hand files to it,
            // since the chown below would fail.
            if (!entry || !MaySetGroup(entry->gr_gid))
                QSKIP("the group cannot be set here");
            gid = entry->gr_gid;
        }
        // An owner of -1 leaves the owner as it is and changes the group only.
        QCOMPARE(::chown(QFile::encodeName(File()).constData(), uid_t(-1), gid), 0);
        // Sets the exact bits, whatever the umask left when the file was created.
        QCOMPARE(::chmod(QFile::encodeName(File()).constData(), mode_t(mode)), 0);
        QVERIFY(Filled("u", "p", 600).set_tofile());
        const struct stat st = StatOf(File());
        QCOMPARE(st.st_mode & 07777, mode_t(mode));
        QCOMPARE(st.st_gid, gid);
        QVERIFY(userid::user().get_from_file());
    }

    void expiry_data()
    {
        QTest::addColumn<long>("now");
        QTest::addColumn<bool>("expired");
        const long t = 1'700'000'000;
        QTest::newRow("at the time of writing") << t << false;
        // The last valid second is the time of writing plus the validity: 1700001800 still counts,
        // 1700001801 does not.
        QTest::newRow("at T + S") << t + 1800 << false;
        QTest::newRow("at T + S + 1") << t + 1801 << true;
        // A time before the writing gives a negative age, which is not treated as expired.
        QTest::newRow("clock set back") << t - 86400 << false;
    }

    void expiry()
    {
        QFETCH(long, now);
        QFETCH(bool, expired);
        g_now = 1'700'000'000;
        userid::SetClockForTests(FixedClock);
        QVERIFY(Filled("u", "p", 1800).set_tofile());
        // The same hook stays installed; moving g_now after the write is what ages the identity.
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
            // Four fields of at least 32 digits make 128 bytes or more, so a limit of 64 stops the
            // write part of the way. The inner block ends the limit's lifetime before the checks.
            testsupport::FileSizeLimit limit(64);
            QVERIFY(limit.ok());
            QVERIFY(!Filled("new", "new", 600).set_tofile());
        }
        QCOMPARE(testsupport::readAll(File()), before);
        // Hidden files are listed too, so a temporary file left by the failed write would show up
        // even with a dot name.
        QCOMPARE(QDir(Dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"userid.dat"});
    }

    void missingFolder()
    {
        QVERIFY(QDir(Dir()).removeRecursively());
        userid::user u = Filled("u", "p", 600);
        QVERIFY(u.getpath().empty());
        QVERIFY(!u.set_tofile());
        QVERIFY(!u.get_from_file());
        // The writer must not create the folder: without it, getpath() is empty and both
        // directions fail.
        QVERIFY(!QFileInfo::exists(Dir()));
    }

    void plantedLinkIsReplacedNotFollowed()
    {
        const QString victim = m_root.path() + "/victim.txt";
        testsupport::writeAll(victim, "keep me");
        // The link sits at the file's own name, so a writer that opened that name for writing
        // would overwrite the target.
        QVERIFY(QFile::link(victim, File()));
        QVERIFY(Filled("u", "p", 600).set_tofile());
        QCOMPARE(testsupport::readAll(victim), QByteArray("keep me"));
        QVERIFY(!QFileInfo(File()).isSymLink());
    }

    void readingNeedsAllFourLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("complete");
        // "1&AA" is too short to decrypt, yet it counts as a value: get_from_file() asks only that
        // the four tags are there with something behind them.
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
        // Picks out the row with a second "u" line; the tag is cut off, so "2&BB" remains.
        if (complete && content.contains("u&2&BB"))
            QCOMPARE(u.usr, std::string("2&BB"));
    }

    void writingReplacesTheWholeFile()
    {
        QVERIFY(Filled("u", "p", 600).set_tofile());
        const QByteArray first = testsupport::readAll(File());
        // The added line makes the old file longer than the new one, so a write over it in place
        // would leave a rest behind and the count below would exceed four.
        testsupport::writeAll(File(), first + "extra line\n");
        QVERIFY(Filled("u", "p", 600).set_tofile());
        const QByteArray second = testsupport::readAll(File());
        QCOMPARE(second.count('\n'), 4);
        QVERIFY(second != first);   // fresh seeds
    }
};

// No widgets are used, so this runs on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestIdentityFile)
#include "TestIdentityFile.moc"
