#ifndef TOOLBOX_KEYFILE_H
#define TOOLBOX_KEYFILE_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>

// Small file helpers of the watermark and identity files.

// Reads the file's lines (ended by a line feed; the last one may lack it)
// and hands each line that holds `separator` to `take`, split at its first
// occurrence. False when the file does not open or is not a regular file.
bool ReadSplitLines(const QString &path, char separator,
                    const std::function<void(const QByteArray &key, const std::string &value)> &take);

// Writes an INI file in QSettings' form holding exactly `values` (keys with
// their group, "1/name") through SaveFile::WriteShared. QSettings alone is
// not enough: its save can cut the file short without reporting it when the
// disk is full, and it follows a link at the target. The formatted bytes
// are read back under a fresh name before they replace the old file.
bool SaveIniFile(const QString &path, const QList<QPair<QString, QVariant>> &values);

// The keys and values of an INI file, empty when it is missing, is not a
// regular file or is a link.
QList<QPair<QString, QVariant>> ReadIniValues(const QString &path);

#endif
