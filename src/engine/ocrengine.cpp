#include "ocrengine.h"

#include "installroot.h"
#include "UtilSaveFile.h"
#include "vexadef.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

namespace vexa {
namespace ocrengine {

namespace {

const QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The version and language queries answer at once; they run on the window's
// thread when a scanner is chosen, so an engine that hangs there must not
// freeze it. Recognition has no limit: a large page may take long.
const int kQueryTimeoutMs = 30000;

QString engineProgram()
{
    return QString::fromStdString(OCR_BIN());
}

QStringList engineArguments(const QStringList &tail)
{
    return QStringList{QStringLiteral("--tessdata-dir"), QString::fromStdString(OCR_DATA())} + tail;
}

// One engine exchange: a folder of its own in the scan work area, created by
// mkdtemp (mode 0700) and removed with everything in it when the run object
// goes. The engine writes its result files there, out of other users' reach.
class WorkFolder
{
public:
    WorkFolder() : m_dir(InstallRoot::ScanTmpDir() + QStringLiteral("/.ocr-XXXXXX"))
    {
        if (!m_dir.isValid())
            qWarning("cannot create ocr work folder: %s", qUtf8Printable(m_dir.errorString()));
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Reserves `name` as a new file only the owner may read (never an existing one).
    bool createFile(const char *name, QFile &file) const
    {
        file.setFileName(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) {
            qWarning("cannot create %s: %s", qUtf8Printable(file.fileName()), qUtf8Printable(file.errorString()));
            return false;
        }
        return true;
    }

    bool createFile(const char *name) const
    {
        QFile file;
        return createFile(name, file);
    }

    QByteArray read(const char *name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

bool writeJpeg(const WorkFolder &work, const char *name, const QImage &image, int quality)
{
    QFile file;
    if (!work.createFile(name, file))
        return false;
    QImageWriter writer(&file, "jpg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        qWarning("save [%s] failed", qUtf8Printable(file.fileName()));
        return false;
    }
    return true;
}

// Runs the engine on a page image already in the work folder; its standard
// output and error go to "out" and "err" there. Logs the engine's error
// output when the run fails.
bool runOnImage(const WorkFolder &work, const QStringList &tail)
{
    if (!work.createFile("out") || !work.createFile("err"))
        return false;
    const int status = systemsh(engineProgram(), engineArguments(tail), work.path("out"), work.path("err"));
    if (status != 0) {
        qWarning("\"%s\"", work.read("err").constData());
        return false;
    }
    return true;
}

// The value of the first "Rotate:" line of an orientation report; 0 without one.
int parseRotate(QFile &report)
{
    while (!report.atEnd()) {
        const QByteArray line = report.readLine(1024);
        if (line.isEmpty())
            break;
        qDebug("osd file content: %s", line.constData());
        if (line.startsWith("Rotate:")) {
            QByteArray value = line;
            value.replace("Rotate: ", "");
            bool ok = false;
            const int degrees = value.trimmed().toInt(&ok);
            return ok ? degrees : 0;
        }
    }
    return 0;
}

}  // namespace

int systemsh(const QString &program, const QStringList &arguments, const QString &outFile,
             const QString &errFile, int timeoutMs)
{
    qDebug("sh: %s", qUtf8Printable((QStringList{program} + arguments).join(QLatin1Char(' '))));
    QProcess process;
    // A channel that is not redirected to a file is forwarded to ours.
    if (outFile.isEmpty())
        process.setProcessChannelMode(errFile.isEmpty() ? QProcess::ForwardedChannels : QProcess::ForwardedOutputChannel);
    else
        process.setProcessChannelMode(errFile.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!outFile.isEmpty())
        process.setStandardOutputFile(outFile, QIODevice::Truncate);
    if (!errFile.isEmpty())
        process.setStandardErrorFile(errFile, QIODevice::Truncate);
    process.start(program, arguments);
    int status = -1;
    if (process.waitForStarted(-1)) {
        if (!process.waitForFinished(timeoutMs) && process.state() != QProcess::NotRunning) {
            qWarning("%s did not end within %d ms, stopped", qUtf8Printable(program), timeoutMs);
            process.kill();
            process.waitForFinished(-1);
        }
        status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }
    qDebug("result: %d", status);
    return status;
}

bool probe(QString &version, QStringList &languages)
{
    WorkFolder work;
    if (!work.isValid() || !work.createFile("version")
        || systemsh(engineProgram(), engineArguments({QStringLiteral("-v")}), work.path("version"), QString(),
                    kQueryTimeoutMs) != 0) {
        qWarning("unsupport ocr");
        return false;
    }
    QFile versionFile(work.path("version"));
    QByteArray versionLine;
    if (versionFile.open(QIODevice::ReadOnly))
        versionLine = versionFile.readLine();

    // The listing's exit status is not trusted either way: what counts is
    // whether it names a language.
    QStringList listed;
    if (work.createFile("langs")) {
        systemsh(engineProgram(), engineArguments({QStringLiteral("--list-langs")}), work.path("langs"), QString(),
                 kQueryTimeoutMs);
        QFile langs(work.path("langs"));
        if (langs.open(QIODevice::ReadOnly)) {
            langs.readLine(512);  // the header line
            while (!langs.atEnd()) {
                QByteArray line = langs.readLine(512);
                while (line.endsWith('\n') || line.endsWith('\r'))
                    line.chop(1);
                if (!line.isEmpty())
                    listed.append(QString::fromLocal8Bit(line));
            }
        }
    }
    if (listed.isEmpty()) {
        qWarning("unsupport ocr: the engine lists no language");
        return false;
    }
    version = QString::fromLocal8Bit(versionLine);
    languages = listed;
    qDebug("ocr version: %s", versionLine.constData());
    return true;
}

bool recognise(const QImage &image, int quality, const QString &lang, QByteArray &text)
{
    WorkFolder work;
    if (!work.isValid() || image.isNull() || !writeJpeg(work, "page.jpg", image, quality))
        return false;
    if (!runOnImage(work, {work.path("page.jpg"), work.path("result"), QStringLiteral("-l"), lang}))
        return false;
    QFile result(work.path("result.txt"));
    if (!result.open(QIODevice::ReadOnly)) {
        qWarning("the ocr engine wrote no text: %s", qUtf8Printable(result.errorString()));
        return false;
    }
    text = result.readAll();
    return true;
}

bool detectRotation(const QImage &image, int &degrees)
{
    WorkFolder work;
    if (!work.isValid() || image.isNull() || !writeJpeg(work, "page.jpg", image, 50))
        return false;
    if (!runOnImage(work, {work.path("page.jpg"), work.path("result"), QStringLiteral("--psm"), QStringLiteral("0"),
                           QStringLiteral("-l"), QStringLiteral("osd")}))
        return false;
    qDebug("detect rotate");
    QFile report(work.path("result.osd"));
    if (!report.open(QIODevice::ReadOnly)) {
        qWarning("no orientation report: %s", qUtf8Printable(report.errorString()));
        return false;
    }
    degrees = parseRotate(report);
    return true;
}

bool writeText(const QString &outFile, const QByteArray &text, bool append, QString &reason)
{
    if (append) {
        QFile file(outFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(text) != text.size() || !file.flush()) {
            reason = file.errorString();
            return false;
        }
        return true;
    }
    return SaveFile::Write(outFile, text, {}, &reason);
}

}  // namespace ocrengine
}  // namespace vexa
