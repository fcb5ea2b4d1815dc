#ifndef COMMON_UTILREADFILE_H
#define COMMON_UTILREADFILE_H

#include <QByteArray>
#include <QString>

class QTemporaryFile;

// Reading files that other programs write (the printer list, status
// records, PPDs, the watermark and identity files, the scan profile). Only a
// regular file is read, and the open never waits: a FIFO or a device planted
// at the name would otherwise hang the open, and the reader with it, until
// some writer came along.
namespace ReadFile {

enum class Result { Ok, Missing, Unreadable, NotRegular, TooLarge };

// A descriptor open for reading on the regular file at `path`, in blocking
// mode again once the file is known to be regular; -1 otherwise, with the
// reason in `result` when given. `flags` adds open flags (O_NOFOLLOW).
int OpenRegular(const QString &path, int flags = 0, Result *result = nullptr);

// The whole file into `bytes`; `limit` bytes at most (negative: no limit).
// `why`, when given, receives the reason of a failure.
Result ReadAll(const QString &path, QByteArray &bytes, qint64 limit = -1, QString *why = nullptr, int flags = 0);

// The file QSettings should parse for the INI file at `path`: a private copy
// of its bytes under a name no earlier read used (QSettings trusts its
// parsed copy while size and modification time are unchanged, so a rewrite
// of the same size within one file-time tick would go unseen), or `path`
// itself when no copy can be made; empty when the file is missing, cannot
// be read or is not a regular file. `flags` as for OpenRegular.
QString IniSnapshot(const QString &path, QTemporaryFile &copy, int flags = 0);

}  // namespace ReadFile

#endif
