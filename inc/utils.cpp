/*
 * Wraps POSIX file calls for paths given as C strings: making folder chains, joining names,
 * copying and writing files, listing and deleting trees. A broken precondition, such as a null
 * path, ends the program through require(), while a failed copy, write, listing or delete returns
 * false. copy_file() builds on the path helpers and delete_file(), and delete_directory() depends
 * on the order in which enum_directory() fills its list.
 */
#include "utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Unlike assert(), this check also runs when NDEBUG is defined.
void require(bool condition, const char *text)
{
    if (!condition) {
        std::fprintf(stderr, "helper: requirement failed: %s\n", text);
        std::abort();
    }
}

bool is_directory(const std::string &path)
{
    struct stat st {};
    // stat() follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_folder(const std::string &folder, const char *whole)
{
    if (is_directory(folder))
        return;
    // The second look covers a folder that another process made between the first check and
    // mkdir().
    if (::mkdir(folder.c_str(), 0777) != 0 && !is_directory(folder))
        std::printf("%s created failed!/n", whole);
}

bool write_all(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        // write() may take less than asked: of 8192 bytes it could accept 5000, and the next round
        // sends the other 3192. A call interrupted by a signal is repeated.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

namespace helper {

bool create_directory(const char *path)
{
    require(path != nullptr, "false");
    const std::string whole(path);
    if (whole.find('/') == std::string::npos) {
        std::printf("dir is not directory!/n");
        return true;
    }
    // Starts at 1 so that the leading "/" doesn't yield an empty name. "/a/b/c" makes "/a" and
    // "/a/b" here, and "/a/b/c" after the loop.
    for (size_t i = 1; i < whole.size(); ++i) {
        if (whole[i] == '/')
            make_folder(whole.substr(0, i), path);
    }
    make_folder(whole, path);
    return true;
}

std::string get_file_directory(const char *path)
{
    require(path != nullptr, "false");
    // dirname() may change its argument, so it gets a copy. "/a/b.txt" gives "/a", and a bare
    // "b.txt" gives ".".
    std::string copy(path);
    copy.push_back('\0');
    return ::dirname(copy.data());
}

bool create_file_directory(const char *path)
{
    require(path != nullptr, "false");
    return create_directory(get_file_directory(path).c_str());
}

std::string combine_path_file(const char *folder, const char *name)
{
    require(folder != nullptr, "false");
    std::string result(folder);
    if (!result.empty() && result.back() != '/')
        result.push_back('/');
    if (name) {
        // Leading spaces and then one slash are dropped, so "/a" and " /b" give "/a/b".
        while (*name == ' ')
            ++name;
        if (*name == '/')
            ++name;
        result.append(name);
    }
    return result;
}

bool copy_file(const char *src, const char *dest, bool replace)
{
    require(src != nullptr && dest != nullptr, "src && dest");
    const int in = ::open(src, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // A folder opens but cannot be read; refuse it before the target is truncated.
    struct stat st {};
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        return false;
    }

    create_file_directory(dest);
    std::string target(dest);
    // With an existing folder as target the source's name is kept: "/a/x.txt" copied to "/b"
    // becomes "/b/x.txt".
    if (is_directory(target)) {
        std::string name(src);
        name.push_back('\0');
        target = combine_path_file(dest, ::basename(name.data()));
    }
    // Onto itself (or another name of the same file): truncating the target
    // would destroy the only copy of the data.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
        ::close(in);
        return true;
    }
    // Removing the old entry first makes a new file, so other hard links to the old one keep their
    // content. Without replace the existing file is overwritten in place.
    if (replace && ::access(target.c_str(), F_OK) == 0)
        delete_file(target.c_str());

    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    unsigned char block[8192];
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        // A copy that lost bytes must not pass for a good one.
        if (!write_all(out, block, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // close() can be the first call to report a delayed write error, so its result counts too.
    if (::close(out) != 0)
        ok = false;
    return ok;
}

bool write_buffer_to_file(const char *file, const unsigned char *buff, uint32_t size)
{
    require(file != nullptr && buff != nullptr && size != 0, "file && buff && size");
    ::remove(file);
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, buff, size);
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

bool enum_directory(const char *dir, std::vector<std::string> &list, bool recursive)
{
    require(dir != nullptr, "dir");
    DIR *folder = ::opendir(dir);
    if (!folder)
        return false;
    while (const dirent *entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        std::string path = std::string(dir) + "/" + entry->d_name;
        struct stat st {};
        // lstat: a link to a folder is an entry of its own, never a way out of the tree.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        // A folder enters the list before its contents, an order delete_directory() relies on.
        list.push_back(path);
        if (recursive && S_ISDIR(st.st_mode))
            enum_directory(path.c_str(), list, true);
    }
    ::closedir(folder);
    return true;
}

bool delete_file(const char *file)
{
    require(file != nullptr, "file");
    return ::remove(file) == 0;
}

bool delete_directory(const char *dir)
{
    require(dir != nullptr, "dir");
    std::vector<std::string> list;
    enum_directory(dir, list, true);
    // Backwards, contents come before their folder: "d/s/f" goes before "d/s", which could not be
    // removed while it still held a file.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        ::remove(it->c_str());
    // Fails while anything is left inside, so an entry the loop could not remove shows up in this
    // result.
    return ::remove(dir) == 0;
}

}  // namespace helper
