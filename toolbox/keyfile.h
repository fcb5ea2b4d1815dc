#ifndef TOOLBOX_KEYFILE_H
#define TOOLBOX_KEYFILE_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>

#include <sys/types.h>

// Small file helpers of the watermark and identity files.

// Reads the file's lines (ended by a line feed; the last one may lack it)
// and hands each line that holds `separator` to `take`, split at its first
// occurrence. False when the file does not open.
bool ReadSplitLines(const QString &path, char separator,
                    const std::function<void(const QByteArray &key, const std::string &value)> &take);

// Whole-file replacement for the files the print path reads. The bytes go to
// a fresh file in the same folder that is renamed over `path`: a failed write
// leaves the old file as it was, and a link planted at `path` is replaced,
// never followed. The new file gets `mode`.
bool ReplaceFileAtomically(const QString &path, const QByteArray &bytes, mode_t mode);

// Writes an INI file in QSettings' form holding exactly `values` (keys with
// their group, "1/name"), by the same temporary file and rename. QSettings
// alone is not enough: its save can cut the file short without reporting it
// when the disk is full, and it follows a link at the target. The file is
// read back before it replaces the old one.
bool SaveIniAtomically(const QString &path, const QList<QPair<QString, QVariant>> &values);

// The keys and values of an INI file, empty when it is missing or is a link.
QList<QPair<QString, QVariant>> ReadIniValues(const QString &path);

#endif
