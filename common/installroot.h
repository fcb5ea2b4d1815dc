#ifndef COMMON_INSTALLROOT_H
#define COMMON_INSTALLROOT_H

#include <QString>
#include <string>

// The one place that spells the install tree and the CUPS PPD folder.
// Programs always use the fixed defaults; only tests move them, in-process.
namespace InstallRoot {

inline constexpr const char *kDefaultRoot = "/opt/telmor/telmor-printer-k382";
inline constexpr const char *kDefaultCupsPpdDir = "/etc/cups/ppd";

// The install root without a trailing "/".
QString Root();
// Root() + "/" + relative ("cfg/printerlist.ini" -> ".../cfg/printerlist.ini").
QString Path(const QString &relative);
std::string PathStd(const std::string &relative);

// The folder that holds one PPD file per CUPS queue, without a trailing "/".
QString CupsPpdDir();

// Test hooks: point the tree somewhere else for the rest of the process.
void SetRootForTests(const QString &root);
void SetCupsPpdDirForTests(const QString &dir);

}  // namespace InstallRoot

#endif
