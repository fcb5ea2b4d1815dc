#ifndef COMMON_UTILLOG_H
#define COMMON_UTILLOG_H

#include <QString>

#include <type_traits>

// The file log of the printer tools: one file per switching on, in the
// program's folder under the install root, named prefix + "_yyyyMMdd_hhmmss_"
// + index + ".log"; a new index once the file passes 1 MiB. Off by default.

// The two log folders of the install tree: tool/ (toolbox, status monitor) and
// log/ (firmware updater, queue remover).
enum class LogFolder { Tool, Log };

// Chooses the folder and the file prefix; takes effect at the next
// SetLogEnable(true). Default: LogFolder::Tool, "log_nettool".
void SetLogProgram(LogFolder folder, const QString &prefix);

// On starts a new file name (index 0, the time now); off forgets it.
void SetLogEnable(bool enable);

namespace UtilLogDetail {
bool Enabled();
void WriteVerbatim(const char *file, int line, const char *function, const QString &message);
void WriteFormatted(const char *file, int line, const char *function, const char *format, ...);
}  // namespace UtilLogDetail

// Appends "[time] (file@line function) message" when logging is on.
// Without further arguments the message is data and is written as it is, so a
// '%' in it (a URL, a user's text) is never read as a conversion.
inline void WriteStringLog(const char *file, int line, const char *function, const QString &message)
{
    UtilLogDetail::WriteVerbatim(file, line, function, message);
}

// With arguments the text is a printf format of the caller's own.
template <typename... Args>
void WriteStringLog(const char *file, int line, const char *function, const QString &format, Args... args)
{
    static_assert(((std::is_arithmetic_v<Args> || std::is_enum_v<Args> || std::is_pointer_v<Args>) && ...),
                  "WriteStringLog formats numbers and C strings only");
    if (!UtilLogDetail::Enabled())
        return;
    UtilLogDetail::WriteFormatted(file, line, function, format.toLocal8Bit().constData(), args...);
}

#endif
