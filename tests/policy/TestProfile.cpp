/*
 * Pins how vexa::profile loads, saves and looks up its data, largely by comparing whole files with
 * stored fixtures, so a changed key, default or blank shows as a byte difference. A load is
 * expected to return true for a usable file and also for an outdated one, which it deletes, and
 * false for a missing, empty or bad one. Most slots use a temporary folder of their own, but the
 * install root and HOME are set once in initTestCase and shared. A slot that changes HOME or
 * writes the default profile has to put things back before it ends, because later slots rely on
 * them.
 */
#include "profile.h"

#include "installroot.h"

#include "capture.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

using testsupport::readAll;
using testsupport::writeAll;

const char *const kHome = "/home/tester";

// PROFILE_FIXTURES must be a string literal, because it is joined with the slash at compile time.
QByteArray fixture(const char *name)
{
    return readAll(QStringLiteral(PROFILE_FIXTURES "/") + name);
}

// Callers write str(path).c_str() inside a call. The temporary string lives until the end of that
// full expression, so the pointer must not be kept.
std::string str(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// A profile with something in it, to see what a load keeps or replaces.
void fillProfile(vexa::profile &p)
{
    // Leaves three marks for the tests to look for: a scanner, a file rule and an index. The 9
    // differs from the 0 of a reset profile.
    bool existed = false;
    p.add_scanner("Old scanner", existed);
    p.config.file_rule = "old_rule";
    p.policy_index = 9;
}

// A root holding one scanner "S" whose only policy is `policy`, and the
// settings object `config`.
QByteArray profileText(const QByteArray &config, const QByteArray &policy)
{
    // The arguments are the inside of the objects, without braces. An empty config and the policy
    // "dpi":150 give "config":{} and "policys":[{"dpi":150}].
    return "{\"version\":\"1.0\",\"config\":{" + config + "},\"scanners\":[{\"name\":\"S\",\"policys\":[{" +
           policy + "}]}]}";
}

}  // namespace

