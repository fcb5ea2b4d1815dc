#ifndef TOOLBOX_KEYFILE_H
#define TOOLBOX_KEYFILE_H

#include <QByteArray>
#include <QString>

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

// QSettings saves through QSaveFile, which already writes a temporary file
// and renames it, but follows a link at the target. Call this before a
// QSettings write: a link at `path` is removed so the save replaces it.
// False when a link was there and could not be removed.
bool DropLinkBeforeSave(const QString &path);

#endif
