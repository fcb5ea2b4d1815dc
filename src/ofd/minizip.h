#ifndef OFD_MINIZIP_H
#define OFD_MINIZIP_H

// Packs a file or a folder tree into a zip archive whose entries are stored
// without compression and without time stamps (the OFD package layout).

#include <string>
#include <vector>

namespace zip {

// Packs `path` (a regular file or a folder) into a new archive `zip_file`.
// For a folder, `strip` drops the folder's own name from the entry names.
// 0 on success, -1 on failure. The archive is built beside `zip_file` and
// renamed over it only when complete: a failure leaves no partial archive
// and keeps an earlier file of that name. Symbolic links are never followed:
// links inside the tree are left out, and a link as `path` is refused.
int zip_compress(std::string path, std::string zip_file, bool strip);

// Appends every regular file below root + relative, as a path relative to
// root ("relative/sub/file"), depth first in the order the folders list them.
// Links and special files are skipped; folders that cannot be read are skipped.
void EnumDirFiles(const std::string &root, const std::string &relative, std::vector<std::string> &files);

// Writes the content of the regular file `path` into the archive's open entry.
// 0 (ZIP_OK) on success, otherwise non-zero: a file that cannot be opened or
// read is an error, never an empty entry.
int WriteInZipFile(void *zip, const std::string &path);

}  // namespace zip

#endif
