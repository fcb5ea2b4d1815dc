/*
 * Composes absolute paths in layers: Root() copies the guarded root, Path() joins a relative name
 * to it, the folder functions call Path() and the file functions append a name to a folder. No
 * result is cached, so a root moved by a test setter shows in the next call. The PPD folder and
 * the audit folders are values of their own that don't follow the root. The functions only build
 * strings and neither create nor check anything on disk.
 */
#include "installroot.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

// Not recursive: code that holds it must not call Root(), Path() or another getter, or the thread
// would block on itself.
QMutex s_mutexRoot;
QString s_root = QString::fromLatin1(InstallRoot::kDefaultRoot);
QString s_cupsPpdDir = QString::fromLatin1(InstallRoot::kDefaultCupsPpdDir);
QStringList s_auditDirs = {
    QStringLiteral("/opt/vexa/vexa-printer-k317/auditlog"),
    QStringLiteral("/opt/vexa/vexa-printer-k319/auditlog"),
    QStringLiteral("/opt/vexa/vexa-printer-k324/auditlog"),
};

QString WithoutTrailingSlash(QString path)
{
    // Stops at one character, so "/" survives and "/tmp/a//" becomes "/tmp/a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

}  // namespace

namespace InstallRoot {

QString Root()
{
    QMutexLocker lock(&s_mutexRoot);
    // The copy is made before the lock is released, so a later SetRootForTests() can't change what
    // the caller holds.
    return s_root;
}

QString Path(const QString &relative)
{
    QString rel = relative;
    // Dropping leading slashes makes "/cfg/a" and "cfg/a" give the same path; an empty name gives
    // the root followed by "/".
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return Root() + QLatin1Char('/') + rel;
}

std::string PathStd(const std::string &relative)
{
    return Path(QString::fromStdString(relative)).toStdString();
}

QString BinDir() { return Path(QStringLiteral("bin")); }
QString CfgDir() { return Path(QStringLiteral("cfg")); }
QString DataDir() { return Path(QStringLiteral("data")); }
QString LogDir() { return Path(QStringLiteral("log")); }
QString ScanDir() { return Path(QStringLiteral("scan")); }
QString ScanTmpDir() { return Path(QStringLiteral("scan/tmp")); }
QString TempDir() { return Path(QStringLiteral("temp")); }
QString ToolDir() { return Path(QStringLiteral("tool")); }
QString WatermarkDir() { return Path(QStringLiteral("watermark")); }
QString UseridDir() { return Path(QStringLiteral("userid")); }
QString AuditLogDir() { return Path(QStringLiteral("auditlog")); }

QString PrinterListFile() { return CfgDir() + QStringLiteral("/printerlist.ini"); }
QString StatusRecordFile(const QString &queue) { return CfgDir() + QLatin1Char('/') + queue + QStringLiteral(".dat"); }
QString FirmwareUpdaterProgram() { return BinDir() + QStringLiteral("/firmware-updater"); }
QString WatermarkListFile() { return WatermarkDir() + QStringLiteral("/list.ini"); }
QString WatermarkPrinterCfgFile() { return WatermarkDir() + QStringLiteral("/printer_cfg.ini"); }
QString WatermarkFile(const QString &queue) { return WatermarkDir() + QLatin1Char('/') + queue + QStringLiteral("_wm.dat"); }
QString UseridFile() { return UseridDir() + QStringLiteral("/userid.dat"); }

QString OcrEngineProgram() { return BinDir() + QStringLiteral("/telmorocr"); }
QString OcrDataDir() { return DataDir() + QStringLiteral("/telmortessdata"); }
QString ScanBackendModule() { return ScanDir() + QStringLiteral("/sane-telmor-k382.so"); }
QString ScanProfileFile() { return ScanDir() + QStringLiteral("/scanApp.conf"); }
QString ScanPageFilePrefix() { return ScanTmpDir() + QStringLiteral("/telmorscane"); }
QString ScanInstanceLockFile() { return ScanDir() + QStringLiteral("/telmordaemon.pid"); }
QString ScanFamilyFlagFile() { return ScanDir() + QStringLiteral("/zq_ctrl.cfg"); }
QString ScanAuthFile() { return ScanDir() + QStringLiteral("/auth"); }
QString ScanAppLogFile() { return ScanDir() + QStringLiteral("/scanAppLog.log"); }
QString ScanLogDaemonPidFile() { return ScanDir() + QStringLiteral("/telmorLogDaemon.pid"); }
QString OcrExchangeFile() { return ScanDir() + QStringLiteral("/ocr.txt"); }

std::string ScanTmpDirStd() { return ScanTmpDir().toStdString(); }
std::string ScanBackendModuleStd() { return ScanBackendModule().toStdString(); }
std::string ScanProfileFileStd() { return ScanProfileFile().toStdString(); }
std::string ScanPageFilePrefixStd() { return ScanPageFilePrefix().toStdString(); }
std::string OcrEngineProgramStd() { return OcrEngineProgram().toStdString(); }
std::string OcrDataDirStd() { return OcrDataDir().toStdString(); }

QString CupsPpdDir()
{
    QMutexLocker lock(&s_mutexRoot);
    return s_cupsPpdDir;
}

// CupsPpdDir() releases the lock before the join, which then works on a private copy.
QString CupsPpdFile(const QString &queue) { return CupsPpdDir() + QLatin1Char('/') + queue + QStringLiteral(".ppd"); }

QStringList AuditDatabaseDirs()
{
    QMutexLocker lock(&s_mutexRoot);
    return s_auditDirs;
}

void SetRootForTests(const QString &root)
{
    QMutexLocker lock(&s_mutexRoot);
    // Trimmed on the way in, because Path() adds its own "/" after the root.
    s_root = WithoutTrailingSlash(root);
}

void SetCupsPpdDirForTests(const QString &dir)
{
    QMutexLocker lock(&s_mutexRoot);
    s_cupsPpdDir = WithoutTrailingSlash(dir);
}

void SetAuditDatabaseDirsForTests(const QStringList &dirs)
{
    QMutexLocker lock(&s_mutexRoot);
    // Stored as given: unlike the two setters above, this one trims no trailing slashes.
    s_auditDirs = dirs;
}

}  // namespace InstallRoot
