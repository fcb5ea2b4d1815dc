/*
 * Packs a file or a folder tree into a zip archive through minizip. zip_compress first turns the
 * path into a list of pairs, archive name and disk path, then opens the archive on the descriptor
 * that SaveFile::Write supplies and copies the files in one after another. The list is complete
 * before any output exists, and the result counts as good only when every entry was written and
 * the archive closed without error.
 */
#include "minizip.h"

#include "UtilSaveFile.h"

#include <QFile>

#include <minizip/zip.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

constexpr size_t kBlock = 1 << 20;

// minizip opens its output by name; this opener hands it the descriptor of
// the save file instead, so the archive lands in its temporary.
voidpf ZCALLBACK open_save_file(voidpf opaque, const char *, int)
{
    // minizip closes its stream with fclose, so it gets a duplicate and the save file keeps its
    // own descriptor open.
    const int fd = ::dup(*static_cast<int *>(opaque));
    if (fd < 0)
        return nullptr;
    FILE *stream = ::fdopen(fd, "w+b");
    // A failed fdopen leaves the descriptor with the caller, so it is closed here.
    if (!stream)
        ::close(fd);
    return stream;
}

struct Entry
{
    std::string name;   // inside the archive
    std::string file;   // on disk
};

bool list_entries(const std::string &path, bool strip, std::vector<Entry> &entries)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode)) {
        // Absolute names would unpack outside the reader's folder.
        entries.push_back({path.substr(path.find_first_not_of('/')), path});
        return true;
    }
    if (!S_ISDIR(st.st_mode))
        return false;

    // Splits off the last component: "/tmp/ab" gives "/tmp" and "ab", "/ab" gives "/" and "ab",
    // and a bare "ab" is looked up in ".".
    const size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
    if (parent.empty())
        parent = "/";
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> files;
    zip::EnumDirFiles(parent, name, files);
    for (const std::string &p : files) {
        // Listed paths start with the folder's name, so with `strip` "ab/Doc_0/x.xml" is stored as
        // "Doc_0/x.xml"; the disk path keeps the full form.
        const size_t first = p.find('/');
        entries.push_back({strip ? p.substr(first + 1) : p,
                           parent + (parent.back() == '/' ? "" : "/") + p});
    }
    return true;
}

}  // namespace

namespace zip {

void EnumDirFiles(const std::string &root, const std::string &relative, std::vector<std::string> &files)
{
    if (root.empty() || relative.empty())
        return;
    std::string rel = relative;
    if (rel.back() != '/')
        rel += '/';
    if (rel.front() == '/')
        rel.erase(0, 1);
    std::string base = root;
    if (base.back() != '/')
        base += '/';

    DIR *dir = ::opendir((base + rel).c_str());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // lstat reports a link as a link, so it matches neither branch below, and a link back up
        // the tree cannot cause endless recursion.
        struct stat st {};
        if (::lstat((base + rel + name).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            EnumDirFiles(root, rel + name, files);
        else if (S_ISREG(st.st_mode))
            files.push_back(rel + name);
    }
    ::closedir(dir);
}

int WriteInZipFile(void *zip, const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ZIP_ERRNO;
    struct stat st {};
    // Checks the opened descriptor, not the name, so the test applies to the very file that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ZIP_ERRNO;
    }
    std::vector<char> buffer(kBlock);
    int result = ZIP_OK;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = ZIP_ERRNO;
        // Zero is the end of the file and keeps the result so far; an empty file ends here at once
        // with ZIP_OK.
        if (n <= 0)
            break;
        result = zipWriteInFileInZip(zip, buffer.data(), unsigned(n));
        if (result != ZIP_OK)
            break;
    }
    ::close(fd);
    return result;
}

int zip_compress(std::string path, std::string zip_file, bool strip)
{
    // Without its slash, "/tmp/ab/" yields the name "ab" when split; "/" alone becomes empty and
    // is refused.
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    // Listed before the archive exists, so its temporary never packs itself.
    std::vector<Entry> entries;
    if (path.empty() || !list_entries(path, strip, entries))
        return -1;

    const bool saved = SaveFile::Write(QFile::decodeName(zip_file.c_str()), [&](SaveFile::Output &out) {
        int fd = out.handle();
        zlib_filefunc_def io;
        fill_fopen_filefunc(&io);
        io.zopen_file = open_save_file;
        io.opaque = &fd;
        zipFile archive = zipOpen2(zip_file.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
        if (!archive)
            return false;
        bool ok = true;
        for (const Entry &entry : entries) {
            const zip_fileinfo info {};
            if (zipOpenNewFileInZip(archive, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0)
                    != ZIP_OK
                || WriteInZipFile(archive, entry.file) != ZIP_OK) {
                // Leaves the loop instead of the function, so the archive is still closed and its
                // stream released.
                ok = false;
                break;
            }
        }
        // Closing finishes the open entry and writes the central directory.
        return zipClose(archive, nullptr) == ZIP_OK && ok;
    });
    return saved ? 0 : -1;
}

}  // namespace zip
