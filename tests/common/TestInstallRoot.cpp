/*
 * Checks the path functions of InstallRoot against two tables of expected places, under the
 * default root and under a root moved at run time. A table row holds function pointers, so the
 * data functions only hand out row numbers and one test body serves the whole table. The root and
 * the PPD folder are state of the whole process, changed through the ForTests setters. cleanup()
 * puts both back after a test, and the table test relies on that: it expects the default root
 * before it sets its own.
 */
#include "installroot.h"

#include <QTest>

namespace {

// Every named accessor of the tree and the path it gives below the root.
struct Accessor {
    const char *name;
    QString (*path)();
    const char *relative;
};

// The path pointer in Accessor takes no argument, so the two accessors that need a queue name get
// a wrapper that binds "Office". The same word appears in their table rows, "cfg/Office.dat" and
// "watermark/Office_wm.dat"; change both together.
QString StatusRecordOfQueue() { return InstallRoot::StatusRecordFile(QStringLiteral("Office")); }
QString WatermarkOfQueue() { return InstallRoot::WatermarkFile(QStringLiteral("Office")); }

const Accessor kAccessors[] = {
    {"BinDir", InstallRoot::BinDir, "bin"},
    {"CfgDir", InstallRoot::CfgDir, "cfg"},
    {"DataDir", InstallRoot::DataDir, "data"},
    {"LogDir", InstallRoot::LogDir, "log"},
    {"ScanDir", InstallRoot::ScanDir, "scan"},
    {"ScanTmpDir", InstallRoot::ScanTmpDir, "scan/tmp"},
    {"TempDir", InstallRoot::TempDir, "temp"},
    {"ToolDir", InstallRoot::ToolDir, "tool"},
    {"WatermarkDir", InstallRoot::WatermarkDir, "watermark"},
    {"UseridDir", InstallRoot::UseridDir, "userid"},
    {"AuditLogDir", InstallRoot::AuditLogDir, "auditlog"},
    {"PrinterListFile", InstallRoot::PrinterListFile, "cfg/printerlist.ini"},
    {"StatusRecordFile", StatusRecordOfQueue, "cfg/Office.dat"},
    {"FirmwareUpdaterProgram", InstallRoot::FirmwareUpdaterProgram, "bin/firmware-updater"},
    {"WatermarkListFile", InstallRoot::WatermarkListFile, "watermark/list.ini"},
    {"WatermarkPrinterCfgFile", InstallRoot::WatermarkPrinterCfgFile, "watermark/printer_cfg.ini"},
    {"WatermarkFile", WatermarkOfQueue, "watermark/Office_wm.dat"},
    {"UseridFile", InstallRoot::UseridFile, "userid/userid.dat"},
    {"OcrEngineProgram", InstallRoot::OcrEngineProgram, "bin/telmorocr"},
    {"OcrDataDir", InstallRoot::OcrDataDir, "data/telmortessdata"},
    {"ScanBackendModule", InstallRoot::ScanBackendModule, "scan/sane-telmor-k382.so"},
    {"ScanProfileFile", InstallRoot::ScanProfileFile, "scan/scanApp.conf"},
    {"ScanPageFilePrefix", InstallRoot::ScanPageFilePrefix, "scan/tmp/telmorscane"},
    {"ScanInstanceLockFile", InstallRoot::ScanInstanceLockFile, "scan/telmordaemon.pid"},
    {"ScanFamilyFlagFile", InstallRoot::ScanFamilyFlagFile, "scan/zq_ctrl.cfg"},
    {"ScanAuthFile", InstallRoot::ScanAuthFile, "scan/auth"},
    {"ScanAppLogFile", InstallRoot::ScanAppLogFile, "scan/scanAppLog.log"},
    {"ScanLogDaemonPidFile", InstallRoot::ScanLogDaemonPidFile, "scan/telmorLogDaemon.pid"},
    {"OcrExchangeFile", InstallRoot::OcrExchangeFile, "scan/ocr.txt"},
};

// The plain-character forms and the accessor each stands for.
struct StdAccessor {
    const char *name;
    std::string (*path)();
    // The QString accessor that must give the same path. It has a row of its own in kAccessors,
    // which pins the actual text, so this table needs no expected strings.
    QString (*same)();
};

const StdAccessor kStdAccessors[] = {
    {"ScanTmpDirStd", InstallRoot::ScanTmpDirStd, InstallRoot::ScanTmpDir},
    {"ScanBackendModuleStd", InstallRoot::ScanBackendModuleStd, InstallRoot::ScanBackendModule},
    {"ScanProfileFileStd", InstallRoot::ScanProfileFileStd, InstallRoot::ScanProfileFile},
    {"ScanPageFilePrefixStd", InstallRoot::ScanPageFilePrefixStd, InstallRoot::ScanPageFilePrefix},
    {"OcrEngineProgramStd", InstallRoot::OcrEngineProgramStd, InstallRoot::OcrEngineProgram},
    {"OcrDataDirStd", InstallRoot::OcrDataDirStd, InstallRoot::OcrDataDir},
};

}  // namespace

