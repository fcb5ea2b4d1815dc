#ifndef COMMON_UTILSAVEFILE_H
#define COMMON_UTILSAVEFILE_H

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>

// The one way the suite replaces a file: the content goes to a new temporary
// file in the target's folder, which is flushed, checked and renamed over the
// name only when everything was written. On any failure (a full disk, a file
// size limit, a writer that gives up) the earlier file is untouched and no
// temporary is left behind.
namespace SaveFile {

enum class Target {
    // A user's file: a link at the name is followed and the file keeps its
    // permissions; a new file gets the usual ones (0666 less the umask).
    Document,
    // A file in a shared work folder: a link at the name is replaced, never
    // followed, and the file is readable by its owner only.
    PrivateReplace,
};

struct Options {
    Target target = Target::Document;
    // Document only: where the folder does not allow new files, write the
    // file in place instead of failing.
    bool directWriteFallback = false;
};

// Writes what `write` puts into `out` (it returns false to give up); `out` is
// a plain file device, so its handle() may be handed to a C library.
using Writer = std::function<bool(QFileDevice &out)>;

// True when the file now holds the complete content. `error`, when given,
// receives the reason of a failure.
bool Write(const QString &path, const Writer &write, const Options &options = {}, QString *error = nullptr);
bool Write(const QString &path, const QByteArray &data, const Options &options = {}, QString *error = nullptr);

}  // namespace SaveFile

#endif
