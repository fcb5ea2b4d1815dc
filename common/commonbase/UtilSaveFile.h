#ifndef COMMON_UTILSAVEFILE_H
#define COMMON_UTILSAVEFILE_H

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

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
    // Document only: where the folder does not allow new files, write the
    // file in place instead of failing.
    bool directWriteFallback = false;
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

}  // namespace SaveFile

#endif
