#include "UtilSaveFile.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

bool WriteDocument(const QString &path, const Writer &write, const Options &options, QString *error)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(options.directWriteFallback);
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

}  // namespace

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
    return WriteDocument(path, write, options, error);
}

bool Write(const QString &path, const QByteArray &data, const Options &options, QString *error)
{
    return Write(
        path, [&data](Output &out) { return out.write(data) == data.size(); }, options, error);
}

}  // namespace SaveFile
