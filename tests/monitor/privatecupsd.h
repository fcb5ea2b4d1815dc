/*
 * Runs a throwaway print scheduler for tests that need real queues and jobs. start() lays out a
 * server tree in a temporary folder, writes both configuration files, launches cupsd and polls
 * until it answers. It also points CUPS_SERVER at the private socket, so the command-line tools
 * behind addQueue(), submitJob() and activeJobs() reach this daemon and not the system's; call
 * those after start() has returned an empty string. The destructor goes through stop(), so the
 * process ends while its folder still exists.
 */
#ifndef TESTS_MONITOR_PRIVATECUPSD_H
#define TESTS_MONITOR_PRIVATECUPSD_H

// A private cupsd on a socket in a temporary folder (root only), with a
// backend "hold" that keeps every job it gets active until it is cancelled.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace privatecupsd {

class Daemon
{
public:
    Daemon() = default;
    ~Daemon() { stop(); }

    // Empty when it runs; otherwise why it could not start.
    QString start()
    {
        if (::geteuid() != 0)
            return QStringLiteral("a private cupsd needs root");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString d = m_dir.path();
        // QTemporaryDir gives access to the owner alone. Mode 0755 lets the programs cupsd runs as
        // an unprivileged user pass through to the files below.
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                     | QFileDevice::ExeOther);
        for (const char *sub : {"root", "run", "log", "cache", "state", "spool", "tmp", "bin/backend"})
            QDir(d).mkpath(QString::fromLatin1(sub));
        // Everything of the system's server folder but the backends.
        for (const char *sub : {"cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"})
            QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub), d + QStringLiteral("/bin/") + QLatin1String(sub));
        // Without arguments a backend is being asked for its devices and prints one line. With a
        // job's arguments, exec replaces the shell, so the signal sent on cancel reaches sleep
        // itself; an uncancelled job ends after 600 seconds.
        write(d + QStringLiteral("/bin/backend/hold"),
              "#!/bin/sh\n"
              "if [ $# -eq 0 ]; then echo 'direct hold \"Unknown\" \"Holds jobs\"'; exit 0; fi\n"
              "exec sleep 600\n");
        QFile::setPermissions(d + QStringLiteral("/bin/backend/hold"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                  | QFileDevice::ExeOther);
        // The policy and both locations admit clients without a password, so lpadmin and lp need
        // no prompt. The socket is the one address listened on, and socket() must name the same
        // path.
        write(d + QStringLiteral("/root/cupsd.conf"),
              QStringLiteral("Listen %1/run/cups.sock\nLogLevel warn\nWebInterface No\n"
                             "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                             "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
                             "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n")
                  .arg(d)
                  .toUtf8());
        write(d + QStringLiteral("/root/cups-files.conf"),
              QStringLiteral("ServerRoot %1/root\nCacheDir %1/cache\nStateDir %1/state\nRequestRoot %1/spool\n"
                             "TempDir %1/tmp\nErrorLog %1/log/error_log\nServerBin %1/bin\n"
                             "DataDir /usr/share/cups\nSandboxing Relaxed\nFileDevice Yes\n")
                  .arg(d)
                  .toUtf8());
        m_daemon.setProgram(QStringLiteral("cupsd"));
        // With -f cupsd stays in the foreground and remains the child that m_daemon watches and
        // stop() signals.
        m_daemon.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/root/cupsd.conf"),
                               QStringLiteral("-s"), d + QStringLiteral("/root/cups-files.conf")});
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("cupsd cannot start");
        // Set for the whole test process and inherited by the tools started later; stop() leaves
        // it set.
        qputenv("CUPS_SERVER", socket().toUtf8());
        // `lpstat -r` exits with 0 either way; only its text tells.
        for (int i = 0; i < 100; ++i) {
            QProcess lpstat;
            lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-r")});
            lpstat.waitForFinished(5000);
            if (lpstat.readAllStandardOutput().trimmed() == "scheduler is running")
                return QString();
            // The pauses add up to 10 seconds (100 times 100 ms), besides the time lpstat itself
            // takes.
            QTest::qWait(100);
        }
        return QStringLiteral("cupsd does not answer");
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        // Up to 10 seconds for an orderly end after the terminate request, then a kill.
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    QString socket() const { return m_dir.path() + QStringLiteral("/run/cups.sock"); }
    QString path() const { return m_dir.path(); }

    // Adds a queue on the holding backend; the exit code of lpadmin.
    int addQueue(const QString &name) const
    {
        // -E after -p enables the queue and lets it accept jobs.
        return run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                                               QStringLiteral("hold:/"), QStringLiteral("-m"), QStringLiteral("raw")});
    }

    bool submitJob(const QString &queue) const
    {
        const QString file = m_dir.path() + QStringLiteral("/job.txt");
        write(file, "one page\n");
        return run(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw"), file})
            == 0;
    }

    // The number of jobs of the queue that are not finished.
    int activeJobs(const QString &queue) const
    {
        QProcess lpstat;
        lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
        lpstat.waitForFinished(10000);
        int count = 0;
        for (const QByteArray &line : lpstat.readAllStandardOutput().split('\n')) {
            // Job lines start with queue and number, as in "office-12"; the dash keeps a longer
            // name such as "office2" from matching.
            if (line.startsWith(queue.toUtf8() + '-'))
                ++count;
        }
        return count;
    }

    static int run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // A program that cannot start also ends up here, so -1 covers that, a timeout and, below,
        // a crash.
        if (!process.waitForFinished(20000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
};

}  // namespace privatecupsd

#endif
