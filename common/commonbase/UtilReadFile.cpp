/*
 * Reads files through a descriptor that is first proved to be a regular file. OpenRegular opens
 * without waiting and checks what it opened, ReadAll builds on it to load the bytes under an
 * optional limit, and IniSnapshot puts those bytes into a temporary copy for parsing. Failure
 * details travel between the first two in errno, so each close() on a failure path must leave the
 * saved code intact.
 */
#include "UtilReadFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ReadFile {

int OpenRegular(const QString &path, int flags, Result *result)
{
    auto fail = [result](Result why) {
        if (result)
            *result = why;
        return -1;
    };
    // O_NONBLOCK lets the open return at once on a FIFO; it is taken off again below for a regular
    // file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    // Only ENOENT counts as missing. With O_NOFOLLOW, a link at the name fails with ELOOP and is
    // reported as unreadable.
    if (fd < 0)
        return fail(errno == ENOENT ? Result::Missing : Result::Unreadable);
    struct stat st {};
    Result why = Result::Ok;
    // fstat looks at the opened descriptor, not the name, so a file swapped in afterwards cannot
    // change the answer.
    if (::fstat(fd, &st) != 0)
        why = Result::Unreadable;
    else if (!S_ISREG(st.st_mode))
        why = Result::NotRegular;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        why = Result::Unreadable;
    if (why != Result::Ok) {
        // close() may change errno, and ReadAll turns it into the reason text after this returns.
        const int code = errno;
        ::close(fd);
        errno = code;
        return fail(why);
    }
    if (result)
        *result = Result::Ok;
    return fd;
}

Result ReadAll(const QString &path, QByteArray &bytes, qint64 limit, QString *why, int flags)
{
    auto explain = [why](Result result, const QString &text) {
        if (why)
            *why = text;
        return result;
    };
    bytes.clear();
    Result result = Result::Ok;
    const int fd = OpenRegular(path, flags, &result);
    if (fd < 0) {
        const int code = errno;
        // A file of the wrong kind sets no errno of its own, so it gets a fixed text.
        return explain(result, result == Result::NotRegular ? QStringLiteral("not a regular file")
                                                            : QString::fromLocal8Bit(std::strerror(code)));
    }
    struct stat st {};
    // Spares reading a file already known to be too big. With a limit of 100, 100 bytes pass and
    // 101 do not; if fstat fails, the check in the loop still holds.
    if (::fstat(fd, &st) == 0 && limit >= 0 && st.st_size > limit) {
        ::close(fd);
        return explain(Result::TooLarge, QStringLiteral("larger than %1 bytes").arg(limit));
    }
    char block[8192];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            // A failed read leaves bytes empty, never partly filled.
            bytes.clear();
            return explain(Result::Unreadable, QString::fromLocal8Bit(std::strerror(code)));
        }
        if (n == 0)
            break;
        bytes.append(block, qsizetype(n));
        // The file may have grown since fstat.
        if (limit >= 0 && bytes.size() > limit) {
            ::close(fd);
            bytes.clear();
            return explain(Result::TooLarge, QStringLiteral("larger than %1 bytes").arg(limit));
        }
    }
    ::close(fd);
    return Result::Ok;
}

// The caller must keep `copy` alive while the returned name is in use, since by default a
// QTemporaryFile deletes its file when destroyed.
QString IniSnapshot(const QString &path, QTemporaryFile &copy, int flags)
{
    QByteArray bytes;
    if (ReadAll(path, bytes, -1, nullptr, flags) != Result::Ok)
        return QString();
    copy.setFileTemplate(QDir::tempPath() + QLatin1Char('/') + QFileInfo(path).completeBaseName()
                         + QStringLiteral("-XXXXXX.ini"));
    // Without the flush, a reader opening the copy by name could miss bytes still in the buffer.
    if (copy.open() && copy.write(bytes) == bytes.size() && copy.flush())
        return copy.fileName();
    // A full or missing temporary folder must not hide the file's content.
    return path;
}

}  // namespace ReadFile
