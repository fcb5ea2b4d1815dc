#ifndef COMMON_INSTALLROOT_H
#define COMMON_INSTALLROOT_H

#include <QString>
#include <string>

// The one place that spells the install tree, its folders and files, the CUPS
// PPD folder and the audit-log folders of the maker's other driver packages.
// Programs always use the fixed defaults; only tests move them, in-process.
// Folders come without a trailing "/". Names of per-printer files are joined
// as given: callers check queue names before they become paths.
namespace InstallRoot {

inline constexpr const char *kDefaultRoot = "/opt/telmor/telmor-printer-k382";
inline constexpr const char *kDefaultCupsPpdDir = "/etc/cups/ppd";

// The install root without a trailing "/".
QString Root();
// Root() + "/" + relative. Prefer the named accessors below; this stays for
// the accessors themselves and for tests that lay out a tree.
QString Path(const QString &relative);
std::string PathStd(const std::string &relative);

// Folders of the tree.
QString BinDir();         // bin
QString CfgDir();         // cfg
QString DataDir();        // data
QString LogDir();         // log
QString ScanDir();        // scan
QString ScanTmpDir();     // scan/tmp
QString TempDir();        // temp
QString ToolDir();        // tool
QString WatermarkDir();   // watermark
QString UseridDir();      // userid
QString AuditLogDir();    // auditlog

// Files of the printer tools.
QString PrinterListFile();                          // cfg/printerlist.ini
QString StatusRecordFile(const QString &queue);     // cfg/<queue>.dat
QString FirmwareUpdaterProgram();                   // bin/firmware-updater
QString WatermarkListFile();                        // watermark/list.ini
QString WatermarkPrinterCfgFile();                  // watermark/printer_cfg.ini
QString WatermarkFile(const QString &queue);        // watermark/<queue>_wm.dat
QString UseridFile();                               // userid/userid.dat

// Files of the scanner application and its engine.
QString OcrEngineProgram();       // bin/telmorocr
QString OcrDataDir();             // data/telmortessdata
QString ScanBackendModule();      // scan/sane-telmor-k382.so
QString ScanProfileFile();        // scan/scanApp.conf
QString ScanPageFilePrefix();     // scan/tmp/telmorscane
QString ScanInstanceLockFile();   // scan/telmordaemon.pid
QString ScanFamilyFlagFile();     // scan/zq_ctrl.cfg
QString ScanAuthFile();           // scan/auth
QString ScanAppLogFile();         // scan/scanAppLog.log
QString ScanLogDaemonPidFile();   // scan/telmorLogDaemon.pid
QString OcrExchangeFile();        // scan/ocr.txt

// The same paths for the engine's plain-character code (UTF-8, as PathStd).
std::string ScanTmpDirStd();
std::string ScanBackendModuleStd();
std::string ScanProfileFileStd();
std::string ScanPageFilePrefixStd();
std::string OcrEngineProgramStd();
std::string OcrDataDirStd();

// The folder that holds one PPD file per CUPS queue, and one queue's file.
QString CupsPpdDir();
QString CupsPpdFile(const QString &queue);          // <ppd dir>/<queue>.ppd

// The audit-log folders of the maker's other driver packages, in the order
// the audit store tries them (not under the install root).
QStringList AuditDatabaseDirs();

// Test hooks: point the tree somewhere else for the rest of the process.
void SetRootForTests(const QString &root);
void SetCupsPpdDirForTests(const QString &dir);
void SetAuditDatabaseDirsForTests(const QStringList &dirs);

}  // namespace InstallRoot

#endif
