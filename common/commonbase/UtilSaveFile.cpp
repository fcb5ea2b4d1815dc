#include "UtilSaveFile.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace SaveFile {

namespace {

QString ErrnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Runs the writer on the temporary file behind `fd`; false with the reason
// when it gave up or a write did not go through.
bool Fill(int fd, const Writer &write, QString *error)
{
    Output out(fd);
    out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    const bool produced = write(out);
    if (out.failed()) {
        SetError(error, out.errorString());
        return false;
    }
    if (!produced) {
        SetError(error, QStringLiteral("the content could not be produced"));
        return false;
    }
    return true;
}

bool WriteDocument(const QString &path, const Writer &write, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        SetError(error, file.errorString());
        return false;
    }
    // The save file only provides the temporary and the rename; the content
    // goes past its buffer, so that each write is checked.
    if (!Fill(file.handle(), write, error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        SetError(error, file.errorString());
        return false;
    }
    return true;
}

bool ReplacePrivately(const QString &path, const Writer &write, QString *error)
{
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, ErrnoText(errno));
        return false;
    }
    bool ok = Fill(fd, write, error);
    if (::close(fd) != 0 && ok) {
        SetError(error, ErrnoText(errno));
        ok = false;
    }
    if (ok && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        SetError(error, ErrnoText(errno));
        ok = false;
    }
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

bool WriteAllAt(int fd, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// The folder refuses a new name or the replacement of this one: a
// root-owned folder, a sticky folder holding another user's file.
bool FolderRefuses(int code)
{
    return code == EACCES || code == EPERM;
}

bool GroupId(const char *name, gid_t &id)
{
    std::vector<char> buffer(1024);
    group entry {};
    group *found = nullptr;
    int code;
    while ((code = ::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (code != 0 || !found)
        return false;
    id = found->gr_gid;
    return true;
}

bool ReaderMayRead(mode_t mode, gid_t group, bool hasReader, gid_t reader)
{
    return (hasReader && group == reader && (mode & S_IRGRP)) || (mode & S_IROTH);
}

}  // namespace

bool OverwriteInPlace(const QString &path, const QByteArray &data, QString *error)
{
    // O_NONBLOCK: a FIFO at the name must not hang the open; no O_TRUNC:
    // nothing changes before the space is there.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, errno == ELOOP ? QStringLiteral("a link stands at the name") : ErrnoText(errno));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        ok = false;
        SetError(error, QStringLiteral("not a regular file"));
    } else if (ok) {
        ok = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
        // A size limit stops writes past it even where the file needs no
        // new space, so it is checked first as well.
        rlimit limit {};
        if (ok && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            && rlim_t(data.size()) > limit.rlim_cur) {
            errno = EFBIG;
            ok = false;
        }
        if (ok && !data.isEmpty()) {
            // posix_fallocate keeps the content it reserves over; it fails
            // with ENOSPC or EFBIG before a byte is written.
            const int code = ::posix_fallocate(fd, 0, off_t(data.size()));
            if (code != 0) {
                errno = code;
                ok = false;
            }
        }
        ok = ok && WriteAllAt(fd, data) && ::ftruncate(fd, off_t(data.size())) == 0 && ::fsync(fd) == 0;
        if (!ok)
            SetError(error, ErrnoText(errno));
    } else {
        SetError(error, ErrnoText(errno));
    }
    if (::close(fd) != 0 && ok) {
        SetError(error, ErrnoText(errno));
        ok = false;
    }
    return ok;
}

bool WriteShared(const QString &path, const QByteArray &data, const Shared &how, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool existing = ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode);

    gid_t reader = 0;
    const bool hasReader = how.readerGroup && GroupId(how.readerGroup, reader);
    const bool keep = existing && (!how.readerGroup || ReaderMayRead(st.st_mode, st.st_gid, hasReader, reader));
    mode_t mode = keep ? (st.st_mode & 07777) : (how.readerGroup && !hasReader ? how.modeWithoutGroup : how.mode);
    const bool wantGroup = keep || hasReader;
    const gid_t groupId = keep ? st.st_gid : reader;

    QByteArray temp = name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (existing && FolderRefuses(errno))
            return OverwriteInPlace(path, data, error);
        SetError(error, ErrnoText(errno));
        return false;
    }
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.constData());
        errno = code;
    };
    if (wantGroup && groupId != ::getegid() && ::fchown(fd, uid_t(-1), groupId) != 0) {
        // The kept file's group cannot be set here; writing in place keeps
        // owner, group and mode as they are, where the file lets us.
        if (keep && ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) == 0) {
            abandon(EPERM);
            return OverwriteInPlace(path, data, error);
        }
        // The file carries the group it was made with: the reader must
        // still get in, as one of the others.
        struct stat made {};
        if (how.readerGroup
            && (::fstat(fd, &made) != 0 || !ReaderMayRead(mode, made.st_gid, hasReader, reader)))
            mode = how.modeWithoutGroup;
    }
    if (::fchmod(fd, mode) != 0) {
        const int code = errno;
        abandon(code);
        SetError(error, ErrnoText(code));
        return false;
    }
    const bool filled = WriteAllAt(fd, data) && ::fsync(fd) == 0;
    const int fillError = errno;
    if (::close(fd) != 0 || !filled) {
        const int code = filled ? errno : fillError;
        ::unlink(temp.constData());
        SetError(error, ErrnoText(code));
        return false;
    }
    if (::rename(temp.constData(), name.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        if (existing && FolderRefuses(code))
            return OverwriteInPlace(path, data, error);
        SetError(error, ErrnoText(code));
        return false;
    }
    return true;
}

Output::Output(int fd) : m_fd(fd) {}

Output::~Output() = default;

qint64 Output::readData(char *, qint64)
{
    return -1;
}

qint64 Output::writeData(const char *data, qint64 size)
{
    if (m_failed)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing more (n == 0) would never finish.
            setErrorString(ErrnoText(n < 0 ? errno : EIO));
            m_failed = true;
            return -1;
        }
        done += n;
    }
    return done;
}

bool Write(const QString &path, const Writer &write, const Options &options, QString *error)
{
    if (options.target == Target::PrivateReplace)
        return ReplacePrivately(path, write, error);
    return WriteDocument(path, write, error);
}

bool Write(const QString &path, const QByteArray &data, const Options &options, QString *error)
{
    return Write(
        path, [&data](Output &out) { return out.write(data) == data.size(); }, options, error);
}

}  // namespace SaveFile
