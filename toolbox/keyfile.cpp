#include "keyfile.h"

#include "UtilReadFile.h"
#include "UtilSaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

bool ReadSplitLines(const QString &path, char separator,
                    const std::function<void(const QByteArray &key, const std::string &value)> &take)
{
    QByteArray content;
    if (ReadFile::ReadAll(path, content) != ReadFile::Result::Ok)
        return false;
    for (const QByteArray &line : content.split('\n')) {
        const qsizetype at = line.indexOf(separator);
        if (at >= 0)
            take(line.left(at), line.mid(at + 1).toStdString());
    }
    return true;
}

namespace {

// A fresh, empty scratch file, private to this process: in the temporary
// folder, else beside `path`; its name, or empty when none could be made.
QByteArray MakeScratch(const QString &path)
{
    const QFileInfo info(path);
    for (const QString &folder : {QDir::tempPath(), info.absolutePath()}) {
        QByteArray name = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName()
                                            + QStringLiteral(".XXXXXX"));
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
    }
    return QByteArray();
}

// True when `bytes`, parsed under a name QSettings has never cached, give
// exactly `values`.
bool SameValues(const QByteArray &bytes, const QString &path, const QList<QPair<QString, QVariant>> &values)
{
    const QByteArray check = MakeScratch(path);
    if (check.isEmpty())
        return false;
    bool same = false;
    {
        QFile file(QFile::decodeName(check));
        same = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    }
    if (same) {
        QSettings in(QFile::decodeName(check), QSettings::IniFormat);
        same = in.status() == QSettings::NoError && in.allKeys().size() == values.size();
        for (const auto &value : values)
            same = same && in.value(value.first).toString() == value.second.toString();
    }
    ::unlink(check.constData());
    return same;
}

}  // namespace

bool SaveIniFile(const QString &path, const QList<QPair<QString, QVariant>> &values)
{
    // A missing folder is made, as QSettings makes it: these files are
    // written whether or not the folder was installed.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSettings formats the file into a scratch file; its bytes are checked
    // under a fresh name and only then written over the old file, every
    // write checked.
    const QByteArray scratch = MakeScratch(path);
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
    if (ok)
        ok = ReadFile::ReadAll(QFile::decodeName(scratch), bytes) == ReadFile::Result::Ok;
    ::unlink(scratch.constData());
    return ok && SameValues(bytes, path, values) && SaveFile::WriteShared(path, bytes);
}

QList<QPair<QString, QVariant>> ReadIniValues(const QString &path)
{
    QList<QPair<QString, QVariant>> values;
    // A link is not followed: its target's content would end up in the file
    // written back.
    QTemporaryFile copy;
    const QString parsed = ReadFile::IniSnapshot(path, copy, O_NOFOLLOW);
    if (parsed.isEmpty())
        return values;
    QSettings in(parsed, QSettings::IniFormat);
    for (const QString &key : in.allKeys())
        values.append({key, in.value(key)});
    return values;
}
