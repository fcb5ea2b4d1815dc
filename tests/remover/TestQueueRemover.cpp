/*
 * Checks how printer queues are found and removed, from one line of lpstat output up to the whole
 * program. Parsing is tested on plain strings. Removal runs either against a private CUPS daemon
 * or, for failing and hanging tools, against shell scripts placed first on PATH. The set-up step
 * points the install root, and once the daemon runs also the CUPS server and PPD folder, at test
 * locations, and later tests share that state. Qt Test runs the slots in the order they are
 * declared, and the program test needs a queue that the daemon test leaves behind.
 */
#include "UtilChildProcess.h"
#include "installroot.h"
#include "privatecupsd.h"
#include "queueremover.h"
#include "testfiles.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <signal.h>
#include <unistd.h>

// Lets the record travel as a test data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(stPrinterInfo)

namespace {

const QString kOurPpd = QStringLiteral(VEXA_TEST_DATA_DIR "/fixtures/kr7750.ppd");
const QString kForeignPpd = QStringLiteral(VEXA_TEST_DATA_DIR "/fixtures/foreign.ppd");
// Full of shell metacharacters: the name has to reach lpadmin as one plain argument, or a shell
// would split it and run parts of it.
const QString kShellName = QStringLiteral("q;rm$(x)&y|z*`w`");

// Leaves enType unset, as the parser is expected to.
stPrinterInfo Record(const QString &name, int type, const QString &port, const QString &uri)
{
    stPrinterInfo info;
    info.strName = name;
    info.iConnectType = type;
    info.strPort = port;
    info.strURI = uri;
    return info;
}

// Writes an executable shell script `name` with `body` into `dir`.
bool Script(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    // The file is closed when f goes out of scope, so the script is complete on disk before a test
    // starts it.
    QFile f(dir.filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n" + body) > 0 &&
           f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
}

// Ended and reaped.
bool ProcessGone(const QString &pidFile)
{
    // Signal 0 delivers nothing and just asks whether the pid exists. A killed child that nobody
    // has waited for still exists as a zombie, so ESRCH proves that it was reaped too. A missing
    // or empty pid file gives false; the check for pid > 0 also keeps kill from addressing a
    // process group.
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 pid = f.readAll().trimmed().toLongLong();
    return pid > 0 && ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

// Stand-ins first on PATH, and a short limit for the children, while it lives.
class StandIns
{
public:
    StandIns() : m_path(qgetenv("PATH"))
    {
        // The old PATH stays behind the folder, so the scripts still find tools such as sleep.
        qputenv("PATH", m_bin.path().toUtf8() + ":" + m_path);
        SetChildLimitForTests(300);
    }
    ~StandIns()
    {
        // Runs before m_bin is destroyed, so PATH no longer names the folder when it is deleted.
        qputenv("PATH", m_path);
        SetChildLimitForTests(30000);
    }
    const QTemporaryDir &bin() const { return m_bin; }
    QString path(const QString &name) const { return m_bin.filePath(name); }

private:
    QTemporaryDir m_bin;
    QByteArray m_path;
};

}  // namespace

class TestQueueRemover : public QObject
{
    Q_OBJECT

    testsupport::PrivateCupsd m_cups;
    // Stays false when the daemon does not start. Tests that need it are then skipped with its
    // error text, while the parsing and script tests still run.
    bool m_cupsReady = false;
    QTemporaryDir m_tree;

    // Every entry below the install tree: the remover leaves nothing there.
    QStringList treeEntries() const
    {
        QStringList entries;
        // Hidden entries are included, or a leftover dot file would go unnoticed.
        QDirIterator it(m_tree.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        return entries;
    }

    // Seven queues, of which four are to be removed: they have this driver's PPD and a usb, socket
    // or telmorsocket URI. ippq has the right PPD but another scheme, foreignq has another PPD,
    // and rawq has none. An unfiltered listing therefore holds 6, all but ippq.
    void addTheQueues()
    {
        QVERIFY(m_cups.addQueue("usbq", "usb://Telmor/KR7750?serial=ABC123", kOurPpd));
        QVERIFY(m_cups.addQueue("sockq", "socket://192.168.1.5:9100", kOurPpd));
        QVERIFY(m_cups.addQueue("telq", "telmorsocket://10.0.0.5", kOurPpd));
        QVERIFY(m_cups.addQueue(kShellName, "socket://10.0.0.6:9100", kOurPpd));
        QVERIFY(m_cups.addQueue("ippq", "ipp://10.0.0.7/ipp/print", kOurPpd));
        QVERIFY(m_cups.addQueue("foreignq", "usb://Other/Laser?serial=Z9", kForeignPpd));
        QVERIFY(m_cups.addQueue("rawq", "socket://10.0.0.8:9100"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tree.isValid());
        // Set before any test calls DeletePrinter, so that its work on the install tree lands in
        // the temporary folder.
        InstallRoot::SetRootForTests(m_tree.path());
        // Has to exist before telq is added, as CUPS looks for a backend named after the URI
        // scheme.
        m_cups.addBackend("telmorsocket", "#!/bin/sh\nexit 0\n");
        m_cupsReady = m_cups.start();
        if (m_cupsReady) {
            // The CUPS tools started as children inherit this variable and so talk to the private
            // daemon.
            qputenv("CUPS_SERVER", m_cups.server());
            InstallRoot::SetCupsPpdDirForTests(m_cups.ppdDir());
        }
    }

    // The first form is "device for NAME: URI", with the URI as fourth part. The second form, for
    // other languages, has the name as second part and the URI inside the third. Type 1 stands for
    // usb and 2 for both socket schemes.
    void parsesBothLineForms_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<stPrinterInfo>("expected");
        QTest::newRow("usb") << "device for office: usb://Telmor/KR7750?serial=A1" << true
                             << Record("office", 1, "Telmor/KR7750?serial=A1", "usb://Telmor/KR7750?serial=A1");
        QTest::newRow("any case, upper-case scheme") << "DEVICE For Office: USB://Telmor/KR7750" << true
                                                     << Record("Office", 1, "Telmor/KR7750", "USB://Telmor/KR7750");
        // The port field is the host alone: the scheme and ":9100" are cut off, while the URI
        // keeps both.
        QTest::newRow("socket with port") << "device for net: socket://192.168.1.5:9100" << true
                                          << Record("net", 2, "192.168.1.5", "socket://192.168.1.5:9100");
        QTest::newRow("socket without port keeps the path") << "device for net: socket://host/path" << true
                                                            << Record("net", 2, "host/path", "socket://host/path");
        QTest::newRow("telmorsocket") << "device for t: telmorsocket://10.0.0.5:9100" << true
                                      << Record("t", 2, "10.0.0.5", "telmorsocket://10.0.0.5:9100");
        QTest::newRow("socket without ://") << "device for t: socket:10.0.0.5" << false << stPrinterInfo();
        QTest::newRow("usb without ://") << "device for u: usbX/Telmor" << true
                                         << Record("u", 1, "elmor", "usbX/Telmor");
        QTest::newRow("name loses its last character") << "device for abc; usb://x" << true
                                                       << Record("abc", 1, "x", "usb://x");
        QTest::newRow("one-character name") << "device for : usb://x" << true << Record("", 1, "x", "usb://x");
        QTest::newRow("first form, three parts") << "device for office:" << false << stPrinterInfo();
        QTest::newRow("first form, parts after the fourth") << "device for q: socket://h:9100 more words\r"
                                                            << true << Record("q", 2, "h", "socket://h:9100");
        QTest::newRow("ipp") << "device for p: ipp://10.0.0.7/ipp/print" << false << stPrinterInfo();
        QTest::newRow("lpd") << "device for p: lpd://host/queue" << false << stPrinterInfo();
        // Split at spaces, this line has three parts, one of them "for\tp:", and is turned down
        // like the three-part row above.
        QTest::newRow("tab is no separator") << "device for\tp: usb://x" << false << stPrinterInfo();
        // Unlike the first form, the name keeps its colon here.
        QTest::newRow("second form") << "Gerät office: usb://Telmor/KR7750?serial=A1" << true
                                     << Record("office:", 1, "Telmor/KR7750?serial=A1", "usb://Telmor/KR7750?serial=A1");
        QTest::newRow("second form, text before the uri") << "x q dev=socket://h:9100" << true
                                                          << Record("q", 2, "h", "socket://h:9100");
        QTest::newRow("second form prefers telmorsocket") << "x q a=telmorsocket://h:1" << true
                                                          << Record("q", 2, "h", "telmorsocket://h:1");
        QTest::newRow("second form, parts after the third") << "x q usb://a/b usb://c\r" << true
                                                            << Record("q", 1, "a/b", "usb://a/b");
        QTest::newRow("second form, two parts") << "x office:" << false << stPrinterInfo();
        QTest::newRow("second form, other scheme") << "x q ipp://h/p" << false << stPrinterInfo();
        QTest::newRow("empty line") << "" << false << stPrinterInfo();
    }
    void parsesBothLineForms()
    {
        QFETCH(QString, line);
        QFETCH(bool, kept);
        QFETCH(stPrinterInfo, expected);
        stPrinterInfo info;
        QCOMPARE(ParseLpstatLine(line, info), kept);
        if (!kept)
            return;
        QCOMPARE(info.strName, expected.strName);
        QCOMPARE(info.iConnectType, expected.iConnectType);
        QCOMPARE(info.strPort, expected.strPort);
        QCOMPARE(info.strURI, expected.strURI);
        // The parser leaves the model empty; it is filled by the time GetPrinterInfo(true)
        // returns.
        QVERIFY(info.enType.isEmpty());
    }

    void removesOnlyThisDriversUsbAndSocketQueues()
    {
        if (!m_cupsReady)
            QSKIP(qPrintable(m_cups.error()));
        addTheQueues();

        const QList<stPrinterInfo> ours = GetPrinterInfo(true);
        QStringList names;
        for (const stPrinterInfo &q : ours) {
            names << q.strName;
            QCOMPARE(q.enType, QStringLiteral("Telmor KR7750"));
        }
        // Both lists are sorted because the order of the queues does not matter here, while a
        // missing or doubled name still shows.
        names.sort();
        QStringList expected{"usbq", "sockq", "telq", kShellName};
        expected.sort();
        QCOMPARE(names, expected);
        QCOMPARE(GetPrinterInfo(false).size(), 6);   // ipp is never a queue of ours

        DeletePrinter();
        QStringList left = m_cups.queues();
        left.sort();
        QCOMPARE(left, QStringList({"foreignq", "ippq", "rawq"}));
        QCOMPARE(treeEntries(), QStringList());
    }

    // The shipped program, run with the machine's fixed PPD folder replaced
    // by the private daemon's in a private mount namespace.
    void theProgramExitsWithZeroAndNothingLeft()
    {
        if (!m_cupsReady)
            QSKIP(qPrintable(m_cups.error()));
        // The test before has removed this driver's queues, so a new one is needed.
        QVERIFY(m_cups.addQueue("again", "usb://Telmor/KR7750?serial=Q1", kOurPpd));
        QVERIFY(m_cups.queues().contains("again"));
        QProcess remover;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", m_cups.socket());
        remover.setProcessEnvironment(env);
        const QString program = qEnvironmentVariable("VEXA_QUEUE_REMOVER");
        // The arguments after the script text become $0, the PPD folder, and $1, the program, so
        // no path is parsed as shell code. With exec the program replaces the shell, and the exit
        // code and output checked below are its own.
        remover.start("unshare", {"-m", "sh", "-c", "mount --bind \"$0\" /etc/cups/ppd && exec \"$1\"",
                                  m_cups.ppdDir(), program});
        QVERIFY(remover.waitForFinished(60000));
        QCOMPARE(remover.exitStatus(), QProcess::NormalExit);
        QCOMPARE(remover.exitCode(), 0);
        QCOMPARE(remover.readAllStandardOutput(), QByteArray());
        QVERIFY(!m_cups.queues().contains("again"));
        // Added by the previous daemon test, which must have run first.
        QVERIFY(m_cups.queues().contains("foreignq"));
    }

    void anEmptyListRemovesNothing()
    {
        // An lpstat that prints nothing, and an lpadmin that would record a call.
        StandIns standIns;
        const QString calls = standIns.path("calls");
        QVERIFY(Script(standIns.bin(), "lpstat", "exit 1\n"));
        QVERIFY(Script(standIns.bin(), "lpadmin", "echo \"$@\" >> " + calls.toUtf8() + "\n"));
        DeletePrinter();
        // The redirection creates the file on the first call, so its absence proves that lpadmin
        // was never started.
        QVERIFY(!QFile::exists(calls));
        QCOMPARE(treeEntries(), QStringList());
    }

    // An lpstat that prints a queue of ours and then hangs: killed after the
    // limit, and taken as a failed run, so nothing is removed.
    void aHungLpstatIsKilledAndRemovesNothing()
    {
        StandIns standIns;
        const QString calls = standIns.path("calls");
        const QString pid = standIns.path("lpstat.pid");
        // Since exec keeps the pid, the recorded number is that of the hanging sleep itself. The
        // queue line is printed before the hang, so a valid queue has been output by the time of
        // the kill.
        QVERIFY(Script(standIns.bin(), "lpstat",
                       "echo $$ > '" + pid.toUtf8() + "'\n"
                       "echo 'device for usbq: usb://Telmor/KR7750?serial=ABC123'\n"
                       "exec sleep 600\n"));
        QVERIFY(Script(standIns.bin(), "lpadmin", "echo \"$@\" >> '" + calls.toUtf8() + "'\n"));
        DeletePrinter();
        QVERIFY(ProcessGone(pid));
        QVERIFY(!QFile::exists(calls));
        QCOMPARE(treeEntries(), QStringList());
    }

    // An lpadmin that hangs on the first queue: killed after the limit, and
    // the second queue is still removed.
    void aHungLpadminIsKilledAndTheNextQueueFollows()
    {
        StandIns standIns;
        QTemporaryDir ppds;
        // The copies are named after the queues, as CUPS names its PPD files, so both queues count
        // as this driver's.
        QVERIFY(QFile::copy(kOurPpd, ppds.filePath("first.ppd")));
        QVERIFY(QFile::copy(kOurPpd, ppds.filePath("second.ppd")));
        const QString ppdDir = InstallRoot::CupsPpdDir();
        InstallRoot::SetCupsPpdDirForTests(ppds.path());
        const QString calls = standIns.path("calls");
        const QString pid = standIns.path("lpadmin.pid");
        QVERIFY(Script(standIns.bin(), "lpstat",
                       "echo 'device for first: usb://Telmor/KR7750?serial=A1'\n"
                       "echo 'device for second: socket://10.0.0.9:9100'\n"));
        // Called as "-x first", the script finds the queue name in $2. It logs the call before it
        // hangs, so the killed call is recorded too.
        QVERIFY(Script(standIns.bin(), "lpadmin",
                       "echo \"$@\" >> '" + calls.toUtf8() + "'\n"
                       "if [ \"$2\" = first ]; then echo $$ > '" + pid.toUtf8() + "'; exec sleep 600; fi\n"));
        DeletePrinter();
        // Put back before the checks, because a failed check leaves the function at once.
        InstallRoot::SetCupsPpdDirForTests(ppdDir);
        QVERIFY(ProcessGone(pid));
        QCOMPARE(QString::fromUtf8(testsupport::readAll(calls)), QStringLiteral("-x first\n-x second\n"));
        QCOMPARE(treeEntries(), QStringList());
    }
};

// No widgets are used, so the tests run without a display.
QTEST_GUILESS_MAIN(TestQueueRemover)
#include "TestQueueRemover.moc"
