#include "keyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

bool ReadSplitLines(const QString &path, char separator,
                    const std::function<void(const QByteArray &key, const std::string &value)> &take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    for (const QByteArray &line : content.split('\n')) {
        const qsizetype at = line.indexOf(separator);
        if (at >= 0)
            take(line.left(at), line.mid(at + 1).toStdString());
    }
    return true;
}

bool ReplaceFileAtomically(const QString &path, const QByteArray &bytes, mode_t mode)
{
    const QFileInfo info(path);
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.")
                                        + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes.constData(), bytes.size())
              && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

namespace {

// A fresh, empty file next to `path`; its name, or empty when none could be made.
QByteArray MakeSibling(const QString &path)
{
    const QFileInfo info(path);
    QByteArray name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.")
                                        + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    ::close(fd);
    return name;
}

bool SameValues(const QString &path, const QList<QPair<QString, QVariant>> &values)
{
    QSettings check(path, QSettings::IniFormat);
    if (check.status() != QSettings::NoError || check.allKeys().size() != values.size())
        return false;
    for (const auto &value : values) {
        if (check.value(value.first).toString() != value.second.toString())
            return false;
    }
    return true;
}

}  // namespace

bool SaveIniAtomically(const QString &path, const QList<QPair<QString, QVariant>> &values)
{
    // QSettings formats the file into a scratch file; its bytes are then
    // written again by ReplaceFileAtomically, which notices a short write,
    // under a fresh name that QSettings has never cached, read back there,
    // and only then renamed over the old file.
    // A missing folder is made, as QSettings makes it: these files are
    // written whether or not the folder was installed.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray scratch = MakeSibling(path);
    if (scratch.isEmpty())
        return false;
    bool ok;
    {
        QSettings out(QFile::decodeName(scratch), QSettings::IniFormat);
        for (const auto &value : values)
            out.setValue(value.first, value.second);
        out.sync();
        ok = out.status() == QSettings::NoError;
    }
    QByteArray bytes;
    if (ok) {
        QFile formatted(QFile::decodeName(scratch));
        ok = formatted.open(QIODevice::ReadOnly);
        bytes = formatted.readAll();
    }
    ::unlink(scratch.constData());
    const QByteArray check = MakeSibling(path);
    if (check.isEmpty())
        return false;
    const QString checkName = QFile::decodeName(check);
    ok = ok && ReplaceFileAtomically(checkName, bytes, 0644) && SameValues(checkName, values)
         && ::rename(check.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(check.constData());
    return ok;
}

QList<QPair<QString, QVariant>> ReadIniValues(const QString &path)
{
    QList<QPair<QString, QVariant>> values;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return values;
    QSettings in(path, QSettings::IniFormat);
    for (const QString &key : in.allKeys())
        values.append({key, in.value(key)});
    return values;
}
