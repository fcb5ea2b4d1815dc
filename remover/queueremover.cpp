#include "queueremover.h"

#include "UtilChildProcess.h"
#include "UtilPrinterList.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace {

QString PortOfSocketUri(const QString &uri, qsizetype from)
{
    const qsizetype scheme = uri.indexOf(QLatin1String("://"), from);
    if (scheme < 0)
        return QString();
    const qsizetype start = scheme + 3;
    const qsizetype colon = uri.indexOf(QLatin1Char(':'), start);
    return colon < 0 ? uri.mid(start) : uri.mid(start, colon - start);
}

// "device for NAME: URI"
bool ParseFirstForm(const QStringList &parts, stPrinterInfo &info)
{
    if (parts.size() < 4)
        return false;
    info.strName = parts.at(2).trimmed();
    info.strName.chop(1);
    const QString uri = parts.at(3).trimmed();
    if (uri.startsWith(QLatin1String("usb"), Qt::CaseInsensitive)) {
        info.iConnectType = 1;
        info.strPort = uri.mid(6);
        info.strURI = uri;
        return true;
    }
    if (uri.startsWith(QLatin1String("socket"), Qt::CaseInsensitive)
        || uri.startsWith(QLatin1String("telmorsocket"), Qt::CaseInsensitive)) {
        if (uri.indexOf(QLatin1String("://")) < 0)
            return false;
        info.iConnectType = 2;
        info.strPort = PortOfSocketUri(uri, 0);
        info.strURI = uri;
        return true;
    }
    return false;
}

// Any other line: "WORD NAME REST", the URI somewhere in REST.
bool ParseSecondForm(const QStringList &parts, stPrinterInfo &info)
{
    if (parts.size() < 3)
        return false;
    info.strName = parts.at(1).trimmed();
    const QString rest = parts.at(2).trimmed();
    const qsizetype usb = rest.indexOf(QLatin1String("usb://"), 0, Qt::CaseInsensitive);
    if (usb >= 0) {
        info.iConnectType = 1;
        info.strPort = rest.mid(usb + 6);
        info.strURI = rest.mid(usb);
        return true;
    }
    qsizetype at = rest.indexOf(QLatin1String("telmorsocket://"), 0, Qt::CaseInsensitive);
    if (at < 0)
        at = rest.indexOf(QLatin1String("socket://"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    info.iConnectType = 2;
    info.strPort = PortOfSocketUri(rest, at);
    info.strURI = rest.mid(at);
    return true;
}

}  // namespace

bool ParseLpstatLine(const QString &line, stPrinterInfo &info)
{
    info = stPrinterInfo();
    // Only a blank separates; a tab stays inside its part.
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (line.startsWith(QLatin1String("device for"), Qt::CaseInsensitive))
        return ParseFirstForm(parts, info);
    return ParseSecondForm(parts, info);
}

bool MakePathExist(const QString &path)
{
    return QDir().mkpath(path);
}

QList<stPrinterInfo> GetPrinterInfo(bool driverCheck)
{
    // lpstat's output is read through a pipe rather than a fixed file in a
    // shared folder: the remover runs as root, and a link planted at such a
    // name would let it empty any file. The C locale keeps the line form
    // "device for NAME: URI" whatever the desktop's language.
    QProcess lpstat;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    lpstat.setProcessEnvironment(env);
    lpstat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lpstat.setStandardInputFile(QProcess::nullDevice());
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-v")});
    QByteArray output;
    // A missing or failing lpstat leaves the output empty: nothing is removed.
    // A hung one is killed after a generous limit, as good as a failed run.
    if (lpstat.waitForStarted(-1) && WaitForChild(lpstat, ChildLimitMs()))
        output = lpstat.readAllStandardOutput();

    QList<stPrinterInfo> queues;
    const QString text = QString::fromUtf8(output);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        stPrinterInfo info;
        if (!ParseLpstatLine(line, info))
            continue;
        if (driverCheck) {
            // CheckDriverMatch refuses a name that is not a safe file name
            // inside the PPD folder.
            if (!IsSafeQueueName(info.strName) || !CheckDriverMatch(info.strName, info.enType))
                continue;
        }
        queues.append(info);
    }
    return queues;
}

void DeletePrinter()
{
    for (const stPrinterInfo &queue : GetPrinterInfo(true)) {
        QProcess lpadmin;
        lpadmin.setProcessChannelMode(QProcess::ForwardedChannels);
        lpadmin.setStandardInputFile(QProcess::nullDevice());
        // The name goes as one argument, whatever it holds; no shell reads it.
        lpadmin.start(QStringLiteral("lpadmin"),
                      {QStringLiteral("-x"), queue.strName});
        // A hung one is killed after a generous limit; the next queue follows.
        if (lpadmin.waitForStarted(-1))
            WaitForChild(lpadmin, ChildLimitMs());
    }
}
