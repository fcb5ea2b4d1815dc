#ifndef COMMON_UTILSAVEFILE_H
#define COMMON_UTILSAVEFILE_H

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

#include <sys/types.h>

// The one way the suite replaces a file: the content goes to a new temporary
// file in the target's folder, and only when every byte of it reached that
// file is it renamed over the name. On any failure (a full disk, a file size
// limit, a writer that gives up) the earlier file is untouched and no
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
};

// The temporary file as the writer sees it. Every write goes straight to the
// file and is checked whole: writers such as Qt's PDF and image writers carry
// on after a short write, and a plain file device takes a write that only
// partly fits without an error, so a part-written file would pass for a
// complete one.
class Output : public QIODevice
{
public:
    explicit Output(int fd);
    ~Output() override;

    // The file's descriptor, for a C library that writes on its own (it must
    // check its writes itself, as libtiff and minizip do).
    int handle() const { return m_fd; }
    // True once a write did not go through whole.
    bool failed() const { return m_failed; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    int m_fd;
    bool m_failed = false;
};

// Writes what `write` puts into `out` (it returns false to give up).
using Writer = std::function<bool(Output &out)>;

// True when the file now holds the complete content. `error`, when given,
// receives the reason of a failure.
bool Write(const QString &path, const Writer &write, const Options &options = {}, QString *error = nullptr);
bool Write(const QString &path, const QByteArray &data, const Options &options = {}, QString *error = nullptr);

// Files that other users or programs read or write too: the files the
// print path reads, the scheme lists, the scanner app's shared profile.
struct Shared {
    // A new file's mode, and the group it gets where that group exists and
    // this process may set it (null: the writer's group).
    mode_t mode = 0644;
    const char *readerGroup = nullptr;
    // The mode of a file that cannot carry readerGroup.
    mode_t modeWithoutGroup = 0644;
};

// Replaces a shared file whole. A link at the name is replaced, never
// followed. An existing file keeps its mode and group; with a readerGroup,
// one that this group could not read gets the mode and group of a new file.
// Where the folder takes no new file (a root-owned folder of files every
// user may write) or the name cannot be replaced, the existing file is
// overwritten in place instead (OverwriteInPlace).
bool WriteShared(const QString &path, const QByteArray &data, const Shared &how = {}, QString *error = nullptr);

// Overwrites the regular file at `path` where it stands, for a folder that
// takes no new file: the new size is reserved first, so a full disk or a
// file size limit is met before any byte changes and the earlier content
// survives whole; then the bytes are written, the file is cut to their
// length and synced. A link at the name is refused, never followed.
bool OverwriteInPlace(const QString &path, const QByteArray &data, QString *error = nullptr);

}  // namespace SaveFile

#endif
