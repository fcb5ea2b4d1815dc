/*
 * Exercises the file logger through its global functions and judges it by what lands on disk.
 * Before each test row a fresh temporary directory becomes the install root; a test then switches
 * logging on, writes records and reads the files back through the small helpers at the top of the
 * class. The logger's switch, folder and file prefix outlive a single test, so they are put back
 * afterwards. A test that picks another program does so before enabling, because enabling already
 * creates the folder.
 */
#include "NPACmd.h"
#include "UtilLog.h"
#include "installroot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// Captures source path, line number, function and message, in that order. The dot does not match a
// newline, so content must be split into lines first.
const QRegularExpression kLine(
    QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \((.*)@(\d+) (\S*)\) (.*)$)"));

}  // namespace

// Lets QTest carry the enum in a data column and QFETCH read it back; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(LogFolder)

class TestUtilLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;

    // A missing folder gives the same empty list as an empty one. Sorting by name puts a "_0.log"
    // file before its "_1.log" successor.
    QStringList Files(const QString &folder) const
    {
        return QDir(m_root->filePath(folder)).entryList(QDir::Files, QDir::Name);
    }

    QByteArray Content(const QString &folder, const QString &name) const
    {
        QFile file(m_root->filePath(folder + "/" + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Blank lines are dropped, so a message ending in its own newline still counts as one line.
    // Use Content() where blank lines matter.
    QStringList Lines(const QString &folder, const QString &name) const
    {
        return QString::fromUtf8(Content(folder, name)).split('\n', Qt::SkipEmptyParts);
    }

    // The message part of the only line in the only file of tool/.
    QByteArray OnlyMessage() const
    {
        // Failures come back as text in angle brackets, so the QCOMPARE in the calling test prints
        // what was really found.
        const QStringList files = Files("tool");
        if (files.size() != 1)
            return "<files: " + files.join(' ').toUtf8() + ">";
        const QByteArray content = Content("tool", files.first());
        // When ") " is absent, indexOf() gives -1 and start becomes 1, which the start < 2 check
        // catches. Counting "] (" makes sure that there is exactly one record.
        const int start = content.indexOf(") ") + 2;
        if (content.count("] (") != 1 || start < 2 || !content.endsWith('\n'))
            return "<content: " + content + ">";
        // Strips only the newline that ends the record; one belonging to the message itself stays
        // in the result.
        return content.mid(start, content.size() - start - 1);
    }

private slots:
    void init()
    {
        // Assigning the new directory destroys the previous one, which deletes the files of the
        // test before.
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        InstallRoot::SetRootForTests(m_root->path());
    }

    void cleanup()
    {
        // Runs after failed tests too, so a test that returns early cannot leave logging on or its
        // own prefix set for the next one.
        SetLogEnable(false);
        SetLogProgram(LogFolder::Tool, "log_nettool");
    }

    // Has to stay the first test: slots run in declaration order, and only here is the logger's
    // initial state still untouched by SetLogEnable().
    void offByDefaultWritesNothing()
    {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "nobody reads this");
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "code %d", 3);
        SetLogEnable(false);
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "still off");
        QCOMPARE(QDir(m_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void defaultsToTheToolboxFileAndLineFormat()
    {
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        SetLogEnable(true);
        QVERIFY(QFileInfo(m_root->filePath("tool")).isDir());
        QCOMPARE(Files("tool"), QStringList());  // the first write creates the file
        WriteStringLog("common/NPACmd.cpp", 42, "CheckResult", "CRC is incorrect.");
        WriteStringLog("common/UtilLibusb.cpp", 7, "USBSendRecvData", "*** iRecvSize = %d \n", 29);

        const QStringList files = Files("tool");
        QCOMPARE(files.size(), 1);
        const QRegularExpressionMatch name =
            QRegularExpression(R"(^log_nettool_(\d{8}_\d{6})_0\.log$)").match(files.first());
        QVERIFY2(name.hasMatch(), qPrintable(files.first()));
        const QDateTime stamp = QDateTime::fromString(name.captured(1), "yyyyMMdd_hhmmss");
        // The file name holds whole seconds, so the lower bound drops its milliseconds:
        // 12:00:05.700 becomes 12:00:05.000, and a stamp of 12:00:05 still passes.
        QVERIFY(stamp >= before.addMSecs(-before.time().msec()));
        QVERIFY(stamp <= QDateTime::currentDateTime());

        const QByteArray content = Content("tool", files.first());
        const QStringList lines = QString::fromUtf8(content).split('\n');
        // Two records give four parts: the first line, the second line, the blank left by the
        // message's own newline, and the empty rest after the final newline.
        QCOMPARE(lines.size(), 4);  // the second message ends in its own "\n"
        const QRegularExpressionMatch first = kLine.match(lines[0]);
        QVERIFY2(first.hasMatch(), qPrintable(lines[0]));
        QCOMPARE(first.captured(1), QStringLiteral("common/NPACmd.cpp"));
        QCOMPARE(first.captured(2), QStringLiteral("42"));
        QCOMPARE(first.captured(3), QStringLiteral("CheckResult"));
        QCOMPARE(first.captured(4), QStringLiteral("CRC is incorrect."));
        QVERIFY(lines[1].endsWith("(common/UtilLibusb.cpp@7 USBSendRecvData) *** iRecvSize = 29 "));
        QCOMPARE(lines[2], QString());
    }

    void callersNameTheirSourceRelativeToTheTree()
    {
        SetLogEnable(true);
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "from the test");
        NPA::CCmd cmd;
        NPA::CParse parse(cmd, 64);
        QVERIFY(!parse.CheckResult(4));  // a short reply is logged by the frame check
        const QStringList files = Files("tool");
        QCOMPARE(files.size(), 1);
        const QStringList lines = Lines("tool", files.first());
        QCOMPARE(lines.size(), 2);
        // Absolute paths from __FILE__ would fail here unless they are shortened before being
        // written.
        QCOMPARE(kLine.match(lines[0]).captured(1), QStringLiteral("tests/common/TestUtilLog.cpp"));
        QCOMPARE(kLine.match(lines[1]).captured(1), QStringLiteral("common/NPACmd.cpp"));
    }

    void eachProgramHasItsFolderAndPrefix_data()
    {
        QTest::addColumn<LogFolder>("logFolder");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("status monitor") << LogFolder::Tool << "tool" << "log_tool";
        QTest::newRow("firmware updater") << LogFolder::Log << "log" << "log_fwupdate";
        QTest::newRow("queue remover") << LogFolder::Log << "log" << "log_un";
    }

    void eachProgramHasItsFolderAndPrefix()
    {
        QFETCH(LogFolder, logFolder);
        QFETCH(QString, folder);
        QFETCH(QString, prefix);
        // The prefix also goes unescaped into the pattern below, so rows must keep to characters
        // without a regex meaning.
        SetLogProgram(logFolder, prefix);
        SetLogEnable(true);
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "hello");
        const QStringList files = Files(folder);
        QCOMPARE(files.size(), 1);
        QVERIFY(QRegularExpression("^" + prefix + R"(_\d{8}_\d{6}_0\.log$)").match(files.first()).hasMatch());
    }

    void percentInAMessageIsData_data()
    {
        QTest::addColumn<QString>("message");
        // Taken as a format string, this would read arguments that were never passed, and %n would
        // even write through one.
        QTest::newRow("conversions") << "100% done %s %n %d %%";
        QTest::newRow("URL-encoded model") << "usb://Telmor/KR8850%20Pro?serial=%s%s%s";
    }

    void percentInAMessageIsData()
    {
        QFETCH(QString, message);
        SetLogEnable(true);
        // Passing a QString selects the overload that takes the message as it is, without
        // formatting.
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, message);
        QCOMPARE(OnlyMessage(), message.toUtf8());
    }

    void formatsWithArguments()
    {
        SetLogEnable(true);
        // The percent sign arrives inside an argument, so formatted text must not go through
        // formatting a second time.
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "*** error=%s rv%d \n", "50% LIBUSB_ERROR_IO", -1);
        QCOMPARE(OnlyMessage(), QByteArray("*** error=50% LIBUSB_ERROR_IO rv-1 \n"));
    }

    void longMessagesAreCut_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QByteArray>("written");

        const QByteArray a(2000, 'a');
        QTest::newRow("verbatim") << a << false << a.left(1023);
        QTest::newRow("formatted") << a << true << a.left(1023);
        QTest::newRow("exactly 1023") << a.left(1023) << false << a.left(1023);
        // Each of the two characters takes 3 bytes in UTF-8, 1027 in all. A plain cut at 1023
        // would keep 2 bytes of the first one, so the expected text ends at 1021.
        const QByteArray wide = QByteArray(1021, 'a') + QString::fromUtf8("澜拓").toUtf8();
        QTest::newRow("no half character") << wide << false << QByteArray(1021, 'a');
        QTest::newRow("no half character, formatted") << wide << true << QByteArray(1021, 'a');
    }

    void longMessagesAreCut()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, formatted);
        QFETCH(QByteArray, written);
        SetLogEnable(true);
        if (formatted)
            WriteStringLog("f.cpp", 1, "F", "%s", message.constData());
        else
            WriteStringLog("f.cpp", 1, "F", QString::fromUtf8(message));
        QCOMPARE(OnlyMessage(), written);
        // The limit applies to the message alone; the source prefix comes on top of the 1023
        // bytes.
        QVERIFY(Content("tool", Files("tool").first()).contains("] (f.cpp@1 F) "));
    }

    void rollsOverOnceTheFilePassesOneMebibyte()
    {
        SetLogEnable(true);
        WriteStringLog("r.cpp", 1, "R", "first");
        const QString first = Files("tool").first();
        QVERIFY(first.endsWith("_0.log"));
        {
            // Pads the file to exactly 1048576 bytes. The inner scope closes it, so the padding is
            // flushed before the size is checked and the logger writes again.
            QFile file(m_root->filePath("tool/" + first));
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write(QByteArray(1048576 - file.size(), 'x')) > 0);
        }
        QCOMPARE(QFileInfo(m_root->filePath("tool/" + first)).size(), 1048576);
        // A file of exactly the limit still takes a record; only the next write finds it larger
        // and moves on.
        WriteStringLog("r.cpp", 2, "R", "still in the first file");
        QCOMPARE(Files("tool").size(), 1);
        WriteStringLog("r.cpp", 3, "R", "second file");
        WriteStringLog("r.cpp", 4, "R", "second file again");

        const QStringList files = Files("tool");
        QCOMPARE(files.size(), 2);
        QString second = first;
        // Only the index changes on rollover; the time stamp in the name stays that of the first
        // file.
        second.replace("_0.log", "_1.log");
        QCOMPARE(files.last(), second);
        QVERIFY(Content("tool", first).endsWith("(r.cpp@2 R) still in the first file\n"));
        const QStringList lines = Lines("tool", second);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith("(r.cpp@3 R) second file"));
    }

    void switchingOffStopsWriting()
    {
        SetLogEnable(true);
        WriteStringLog("s.cpp", 1, "S", "on");
        SetLogEnable(false);
        WriteStringLog("s.cpp", 2, "S", "off");
        QCOMPARE(OnlyMessage(), QByteArray("on"));
    }

    void aMissingFolderLosesTheLineQuietly()
    {
        SetLogProgram(LogFolder::Tool, "log_tool");
        // The temporary QFile closes at the end of the statement and leaves an empty file that
        // blocks creation of the folder.
        QVERIFY(QFile(m_root->filePath("tool")).open(QIODevice::WriteOnly));  // a file where the folder goes
        SetLogEnable(true);
        WriteStringLog("m.cpp", 1, "M", "lost");
        QVERIFY(QFileInfo(m_root->filePath("tool")).isFile());
    }

    void linesOfThreadsNeverInterleave()
    {
        SetLogEnable(true);
        constexpr int kThreads = 4;
        constexpr int kLines = 200;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop variable changes while the
            // workers run. It must stay a single digit to match the pattern below.
            threads.emplace_back(QThread::create([t] {
                for (int i = 0; i < kLines; ++i)
                    WriteStringLog("t.cpp", t, "Worker", "thread %d line %d %s", t, i,
                                   "padding-padding-padding-padding-padding");
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(30000));

        // The 800 lines of roughly 100 bytes each stay far below the rollover size, so one file
        // holds them all.
        const QStringList lines = Lines("tool", Files("tool").first());
        QCOMPARE(lines.size(), kThreads * kLines);
        // The pattern is anchored at both ends, so a fragment of another thread's record anywhere
        // in a line makes it fail.
        for (const QString &line : lines)
            QVERIFY2(QRegularExpression(R"(^\[[^]]+\] \(t\.cpp@\d Worker\) thread \d line \d+ padding(-padding){4}$)")
                         .match(line)
                         .hasMatch(),
                     qPrintable(line));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUtilLog)
#include "TestUtilLog.moc"
