#ifndef INC_UTILS_H
#define INC_UTILS_H

// Small file-system helpers of the scan engine on plain byte-string paths
// ("/" separated, in the file system's encoding). They keep no state.
// A null path where one is required is a programming error and stops the
// program with a diagnostic.

#include <cstdint>
#include <string>
#include <vector>

namespace helper {

// Creates the folder with all missing parents (mode 0777 under the umask).
// Failures are only printed; the result is always true.
bool create_directory(const char *path);

// The folder part of the path, as POSIX dirname gives it ("a/b/c" -> "a/b", "c" -> ".").
std::string get_file_directory(const char *path);

// Creates the folder that will hold the file `path`.
bool create_file_directory(const char *path);

// Joins folder and name with exactly one "/"; leading blanks and one leading
// "/" of the name are skipped; a null name gives the folder with a trailing "/".
std::string combine_path_file(const char *folder, const char *name);

// Copies src to dest (into dest/<name of src> when dest is a folder).
// False when src cannot be read, the target cannot be created, or any block
// fails to be written completely. A copy onto the source itself changes nothing.
bool copy_file(const char *src, const char *dest, bool replace);

// Replaces `file` with the `size` bytes of `buff`; false when it cannot be
// created or the bytes were not all written.
bool write_buffer_to_file(const char *file, const unsigned char *buff, uint32_t size);

// Appends every entry under dir (files and folders, a folder before its
// contents when recursive) as dir + "/" + name. Symbolic links are listed as
// entries but never followed. False when dir cannot be opened.
bool enum_directory(const char *dir, std::vector<std::string> &list, bool recursive);

bool delete_file(const char *file);

// Removes dir and everything in it; links inside are removed, never followed.
bool delete_directory(const char *dir);

}  // namespace helper

#endif
