// scanner-app as a process: the built program in a private mount namespace
// over a temporary install tree (the real install root is never touched).

#include "scantree.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

namespace {

const char *const kRoot = "/opt/telmor/telmor-printer-k382";

// Starts scanner-app with `tree` mounted over the install root.
void StartApp(QProcess &process, const QString &tree)
{
    // Root can make a mount namespace directly. Any other user also needs a user namespace that
    // maps them to root (-U -r), or the mounts would be refused.
    const QStringList ns = geteuid() == 0 ? QStringList({"-m"}) : QStringList({"-Urm"});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", tree + "/home");
    // unshare and sh each replace themselves by exec, so the id QProcess reports is the program's
    // own. The lock file checks compare against it and would break with a wrapper that forks.
    process.setProcessEnvironment(env);
    // A tmpfs over /opt gives the mount point without creating it on the real system.
    process.start("unshare", ns + QStringList({"sh", "-c",
                                               "mount -t tmpfs tmpfs /opt && mkdir -p \"$2\" && "
                                               "mount --bind \"$1\" \"$2\" && exec \"$3\"",
                                               "sh", tree, kRoot, SCANNER_APP}));
}

// Tries the mount StartApp begins with. A failed start, a timeout, a crash or a nonzero exit all
// count as no; the exit status is tested before the code, which means nothing after a crash.
bool NamespacesWork()
{
    QProcess probe;
    const QStringList ns = geteuid() == 0 ? QStringList({"-m"}) : QStringList({"-Urm"});
    probe.start("unshare", ns + QStringList({"sh", "-c", "mount -t tmpfs tmpfs /opt"}));
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// The whole expected content of the lock file: the decimal id and one NUL, so id 1234 gives five
// bytes.
QByteArray PidText(qint64 pid)
{
    return QByteArray::number(pid) + '\0';
}

}  // namespace

class TestScannerApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!NamespacesWork())
            QSKIP("no private mount namespace here");
    }

    void init()
    {
        m_tree = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tree->isValid());
        QVERIFY(fakesane::MakeDemoTree(m_tree->path()));
        QVERIFY(QDir().mkpath(m_tree->path() + "/home"));
        testsupport::writeAll(m_tree->path() + "/cfg/printerlist.ini", "[Main]\nCount=0\n");
    }

    void cleanup()
    {
        m_tree.reset();
    }

    void aSecondInstanceEndsAtOnceWithZero()
    {
        const QString lock = m_tree->path() + "/scan/telmordaemon.pid";
        QProcess first;
        StartApp(first, m_tree->path());
        QVERIFY(first.waitForStarted());
        // The second start has to wait until the first holds the lock, or either of them could
        // win.
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::readAll(lock), PidText(first.processId()), 20000);
        QProcess second;
        StartApp(second, m_tree->path());
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.readAllStandardError().contains("already locked"), "the lock message reaches stderr");
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(testsupport::readAll(lock), PidText(first.processId()));
        // The main window opened the lock file to every local user.
        QTRY_COMPARE_WITH_TIMEOUT(QFile::permissions(lock) & QFileDevice::WriteOther, QFileDevice::WriteOther, 20000);
        first.kill();
        first.waitForFinished();
    }

    void aStaleLockAndAKilledHolderLetTheNextStartRun()
    {
        const QString lock = m_tree->path() + "/scan/telmordaemon.pid";
        // These 26 bytes are longer than a process id with its NUL, so the exact comparison below
        // passes only if the old tail is gone. The number exceeds 2147483647, the limit of a
        // signed 32-bit id, and so names no process.
        testsupport::writeAll(lock, QByteArray("4000000000") + '\0' + "left by a crash");
        // Round one starts over the stale file, round two over the file left by the program killed
        // in round one.
        for (int round = 0; round < 2; ++round) {
            QProcess app;
            StartApp(app, m_tree->path());
            QVERIFY(app.waitForStarted());
            QTRY_COMPARE_WITH_TIMEOUT(testsupport::readAll(lock), PidText(app.processId()), 20000);
            // Killed without a chance to clean up: the system drops the lock.
            ::kill(pid_t(app.processId()), SIGKILL);
            QVERIFY(app.waitForFinished());
        }
    }

    void aMissingScanFolderEndsWithOne()
    {
        QVERIFY(QDir(m_tree->path() + "/scan").removeRecursively());
        QProcess app;
        StartApp(app, m_tree->path());
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitCode(), 1);
        QVERIFY(app.readAllStandardError().contains("can't open"));
    }

    void aLinkAtTheLockFileIsNotFollowed()
    {
        const QString victim = m_tree->path() + "/victim";
        testsupport::writeAll(victim, "precious");
        // The link sits where the lock file belongs, so following it would overwrite the victim's
        // text. The program has to give up with 1 instead.
        QVERIFY(QFile::link(victim, m_tree->path() + "/scan/telmordaemon.pid"));
        QProcess app;
        StartApp(app, m_tree->path());
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitCode(), 1);
        QCOMPARE(testsupport::readAll(victim), QByteArray("precious"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_tree;
};

// The test process needs no GUI of its own; the window lives in the child, on the offscreen
// platform.
QTEST_GUILESS_MAIN(TestScannerApp)
#include "TestScannerApp.moc"
