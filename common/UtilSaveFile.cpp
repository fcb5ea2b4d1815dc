/*
 * Replaces a file's content through a temporary that takes over the name only after the writer and
 * the final flush have succeeded. Both public overloads meet in one Write, which picks the path by
 * target: QSaveFile for a document, or a hand-made mkostemp file and rename for a private one.
 * Either way the caller's writer fills an open device, Complete checks it, and failures come back
 * as false plus an optional text.
 */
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

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The final buffered bytes reach the file only in flush(); a failure there is
// not noticed by close() or QSaveFile::commit(), so it is checked here.
bool Complete(QFileDevice &out, bool written)
{
    return written && out.flush() && out.error() == QFileDevice::NoError;
}

bool WriteDocument(const QString &path, const Writer &write, const Options &options, QString *error)
{
    QSaveFile out(path);
    out.setDirectWriteFallback(options.directWriteFallback);
    if (!out.open(QIODevice::WriteOnly)) {
        SetError(error, out.errorString());
        return false;
    }
    // The argument is evaluated first, so the writer has finished before Complete flushes.
    if (!Complete(out, write(out))) {
        // A device without an error means the writer itself returned false. The reason is read
        // before cancelWriting(), which sets an error of its own.
        SetError(error, out.error() == QFileDevice::NoError ? QStringLiteral("the content could not be produced")
                                                            : out.errorString());
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        SetError(error, out.errorString());
        return false;
    }
    return true;
}

bool ReplacePrivately(const QString &path, const Writer &write, QString *error)
{
    // mkostemp fills in the X's inside this buffer, so temp then holds the real name for rename
    // and unlink. Being in the target's folder keeps the rename within one file system.
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool ok;
    {
        QFile out;
        // DontCloseHandle leaves the descriptor to the close() below, whose result can then be
        // checked. The block ends first, so the QFile is gone by that time.
        ok = out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
        ok = ok && Complete(out, write(out));
        if (!ok)
            SetError(error, out.error() == QFileDevice::NoError ? QStringLiteral("the content could not be produced")
                                                                : out.errorString());
    }
    // close() stands first in the condition so that it runs after a failure too; an earlier reason
    // is not overwritten.
    if (::close(fd) != 0 && ok) {
        SetError(error, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    if (ok && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        SetError(error, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

}  // namespace

bool Write(const QString &path, const Writer &write, const Options &options, QString *error)
{
    if (options.target == Target::PrivateReplace)
        return ReplacePrivately(path, write, error);
    return WriteDocument(path, write, options, error);
}

bool Write(const QString &path, const QByteArray &data, const Options &options, QString *error)
{
    // A short write or -1 differs from the size and counts as giving up; empty data gives 0 == 0
    // and so an empty file.
    return Write(
        path, [&data](QFileDevice &out) { return out.write(data) == data.size(); }, options, error);
}

}  // namespace SaveFile
