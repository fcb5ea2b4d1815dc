#ifndef TESTS_SUPPORT_PRIVATECUPSD_H
#define TESTS_SUPPORT_PRIVATECUPSD_H

// A private CUPS daemon for tests: its own configuration, spool, PPD folder
// and domain socket in a temporary folder, so lpstat, lpadmin and cancel run
// for real without touching the machine's CUPS. cupsd needs root; start()
// says why it could not run, for a QSKIP.
//
//   testsupport::PrivateCupsd cups;
//   if (!cups.start()) QSKIP(qPrintable(cups.error()));
//   qputenv("CUPS_SERVER", cups.server());          // for every child process
//   QVERIFY(cups.addQueue("office", "usb://Telmor/KR7750?serial=A1", ppdPath));
//   QStringList names = cups.queues();
//   cups.submitJob("office"); cups.activeJobs("office");
//
// Backends for extra URI schemes (the driver's own "telmorsocket") go in a
// private ServerBin: addBackend("telmorsocket", script).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace testsupport {

class PrivateCupsd
{
public:
    PrivateCupsd() = default;
    ~PrivateCupsd() { stop(); }
    PrivateCupsd(const PrivateCupsd &) = delete;
    PrivateCupsd &operator=(const PrivateCupsd &) = delete;

    // Backends the daemon should know besides the installed ones: scheme ->
    // script text. Call before start().
    void addBackend(const QString &scheme, const QByteArray &script) { m_backends << qMakePair(scheme, script); }

    bool start()
    {
        if (::geteuid() != 0)
            return fail(QStringLiteral("a private cupsd needs root"));
        if (FindDaemon("cupsd").isEmpty())
            return fail(QStringLiteral("cupsd is not installed"));
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                | QFileDevice::ExeOther);
        const QString d = m_dir.path();
        for (const char *sub : {"root", "run", "log", "cache", "state", "spool", "tmp", "serverbin/backend"})
            QDir().mkpath(d + "/" + sub);
        // ServerBin: the installed filters and backends, plus ours.
        const QDir installed(QStringLiteral("/usr/lib/cups"));
        for (const QString &entry : installed.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry != QLatin1String("backend"))
                QFile::link(installed.filePath(entry), d + "/serverbin/" + entry);
        }
        const QDir backends(QStringLiteral("/usr/lib/cups/backend"));
        for (const QString &entry : backends.entryList(QDir::Files | QDir::NoDotAndDotDot))
            QFile::link(backends.filePath(entry), d + "/serverbin/backend/" + entry);
        for (const auto &backend : m_backends) {
            QFile script(d + "/serverbin/backend/" + backend.first);
            if (!script.open(QIODevice::WriteOnly) || script.write(backend.second) != backend.second.size())
                return fail(QStringLiteral("cannot write backend ") + backend.first);
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                  | QFileDevice::ReadOther | QFileDevice::ExeOther);
        }
        const QByteArray conf = "Listen " + socket().toUtf8() + "\nLogLevel warn\nWebInterface No\n"
            "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
            "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
        const QByteArray files = "ServerRoot " + d.toUtf8() + "/root\nCacheDir " + d.toUtf8()
            + "/cache\nStateDir " + d.toUtf8() + "/state\nRequestRoot " + d.toUtf8()
            + "/spool\nTempDir " + d.toUtf8() + "/tmp\nErrorLog " + d.toUtf8()
            + "/log/error_log\nServerBin " + d.toUtf8()
            + "/serverbin\nDataDir /usr/share/cups\nSandboxing Relaxed\nFileDevice Yes\n";
        if (!writeFile(d + "/root/cupsd.conf", conf) || !writeFile(d + "/root/cups-files.conf", files))
            return fail(QStringLiteral("cannot write the configuration"));

        m_daemon.setProgram(QStringLiteral("cupsd"));
        m_daemon.setArguments({"-f", "-c", d + "/root/cupsd.conf", "-s", d + "/root/cups-files.conf"});
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return fail(QStringLiteral("cupsd did not start"));
        // `lpstat -r` exits with 0 whether or not the scheduler runs; only its
        // text tells.
        for (int i = 0; i < 100; ++i) {
            QByteArray out;
            if (run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &out) == 0
                && out.trimmed() == "scheduler is running")
                return true;
            QThread::msleep(50);
        }
        return fail(QStringLiteral("cupsd did not answer: ") + QString::fromUtf8(m_daemon.readAll()));
    }

    void stop()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
    }

    // The value of CUPS_SERVER for the clients.
    QString socket() const { return m_dir.path() + QStringLiteral("/run/cups.sock"); }
    QByteArray server() const { return socket().toUtf8(); }
    // The folder where the daemon keeps one PPD file per queue.
    QString ppdDir() const { return m_dir.path() + QStringLiteral("/root/ppd"); }
    QString path() const { return m_dir.path(); }
    QString error() const { return m_error; }

    bool addQueue(const QString &name, const QString &uri, const QString &ppd = QString())
    {
        QStringList args{"-p", name, "-E", "-v", uri};
        if (!ppd.isEmpty())
            args << "-P" << ppd;
        else
            args << "-m" << "raw";
        return run(QStringLiteral("lpadmin"), args) == 0;
    }

    // Prints a small raw job on the queue; true when lp took it.
    bool submitJob(const QString &queue)
    {
        const QString file = m_dir.path() + QStringLiteral("/job.txt");
        return writeFile(file, "one page\n")
            && run(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw"), file}) == 0;
    }

    // The number of the queue's jobs that are not finished.
    int activeJobs(const QString &queue)
    {
        QByteArray out;
        run(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}, &out);
        int count = 0;
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith(queue.toUtf8() + '-'))
                ++count;
        }
        return count;
    }

    // The queue names lpstat -v lists, in its order.
    QStringList queues()
    {
        QByteArray out;
        run(QStringLiteral("lpstat"), {QStringLiteral("-v")}, &out);
        QStringList names;
        for (const QByteArray &line : out.split('\n')) {
            if (!line.startsWith("device for "))
                continue;
            const int colon = line.indexOf(": ", 11);
            if (colon > 0)
                names << QString::fromUtf8(line.mid(11, colon - 11));
        }
        return names;
    }

    // Runs a CUPS client against this daemon: its exit status, -1 when it
    // did not run.
    int run(const QString &program, const QStringList &args, QByteArray *output = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socket());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        if (output)
            *output = p.readAllStandardOutput();
        return p.exitCode();
    }

private:
    static QString FindDaemon(const char *name)
    {
        for (const char *dir : {"/usr/sbin", "/usr/bin", "/sbin"}) {
            const QString candidate = QString::fromLatin1(dir) + "/" + name;
            if (QFile::exists(candidate))
                return candidate;
        }
        return QString();
    }
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QList<QPair<QString, QByteArray>> m_backends;
    QString m_error;
};

}  // namespace testsupport

#endif
