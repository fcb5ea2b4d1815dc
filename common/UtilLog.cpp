/*
 * Appends time-stamped lines to a log file whose name is built when logging is switched on.
 * SetLogEnable(true) uses the folder and prefix held at that moment, so SetLogProgram must run
 * before it to affect that file. Both writers test the atomic flag without locking, then take the
 * mutex and pass the message bytes to AppendLine, which cuts them, adds the prefix and appends.
 * The mutex guards the names, the index and the file writes.
 */
#include "UtilLog.h"

#include "installroot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr qint64 kMaxLogFileSize = 1048576;  // a file ends at most one line past 1 MiB
constexpr int kMessageBuffer = 1024;         // messages keep at most 1023 bytes

std::atomic<bool> s_bEnable{false};
int s_iLogIndex = 0;
QString s_strLogNameTmp;
QString s_strLogName;
LogFolder s_logFolder = LogFolder::Tool;
QString s_strLogPrefix = QStringLiteral("log_nettool");
QMutex s_mutexLog;

QString LogFolderPath(LogFolder folder)
{
    return folder == LogFolder::Log ? InstallRoot::LogDir() : InstallRoot::ToolDir();
}

QString LogName(int index)
{
    return s_strLogNameTmp + QString::number(index) + QStringLiteral(".log");
}

// Cuts to at most max bytes without leaving half a UTF-8 character behind.
void CutMessage(QByteArray &message, int max)
{
    if (message.size() <= max)
        return;
    int end = max;
    int back = end;
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so that back - 1 is the index of the
    // last character's first byte.
    while (back > 0 && (static_cast<unsigned char>(message.at(back - 1)) & 0xC0) == 0x80)
        --back;
    if (back > 0) {
        const unsigned char lead = static_cast<unsigned char>(message.at(back - 1));
        const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // With max 1023 and a three-byte character starting at index 1021, only 2 of its 3 bytes
        // fit, so end drops to 1021; a character that fits whole stays.
        if (need > 1 && end - (back - 1) < need)
            end = back - 1;
    }
    message.truncate(end);
}

// Called with s_mutexLog held.
void AppendLine(const char *file, int line, const char *function, QByteArray message)
{
    // Logging may have been switched off between the writer's unlocked flag test and its lock; the
    // cleared name shows that here.
    if (s_strLogName.isEmpty())
        return;
    CutMessage(message, kMessageBuffer - 1);

    QByteArray text = QDateTime::currentDateTime()
                          .toString(QStringLiteral("[yyyy-MM-dd hh:mm:ss.zzz] ("))
                          .toLocal8Bit();
    text += file ? file : "";
    text += '@';
    text += QByteArray::number(line);
    text += ' ';
    text += function ? function : "";
    text += ") ";
    text += message;
    text += '\n';

    // Checked before writing, so a file of exactly 1048576 bytes still takes this line, and a
    // larger one sends it to the next index. A file not yet created counts as size 0.
    if (QFileInfo(s_strLogName).size() > kMaxLogFileSize) {
        ++s_iLogIndex;
        s_strLogName = LogName(s_iLogIndex);
    }
    QFile out(s_strLogName);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        out.write(text);
}

}  // namespace

void SetLogProgram(LogFolder folder, const QString &prefix)
{
    QMutexLocker lock(&s_mutexLog);
    s_logFolder = folder;
    s_strLogPrefix = prefix;
}

void SetLogEnable(bool enable)
{
    QMutexLocker lock(&s_mutexLog);
    if (!enable) {
        s_bEnable = false;
        s_strLogName.clear();
        return;
    }
    s_iLogIndex = 0;
    const QString folder = LogFolderPath(s_logFolder);
    QDir().mkpath(folder);
    s_strLogNameTmp = folder + QLatin1Char('/') + s_strLogPrefix
                      + QDateTime::currentDateTime().toString(QStringLiteral("_yyyyMMdd_hhmmss_"));
    s_strLogName = LogName(s_iLogIndex);
    s_bEnable = true;
}

namespace UtilLogDetail {

bool Enabled()
{
    return s_bEnable;
}

void WriteVerbatim(const char *file, int line, const char *function, const QString &message)
{
    if (!s_bEnable)
        return;
    QMutexLocker lock(&s_mutexLog);
    AppendLine(file, line, function, message.toLocal8Bit());
}

void WriteFormatted(const char *file, int line, const char *function, const char *format, ...)
{
    if (!s_bEnable)
        return;
    QMutexLocker lock(&s_mutexLog);
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so a second pass needs its own copy.
    va_copy(again, args);
    char buffer[kMessageBuffer];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    QByteArray message;
    if (n >= kMessageBuffer) {
        // Format the whole text once more so the cut can respect characters.
        message.resize(n);
        // The extra byte is for the terminating null, which QByteArray keeps room for past its
        // size.
        std::vsnprintf(message.data(), static_cast<size_t>(n) + 1, format, again);
    } else if (n > 0) {
        message = QByteArray(buffer, n);
    }
    va_end(again);
    va_end(args);
    AppendLine(file, line, function, message);
}

}  // namespace UtilLogDetail