class TestProfile : public QObject
{
    Q_OBJECT

private:
    // Serves as install root for the whole run. The default profile is scan/scanApp.conf below it.
    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        // The default save folder is derived from HOME, so a fixed value makes results independent
        // of the account that runs the tests.
        qputenv("HOME", kHome);
        QVERIFY(m_root.isValid());
        InstallRoot::SetRootForTests(m_root.path());
    }

    void savesTheDefaultProfileByteForByte()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/scan/scanApp.conf";  // the folder does not exist yet
        vexa::profile p;
        QVERIFY(p.save(str(path).c_str()));
        QCOMPARE(readAll(path), fixture("default.conf"));
        // The second save meets an existing file and must leave the same bytes.
        QVERIFY(p.save(str(path).c_str()));
        QCOMPARE(readAll(path), fixture("default.conf"));
    }

    void savesScannersAndPoliciesInTheStyledLayout()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");
        vexa::profile p;
        // Starts as true so that the check below proves add_scanner writes the flag for a new
        // scanner.
        bool existed = true;
        vexa::scanner_ptr s = p.add_scanner("Telmor KR8850 Pro", existed);
        QVERIFY(!existed);
        s->driver = "telmor";
        s->uuid = "1234";
        vexa::policy_ptr document = vexa::scanner::get_def_policy(vexa::vexa_policy_document);
        document->name = "Document A4";
        s->policys.push_back(document);
        p.add_scanner("KR7750", existed);  // no policies: "policys" is null
        p.policy_index = 2;
        QVERIFY(p.save(str(path).c_str()));
        QCOMPARE(readAll(path), fixture("two_scanners.conf"));

        vexa::profile back;
        QVERIFY(back.load(str(path).c_str()));
        QCOMPARE(back.version, std::string("1.0"));
        QCOMPARE(back.scanners.size(), size_t(2));
        // The null list written for this scanner must load as an empty one, not count as a bad
        // file.
        QVERIFY(back.get_scanner("KR7750")->policys.empty());
        // This scanner's last settings were never touched, so 300 is the value a new scanner
        // starts with.
        QCOMPARE(back.get_scanner("KR7750")->last->dpi, 300);
        // Saving what was loaded and comparing it with the same fixture shows that nothing got
        // lost on the way in.
        const QString again = tmp.filePath("again.conf");
        QVERIFY(back.save(str(again).c_str()));
        QCOMPARE(readAll(again), fixture("two_scanners.conf"));
    }

    // Every field away from its default, in three scanners with several
    // policies: the file is pinned byte for byte, and reading it back and
    // saving again gives the same bytes, so each field is both written and read.
    void savesAndReadsEveryFieldByteForByte()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");
        vexa::profile p;
        vexa::config &c = p.config;
        c.paper_type = 2;
        c.paper_width = "8.5";
        c.paper_height = "11.7";
        c.paper_unit = vexa::vexa_unit_inch;
        c.use_erase_background = true;
        c.use_detectOrientation = true;
        c.use_erase_black = true;
        c.use_deskew = true;
        c.erase_background_value = 12;
        c.light = -35;
        c.contrast = 40;
        c.file_rule = "scan_%datetime%_a";
        c.save_directory = "/srv/scans";

        // Derives each field from n so that neighbouring policies differ. For n = 1: category 1,
        // color 2, image 1, medium 1, dpi 300, sendto false, style 4, quality 61. The results are
        // part of every_field.conf, so a changed formula needs a changed fixture.
        auto makePolicy = [](const char *name, int n) {
            auto q = std::make_shared<vexa::policy>();
            q->name = name;
            q->category = n % 3;
            q->color = (n + 1) % 3;
            q->image = n % 6;
            q->medium = n % 2;
            q->dpi = 150 * (n + 1);
            q->sendto = n % 2 == 0;
            q->style = n + 3;
            q->quality = 60 + n;
            // For n from 1 to 5 no two of these three flags agree throughout, so keys swapped in
            // the saved file would show. With n = 1 they are true, false, true; with n = 2 false,
            // false, true.
            q->muilt_out_stream_color = n % 2 == 1;
            q->muilt_out_stream_gray = n % 3 == 0;
            q->muilt_out_stream_mono = n % 3 != 0;
            return q;
        };
        bool existed = true;
        vexa::scanner_ptr a = p.add_scanner("fake:kr8850", existed);
        a->driver = "telmor-k382";
        a->uuid = "0f3c-8850";
        a->policys = {makePolicy("Photo", 1), makePolicy("Document", 2), makePolicy("ID card", 3)};
        // The last settings have an empty name, and n = 4 gives dpi 750, which none of the listed
        // policies uses.
        a->last = makePolicy("", 4);
        vexa::scanner_ptr b = p.add_scanner("fake:kr6600", existed);
        b->driver = "telmor-k382";
        b->uuid = "0f3c-6600";
        b->policys = {makePolicy("Feeder PDF", 5)};
        b->last.reset();  // a scanner without last settings writes no "last"
        // The third scanner keeps the values add_scanner gave it, so the fixture covers an
        // untouched one beside the filled ones.
        p.add_scanner("fake:kr5500", existed);
        p.policy_index = 7;

        QVERIFY(p.save(str(path).c_str()));
        QCOMPARE(readAll(path), fixture("every_field.conf"));

        vexa::profile back;
        QVERIFY(back.load(str(path).c_str()));
        // An absent "last" must stay null. Putting default settings there would add a "last" to
        // the next saved file.
        QVERIFY(!back.get_scanner("fake:kr6600")->last);
        const QString again = tmp.filePath("again.conf");
        QVERIFY(back.save(str(again).c_str()));
        QCOMPARE(readAll(again), fixture("every_field.conf"));
    }

    // A file that names none of the fields loads each with its own default
    // for a missing key, which is not always its reset value (dpi 200, empty
    // file rule and folder).
    void missingKeysLoadTheirDefaults()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");
        // Policy and last settings are present but empty, so the defaults of their fields come
        // into play. Leaving the objects out would not reach those.
        writeAll(path, "{\"version\":\"1.0\",\"config\":{},\"scanners\":[{\"policys\":[{}],\"last\":{}}]}");
        vexa::profile p;
        QVERIFY(p.load(str(path).c_str()));
        const QString again = tmp.filePath("again.conf");
        // Saving makes all loaded values visible at once, so one comparison covers the default of
        // each field.
        QVERIFY(p.save(str(again).c_str()));
        QCOMPARE(readAll(again), fixture("missing_keys.conf"));
    }

    // Where jsoncpp's own styled writer escapes nothing beyond what JSON
    // requires (ASCII text), the saved file is its output byte for byte.
    void savedTextMatchesJsoncppStyledWriterForAsciiText()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");
        std::string controls;
        // Collects the characters 1 to 31. Zero is left out because the scanner name is passed as
        // a C string and would end there.
        for (char c = 1; c < 0x20; ++c)
            controls.push_back(c);
        vexa::profile p;
        bool existed = false;
        vexa::scanner_ptr s = p.add_scanner(("quote\" backslash\\ slash/ del\x7f" + controls).c_str(), existed);
        s->policys.push_back(vexa::scanner::get_def_policy(vexa::vexa_policy_document));
        // Put together in pieces because a single literal would be cut at the zero byte. The name
        // has 3 + 1 + 6 = 10 characters, and the part after the zero must reach the file as well.
        s->policys.back()->name = std::string("nul") + '\0' + "inside";
        p.add_scanner("", existed);
        // JSON punctuation inside a text needs no escaping and must not upset the layout.
        p.config.file_rule = "{}[],:";
        p.policy_index = -7;
        QVERIFY(p.save(str(path).c_str()));

        Json::Value root;
        // The expected text is made from the same value tree by jsoncpp itself, so only the
        // writing of the text is under test here, not the choice of keys.
        p.to_value(root);
        QCOMPARE(readAll(path), QByteArray::fromStdString(Json::StyledWriter().write(root)));
    }

    void defaultFileLivesUnderTheInstallRoot()
    {
        const QString path = m_root.filePath("scan/scanApp.conf");
        QCOMPARE(vexa::profile::get_default_profile(), str(path));
        vexa::profile p;
        bool existed = false;
        p.add_scanner("S", existed);
        // A null path and, in the load below, an empty path both stand for the default file.
        QVERIFY(p.save(nullptr));
        QVERIFY(QFileInfo(path).isFile());
        vexa::profile back;
        QVERIFY(back.load(""));
        QVERIFY(back.get_scanner("S"));
        // The install root is shared, so the file must not be left for later slots.
        QVERIFY(QFile::remove(path));
    }

    void roundTripsNamesByteForByte_data()
    {
        QTest::addColumn<QByteArray>("scannerName");
        QTest::addColumn<QByteArray>("policyName");
        // Tells whether the name must stand in the file unescaped. It is false where JSON itself
        // demands escapes.
        QTest::addColumn<bool>("keptRaw");
        QTest::newRow("UTF-8 Chinese") << QByteArray("澜拓扫描仪 一号") << QByteArray("彩色文档 300dpi") << true;
        // These bytes, like those of the Latin-1 row, are not valid UTF-8. They must be written as
        // they are, neither replaced nor turned into escapes.
        QTest::newRow("GBK Chinese") << QByteArray("\xc9\xa8\xc3\xe8\xd2\xc7") << QByteArray("\xb2\xca\xc9\xab")
                                     << true;
        QTest::newRow("Latin-1") << QByteArray("Num\xe9riseur") << QByteArray("\xe9t\xe9") << true;
        QTest::newRow("quotes, backslash, controls")
            << QByteArray("a\"b\\c") << QByteArray("tab\there\x01/") << false;
    }

    void roundTripsNamesByteForByte()
    {
        QFETCH(QByteArray, scannerName);
        QFETCH(QByteArray, policyName);
        QFETCH(bool, keptRaw);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");

        vexa::profile p;
        bool existed = false;
        vexa::scanner_ptr s = p.add_scanner(scannerName.constData(), existed);
        auto saved = std::make_shared<vexa::policy>();
        saved->name = policyName.toStdString();
        saved->category = 2;
        saved->color = vexa::vexa_color_mono;
        saved->image = vexa::vexa_image_ofd;
        saved->dpi = 600;
        saved->quality = 85;
        saved->muilt_out_stream_gray = true;
        s->policys.push_back(saved);
        // The same name goes into the last settings and, with a suffix, into the file rule, so raw
        // bytes are checked in several places of the file.
        s->last->name = policyName.toStdString();
        p.config.file_rule = policyName.toStdString() + "_%datetime%";
        p.config.save_directory = "/home/" + scannerName.toStdString();
        QVERIFY(p.save(str(path).c_str()));
        const QByteArray text = readAll(path);
        if (keptRaw) {
            // The blanks on both sides of the colon belong to the styled layout; without them the
            // search finds nothing.
            QVERIFY(text.contains("\"name\" : \"" + scannerName + "\""));
            QVERIFY(text.contains("\"name\" : \"" + policyName + "\""));
        }

        vexa::profile back;
        QVERIFY(back.load(str(path).c_str()));
        // The lookup uses the original bytes, so it succeeds only if the loaded name is identical
        // to them.
        vexa::scanner_ptr t = back.get_scanner(scannerName.constData());
        QVERIFY(t);
        vexa::policy_ptr q = t->get_policy(policyName.constData());
        QVERIFY(q);
        QCOMPARE(QByteArray::fromStdString(q->name), policyName);
        QCOMPARE(q->category, 2);
        // The field is an int and the constant an enum; QCOMPARE wants the same type on both
        // sides.
        QCOMPARE(q->color, int(vexa::vexa_color_mono));
        QCOMPARE(q->image, int(vexa::vexa_image_ofd));
        QCOMPARE(q->dpi, 600);
        QCOMPARE(q->quality, 85);
        QVERIFY(q->muilt_out_stream_gray);
        // This flag was never set, so a mix-up with the gray one would show here.
        QVERIFY(!q->muilt_out_stream_color);
        QCOMPARE(QByteArray::fromStdString(t->last->name), policyName);
        QCOMPARE(QByteArray::fromStdString(back.config.file_rule), policyName + "_%datetime%");
        QCOMPARE(QByteArray::fromStdString(back.config.save_directory), "/home/" + scannerName);

        const QString again = tmp.filePath("again.conf");
        QVERIFY(back.save(str(again).c_str()));
        // Compares with the first save, not a fixture: a second pass must not escape or convert
        // anything again.
        QCOMPARE(readAll(again), text);
    }

    void readsValuesLeniently_data()
    {
        // The config and policy columns are pasted into profileText. The field column names the
        // value to look at, and the expected column gives it as text.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("policy");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dpi as text with a suffix") << QByteArray() << QByteArray("\"dpi\":\"300dpi\"") << "dpi" << "300";
        QTest::newRow("dpi as a real") << QByteArray() << QByteArray("\"dpi\":299.9") << "dpi" << "299";
        // Truncation gives -299, where rounding down would give -300.
        QTest::newRow("negative real cut toward zero") << QByteArray() << QByteArray("\"dpi\":-299.9") << "dpi" << "-299";
        QTest::newRow("dpi as true") << QByteArray() << QByteArray("\"dpi\":true") << "dpi" << "1";
        // Null counts as a missing key and gives the load default of 200.
        QTest::newRow("dpi as null") << QByteArray() << QByteArray("\"dpi\":null") << "dpi" << "200";
        QTest::newRow("dpi missing") << QByteArray() << QByteArray() << "dpi" << "200";
        // Only the low 32 bits are kept: 4294967596 - 4294967296 = 300.
        QTest::newRow("dpi kept in 32 bits") << QByteArray() << QByteArray("\"dpi\":4294967596") << "dpi" << "300";
        // Text without a leading number gives 0, not the default, because the key is present.
        QTest::newRow("dpi as text without digits") << QByteArray() << QByteArray("\"dpi\":\"high\"") << "dpi" << "0";
        QTest::newRow("comment before a value") << QByteArray() << QByteArray("\"dpi\": /* fine */ 150") << "dpi"
                                                << "150";
        // In text, letter case does not matter for "true", but other words such as "yes" are
        // false. A number is true when it is not 0, and a list is false.
        QTest::newRow("sendto as TRUE") << QByteArray() << QByteArray("\"sendto\":\"TRUE\"") << "sendto" << "true";
        QTest::newRow("sendto as yes") << QByteArray() << QByteArray("\"sendto\":\"yes\"") << "sendto" << "false";
        QTest::newRow("sendto as 2") << QByteArray() << QByteArray("\"sendto\":2") << "sendto" << "true";
        QTest::newRow("sendto as a list") << QByteArray() << QByteArray("\"sendto\":[1]") << "sendto" << "false";
        // A number read as text gets six decimals, so 12 becomes 12.000000.
        QTest::newRow("name as a number") << QByteArray() << QByteArray("\"name\":12") << "name" << "12.000000";
        QTest::newRow("paper_width as a number") << QByteArray("\"paper_width\":210") << QByteArray() << "paper_width"
                                                 << "210.000000";
        // False becomes an empty text. The default 210 is only for a missing key, as the next row
        // shows.
        QTest::newRow("paper_width as false") << QByteArray("\"paper_width\":false") << QByteArray() << "paper_width"
                                              << "";
        QTest::newRow("paper_width missing") << QByteArray() << QByteArray() << "paper_width" << "210";
        QTest::newRow("file_rule missing") << QByteArray() << QByteArray() << "file_rule" << "";
        QTest::newRow("save_directory missing") << QByteArray() << QByteArray() << "save_directory" << "";
    }

    void readsValuesLeniently()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, policy);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");
        writeAll(path, profileText(config, policy));

        vexa::profile p;
        QVERIFY(p.load(str(path).c_str()));
        QVERIFY(p.get_scanner("S"));
        // Must hold before front() is used below, which is undefined on an empty list.
        QCOMPARE(p.get_scanner("S")->policys.size(), size_t(1));
        const vexa::policy &q = *p.get_scanner("S")->policys.front();
        const vexa::config &c = p.config;
        // Each name used in the field column needs a branch below; otherwise the value stays
        // empty.
        QString actual;
        if (field == "dpi")
            actual = QString::number(q.dpi);
        else if (field == "sendto")
            actual = q.sendto ? "true" : "false";
        else if (field == "name")
            actual = QString::fromStdString(q.name);
        else if (field == "paper_width")
            actual = QString::fromStdString(c.paper_width);
        else if (field == "file_rule")
            actual = QString::fromStdString(c.file_rule);
        else if (field == "save_directory")
            actual = QString::fromStdString(c.save_directory);
        QCOMPARE(actual, expected);
    }

    void versionDecidesWhetherTheFileIsKept_data()
    {
        // The version text brings its own trailing comma, so that the last row can leave the key
        // out altogether.
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("kept");
        QTest::newRow("1.0") << QByteArray("\"version\":\"1.0\",") << true;
        QTest::newRow("the number 1") << QByteArray("\"version\":1,") << true;
        // Further parts after 1.0 do not make a version older, and the row below shows that
        // letters in front are passed over.
        QTest::newRow("1.0.0.0.7") << QByteArray("\"version\":\"1.0.0.0.7\",") << true;
        QTest::newRow("letters in front") << QByteArray("\"version\":\"v1.0\",") << true;
        QTest::newRow("1.1") << QByteArray("\"version\":\"1.1\",") << true;
        QTest::newRow("2") << QByteArray("\"version\":2,") << true;
        // Anything below 1.0 is too old, and a version without any digits is treated the same way.
        QTest::newRow("0.9.9") << QByteArray("\"version\":\"0.9.9\",") << false;
        QTest::newRow("empty text") << QByteArray("\"version\":\"\",") << false;
        QTest::newRow("no digits") << QByteArray("\"version\":\"none\",") << false;
        QTest::newRow("no version") << QByteArray() << false;
    }

    void versionDecidesWhetherTheFileIsKept()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, kept);
        // The default file must survive when another file is found to be old.
        const QString defaultPath = m_root.filePath("scan/scanApp.conf");
        QVERIFY(QDir().mkpath(m_root.filePath("scan")));
        // Puts a good profile at the default path, so that deleting or rewriting the wrong file is
        // noticed at the end.
        writeAll(defaultPath, fixture("two_scanners.conf"));
        QTemporaryDir tmp;
        const QString path = tmp.filePath("other.conf");
        writeAll(path, "{" + version + "\"scanners\":[{\"name\":\"S\"}],\"policy_index\":4}");

        vexa::profile p;
        // Load succeeds for an outdated file as well, so only the state afterwards tells the two
        // cases apart.
        QVERIFY(p.load(str(path).c_str()));
        // An outdated file is removed from disk, unlike a bad one, which is renamed.
        QCOMPARE(QFileInfo::exists(path), kept);
        QCOMPARE(bool(p.get_scanner("S")), kept);
        // The 4 comes from the file. A dropped file leaves the reset value 0.
        QCOMPARE(p.policy_index, kept ? 4 : 0);
        if (!kept) {
            // After dropping an old file the profile carries the current version and the default
            // file rule, ready for the next save.
            QCOMPARE(p.version, std::string("1.0"));
            QCOMPARE(p.config.file_rule, std::string("telmor_%datetime%"));
        }
        QCOMPARE(readAll(defaultPath), fixture("two_scanners.conf"));
        QVERIFY(QFile::remove(defaultPath));
    }

    void badFilesAreKeptAsideAndDefaultsUsed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        // A valid version in front makes sure the file is not simply taken for an outdated one.
        const QByteArray v = "{\"version\":\"1.0\",";
        QTest::newRow("not JSON") << "file" << QByteArray("scanApp");
        QTest::newRow("cut short") << "file" << QByteArray(v + "\"config\":{\"paper_type\":1");
        // Three bytes are in the file, so it is not empty, but nothing is left once the mark is
        // skipped. That makes it bad, not missing.
        QTest::newRow("only a byte order mark") << "file" << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("root is a list") << "file" << QByteArray("[1,2]");
        QTest::newRow("root is a text") << "file" << QByteArray("\"1.0\"");
        QTest::newRow("config is a list") << "file" << QByteArray(v + "\"config\":[]}");
        QTest::newRow("config is null") << "file" << QByteArray(v + "\"config\":null}");
        QTest::newRow("scanners is an object") << "file" << QByteArray(v + "\"scanners\":{}}");
        QTest::newRow("scanners is a number") << "file" << QByteArray(v + "\"scanners\":3}");
        QTest::newRow("scanner is a text") << "file" << QByteArray(v + "\"scanners\":[\"S\"]}");
        QTest::newRow("policys is a text") << "file" << QByteArray(v + "\"scanners\":[{\"policys\":\"P\"}]}");
        QTest::newRow("policy is a number") << "file" << QByteArray(v + "\"scanners\":[{\"policys\":[1]}]}");
        QTest::newRow("last is a list") << "file" << QByteArray(v + "\"scanners\":[{\"last\":[]}]}");
        // The largest signed 64-bit number is 9223372036854775807, about 9.22e18, so 1e19 does not
        // fit.
        QTest::newRow("real beyond 64 bits") << "file" << QByteArray(v + "\"policy_index\":1e19}");
        // This is 2^64 - 1: it fits an unsigned 64-bit number but not a signed one.
        QTest::newRow("unsigned beyond 64 bits") << "file" << QByteArray(v + "\"policy_index\":18446744073709551615}");
        QTest::newRow("flag beyond 64 bits") << "file" << QByteArray(v + "\"config\":{\"use_deskew\":-1e300}}");
        // 9.3e18 lies just above the signed limit, and far above what a double could blur.
        QTest::newRow("policy number beyond 64 bits")
            << "file" << QByteArray(v + "\"scanners\":[{\"last\":{\"dpi\":9.3e18}}]}");
        // 100000 bytes stay well below 1 MiB, so it is the nesting that has to be caught, without
        // running out of stack.
        QTest::newRow("deeply nested") << "file" << QByteArray(100000, '[');
        // The 1048576 blanks alone make 1 MiB, and the text around them goes beyond it.
        QTest::newRow("over 1 MiB") << "file" << QByteArray(v + QByteArray(1024 * 1024, ' ') + "}");
        QTest::newRow("a folder") << "folder" << QByteArray();
        QTest::newRow("a FIFO") << "fifo" << QByteArray();
    }

    void badFilesAreKeptAsideAndDefaultsUsed()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");
        // Opening a FIFO for reading normally blocks until a writer comes. None does here, so a
        // load that simply opened the path would hang the test.
        if (kind == "file")
            writeAll(path, content);
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(path));
        else
            QCOMPARE(::mkfifo(str(path).c_str(), 0600), 0);

        vexa::profile p;
        // Starts with old data, so that the checks for defaults prove a reset and not just an
        // untouched profile.
        fillProfile(p);
        testsupport::OutputCapture err(STDERR_FILENO);
        QVERIFY(!p.load(str(path).c_str()));
        const QByteArray said = err.text();
        // The message must name the .bad file, so that the user can find the old settings.
        QVERIFY2(said.startsWith("[Profile] ") && said.contains("scanApp.conf.bad"), said.constData());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(path + ".bad"));
        // Only a regular file can be compared; reading the FIFO back would block.
        if (kind == "file")
            QCOMPARE(readAll(path + ".bad"), content);
        QVERIFY(p.scanners.empty());
        QCOMPARE(p.policy_index, 0);
        QCOMPARE(p.config.file_rule, std::string("telmor_%datetime%"));
        // The next save writes a good file in its place.
        QVERIFY(p.save(str(path).c_str()));
        // This load returns true, which shows that the bad file no longer stands in the way.
        QVERIFY(p.load(str(path).c_str()));
    }

    void leadingByteOrderMarkIsSkipped()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");
        // The mark is put before an otherwise good file, so the scanner and policy must be found
        // as usual.
        writeAll(path, "\xEF\xBB\xBF" + fixture("two_scanners.conf"));
        vexa::profile p;
        QVERIFY(p.load(str(path).c_str()));
        QVERIFY(p.get_scanner("Telmor KR8850 Pro"));
        QVERIFY(p.get_scanner("Telmor KR8850 Pro")->get_policy("Document A4"));
    }

    void missingOrEmptyFileLeavesTheProfileAlone_data()
    {
        // Neither case is an error worth a .bad file: load returns false but, unlike with a bad
        // file, the profile keeps what it held.
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }

    void missingOrEmptyFileLeavesTheProfileAlone()
    {
        QFETCH(bool, exists);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");
        if (exists)
            writeAll(path, QByteArray());
        vexa::profile p;
        fillProfile(p);
        QVERIFY(!p.load(str(path).c_str()));
        QVERIFY(p.get_scanner("Old scanner"));
        QCOMPARE(p.config.file_rule, std::string("old_rule"));
        // The empty file stays where it is, and a missing one is not created by the attempt.
        QCOMPARE(QFileInfo::exists(path), exists);
        QVERIFY(!QFileInfo::exists(path + ".bad"));
    }

    void failedWriteKeepsThePreviousFile()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("scanApp.conf");
        const QByteArray old = fixture("two_scanners.conf");
        writeAll(path, old);
        // Uses chmod because the umask could take bits away at creation. The mode is compared
        // again after the good save.
        QCOMPARE(::chmod(str(path).c_str(), 0666), 0);
        vexa::profile p;
        fillProfile(p);

        // Declared outside the block so that the limit and the capture are gone before the result
        // is checked. The checks and the second save must run without the limit.
        bool ok;
        {
            testsupport::FileSizeLimit limit(100);
            QVERIFY(limit.ok());
            testsupport::OutputCapture err(STDERR_FILENO);
            ok = p.save(str(path).c_str());
        }

        QVERIFY(!ok);
        QCOMPARE(readAll(path), old);
        // Hidden names are listed too, so a half-written temporary file left in the folder would
        // be found.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{"scanApp.conf"});

        // A good save replaces the file and keeps its permissions for other users.
        QVERIFY(p.save(str(path).c_str()));
        QVERIFY(readAll(path).contains("old_rule"));
        struct stat st {};
        QCOMPARE(::stat(str(path).c_str(), &st), 0);
        // The mask drops the file type bits and leaves only the permissions.
        QCOMPARE(st.st_mode & 0777, mode_t(0666));
    }

    void saveFailsWhereNoFileCanBe_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("the target is a folder") << "scan/scanApp.conf";
        QTest::newRow("the folder cannot be created") << "plain/scan/scanApp.conf";
    }

    void saveFailsWhereNoFileCanBe()
    {
        QFETCH(QString, relative);
        QTemporaryDir tmp;
        // Makes a folder named scanApp.conf, which is the target of the first row. A plain file
        // named "plain" blocks the path of the second row.
        QVERIFY(QDir().mkpath(tmp.filePath("scan/scanApp.conf")));
        writeAll(tmp.filePath("plain"), "a file where a folder should be");
        vexa::profile p;
        testsupport::OutputCapture err(STDERR_FILENO);
        QVERIFY(!p.save(str(tmp.filePath(relative)).c_str()));
        // A failed save must not remove or replace what is in the way.
        QVERIFY(QFileInfo(tmp.filePath("scan/scanApp.conf")).isDir());
        QCOMPARE(readAll(tmp.filePath("plain")), QByteArray("a file where a folder should be"));
    }

    void saveWritesInPlaceWhereTheFolderIsClosed_data()
    {
        // The mode is that of a file owned by root, while the save runs as nobody. So only the
        // bits for others decide: 0666 lets the write through, 0644 does not.
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("saved");
        QTest::newRow("file writable for all") << 0666 << true;
        QTest::newRow("file read-only") << 0644 << false;
    }

    // Another user's scan/ folder takes no temporary file; the shared profile
    // file itself is still written.
    void saveWritesInPlaceWhereTheFolderIsClosed()
    {
        QFETCH(int, fileMode);
        QFETCH(bool, saved);
        const passwd *nobody = ::getpwnam("nobody");
        // Only root can switch to another user, so the slot is skipped for a normal account. The
        // lookup of nobody happens before the fork.
        if (::geteuid() != 0 || !nobody)
            QSKIP("needs root and the user nobody");
        QTemporaryDir tmp;
        // QTemporaryDir makes its folder for the owner only. 0755 lets nobody enter it but still
        // not create a file in it.
        QCOMPARE(::chmod(str(tmp.path()).c_str(), 0755), 0);
        const QString path = tmp.filePath("scanApp.conf");
        const QByteArray old = fixture("two_scanners.conf");
        writeAll(path, old);
        QCOMPARE(::chmod(str(path).c_str(), static_cast<mode_t>(fileMode)), 0);
        struct stat before {};
        QCOMPARE(::stat(str(path).c_str(), &before), 0);
        vexa::profile p;
        fillProfile(p);

        // Empties the stdio buffers, so that the child holds no copy of pending output that could
        // be printed twice.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The group has to change first, because after setuid the process no longer has the
            // right to do it. The child leaves with _exit, which runs no destructors; otherwise it
            // could remove the temporary folder the parent still needs.
            const bool ok = ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0 &&
                            p.save(str(path).c_str());
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        // Exit code 0 means that both the change of user and the save succeeded.
        QCOMPARE(WEXITSTATUS(status) == 0, saved);

        struct stat after {};
        QCOMPARE(::stat(str(path).c_str(), &after), 0);
        // The same inode shows that the file was written in place. A temporary file renamed over
        // it would have brought a new one.
        QCOMPARE(after.st_ino, before.st_ino);
        if (saved)
            QVERIFY(readAll(path).contains("old_rule"));
        else
            QCOMPARE(readAll(path), old);
    }

    void saveReplacesALinkAtItsName_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<bool>("closedFolder");
        QTest::newRow("link to a file") << false << false;
        QTest::newRow("dangling link") << true << false;
        QTest::newRow("link to a file, closed folder") << false << true;
        QTest::newRow("dangling link, closed folder") << true << true;
    }

    // scan/ is shared by every user's program: a link planted at the
    // profile's name is replaced, its target never written or created.
    // Where the folder takes no new file the link cannot be replaced, and
    // the save fails.
    void saveReplacesALinkAtItsName()
    {
        QFETCH(bool, dangling);
        QFETCH(bool, closedFolder);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("scan");
        const QString path = folder + "/scanApp.conf";
        const QString target = tmp.filePath("target.txt");
        QVERIFY(QDir().mkpath(folder));
        if (!dangling)
            writeAll(target, "someone's file");
        // The link is created at the profile's path and points to the target, which does not have
        // to exist.
        QVERIFY(QFile::link(target, path));
        vexa::profile p;
        fillProfile(p);
        bool saved = false;
        if (closedFolder) {
            QCOMPARE(::chmod(str(tmp.path()).c_str(), 0755), 0);
            // Run by root, the folder belongs to root and 0755 already shuts the normal user out.
            // Run by a normal user, the same account owns the folder, so its own write bit must
            // go.
            QCOMPARE(::chmod(str(folder).c_str(), ::geteuid() == 0 ? 0755 : 0555), 0);
            if (!dangling)
                QCOMPARE(::chmod(str(target).c_str(), 0666), 0);
            // The save runs in a child because a process that gave up root could not get it back
            // for the checks and clean-up. The result is 1 only if both steps returned true.
            saved = testsupport::InChild([&] {
                return testsupport::DropToNormalUser() && p.save(str(path).c_str());
            }) == 1;
            // Gives the write bit back, without which a normal user could not clean up the folder.
            QCOMPARE(::chmod(str(folder).c_str(), 0755), 0);
        } else {
            testsupport::OutputCapture err(STDERR_FILENO);
            saved = p.save(str(path).c_str());
        }
        QCOMPARE(saved, !closedFolder);
        // In a closed folder the link must still be there, since replacing it needs write access
        // to the folder.
        QCOMPARE(QFileInfo(path).isSymLink(), closedFolder);
        if (!closedFolder)
            QVERIFY(readAll(path).contains("old_rule"));
        // The target was missing before. If the save had followed the link, it would have been
        // created.
        if (dangling)
            QVERIFY(!QFileInfo::exists(target));
        else
            QCOMPARE(readAll(target), QByteArray("someone's file"));
    }

    void defaultSaveFolderFollowsHome()
    {
        QCOMPARE(vexa::get_default_vexa_scan_doucments_directory(), std::string("/home/tester/telmorScan"));
        // A slash at the end of HOME must not be doubled in the result.
        qputenv("HOME", "/home/tester/");
        QCOMPARE(vexa::get_default_vexa_scan_doucments_directory(), std::string("/home/tester/telmorScan"));
        // Without HOME the account's home folder serves.
        qunsetenv("HOME");
        const passwd *me = ::getpwuid(::getuid());
        const std::string folder = vexa::get_default_vexa_scan_doucments_directory();
        // HOME is restored before the checks, because a failing check leaves the slot at once and
        // later slots would run without it.
        qputenv("HOME", kHome);
        QVERIFY(me);
        QCOMPARE(folder, std::string(me->pw_dir) + "/telmorScan");
    }

    void scannerAndPolicyLookups()
    {
        vexa::profile p;
        bool existed = true;
        vexa::scanner_ptr s = p.add_scanner("Telmor KR8850 Pro", existed);
        QVERIFY(!existed);
        QCOMPARE(s->last->dpi, 300);
        // Adding a known name returns the same object and sets the flag, so no second scanner with
        // that name appears.
        QCOMPARE(p.add_scanner("Telmor KR8850 Pro", existed), s);
        QVERIFY(existed);
        // Names are matched with letter case.
        QVERIFY(!p.get_scanner("telmor kr8850 pro"));

        // The name A comes twice, to show which one the lookups and the removal by name pick.
        for (const char *name : {"A", "B", "A"}) {
            auto q = std::make_shared<vexa::policy>();
            q->name = name;
            s->policys.push_back(q);
        }
        vexa::policy_ptr b = s->policys[1];
        QCOMPARE(s->get_policy_index("A"), 0);
        QCOMPARE(s->get_policy("B"), b);
        // The valid indexes are 0 to 2, so 3 is the first one beyond the end.
        QVERIFY(!s->remove_policy(3));
        QVERIFY(!s->remove_policy(-1));
        QVERIFY(!s->remove_policy("C"));
        QVERIFY(s->remove_policy("A"));
        QCOMPARE(s->policys.front(), b);
        // Only the first A was removed. The list went from A, B, A to B, A, so the other A moved
        // to index 1.
        QCOMPARE(s->get_policy_index("A"), 1);

        const vexa::policy_ptr picture = vexa::scanner::get_def_policy(vexa::vexa_policy_picture);
        QCOMPARE(picture->dpi, 300);
        QCOMPARE(picture->color, int(vexa::vexa_color_color));
        const vexa::policy_ptr document = vexa::scanner::get_def_policy(vexa::vexa_policy_document);
        QCOMPARE(document->color, int(vexa::vexa_color_gray));
        QCOMPARE(document->image, int(vexa::vexa_image_pdf));
        QCOMPARE(document->dpi, 200);
        // Each call returns a new object, so a caller can rename or change its policy without
        // touching anyone else's.
        QVERIFY(document != vexa::scanner::get_def_policy(vexa::vexa_policy_document));
        // A type that is not known gives a null pointer, which callers have to expect.
        QVERIFY(!vexa::scanner::get_def_policy(static_cast<vexa::vexa_policy_type>(7)));
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "TestProfile.moc"