class TestInstallRoot : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, also when a check failed and
    // the test returned early, so a moved root cannot reach the next row.
    void cleanup()
    {
        InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot);
        InstallRoot::SetCupsPpdDirForTests(InstallRoot::kDefaultCupsPpdDir);
    }

    void defaultsToTheFixedTree()
    {
        QCOMPARE(InstallRoot::Root(), QStringLiteral("/opt/telmor/telmor-printer-k382"));
        QCOMPARE(InstallRoot::Path("cfg/printerlist.ini"),
                 QStringLiteral("/opt/telmor/telmor-printer-k382/cfg/printerlist.ini"));
        QCOMPARE(InstallRoot::CupsPpdDir(), QStringLiteral("/etc/cups/ppd"));
        QCOMPARE(InstallRoot::CupsPpdFile("Office"), QStringLiteral("/etc/cups/ppd/Office.ppd"));
    }

    void testsMoveTheTreeInProcess()
    {
        // Surplus slashes on both sides of the joint collapse to one: the root "/tmp/tree//" and
        // the relative "/scan/tmp" give "/tmp/tree/scan/tmp". A relative path without a leading
        // slash gets one, as the next check shows.
        InstallRoot::SetRootForTests("/tmp/tree//");
        QCOMPARE(InstallRoot::Path("/scan/tmp"), QStringLiteral("/tmp/tree/scan/tmp"));
        QCOMPARE(InstallRoot::PathStd("bin/telmorocr"), std::string("/tmp/tree/bin/telmorocr"));
        InstallRoot::SetCupsPpdDirForTests("/tmp/ppd/");
        QCOMPARE(InstallRoot::CupsPpdFile("Office"), QStringLiteral("/tmp/ppd/Office.ppd"));
    }

    void eachAccessorNamesItsPlaceInTheTree_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kAccessors)); ++i)
            QTest::newRow(kAccessors[i].name) << i;
    }

    void eachAccessorNamesItsPlaceInTheTree()
    {
        QFETCH(int, row);
        const Accessor &a = kAccessors[row];
        // Nothing has set a root in this row yet, so this checks the default tree. The second
        // comparison calls the same accessor again after the move, which fails if an accessor
        // keeps its first answer.
        QCOMPARE(a.path(), "/opt/telmor/telmor-printer-k382/" + QString::fromLatin1(a.relative));
        InstallRoot::SetRootForTests(QString::fromUtf8("/tmp/树/root"));
        QCOMPARE(a.path(), QString::fromUtf8("/tmp/树/root/") + QString::fromLatin1(a.relative));
    }

    void plainCharacterFormsMatchTheirAccessor_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kStdAccessors)); ++i)
            QTest::newRow(kStdAccessors[i].name) << i;
    }

    void plainCharacterFormsMatchTheirAccessor()
    {
        QFETCH(int, row);
        const StdAccessor &a = kStdAccessors[row];
        InstallRoot::SetRootForTests(QString::fromUtf8("/tmp/树/root"));
        QCOMPARE(QString::fromStdString(a.path()), a.same());
        // Comparing through fromStdString alone says nothing direct about the raw bytes, so this
        // looks for the three UTF-8 bytes of the non-ASCII folder name. Position 0 means the
        // string starts with the root.
        QCOMPARE(a.path().find("/tmp/\xe6\xa0\x91/root/"), size_t(0));  // UTF-8, as PathStd
    }
};

QTEST_GUILESS_MAIN(TestInstallRoot)
#include "TestInstallRoot.moc"
