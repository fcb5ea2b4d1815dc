#include "installroot.h"

#include <QTest>

class TestInstallRoot : public QObject
{
    Q_OBJECT
private slots:
    void defaultsToTheFixedTree()
    {
        QCOMPARE(InstallRoot::Root(), QStringLiteral("/opt/telmor/telmor-printer-k382"));
        QCOMPARE(InstallRoot::Path("cfg/printerlist.ini"),
                 QStringLiteral("/opt/telmor/telmor-printer-k382/cfg/printerlist.ini"));
        QCOMPARE(InstallRoot::CupsPpdDir(), QStringLiteral("/etc/cups/ppd"));
    }

    void testsMoveTheTreeInProcess()
    {
        InstallRoot::SetRootForTests("/tmp/tree//");
        QCOMPARE(InstallRoot::Path("/scan/tmp"), QStringLiteral("/tmp/tree/scan/tmp"));
        QCOMPARE(InstallRoot::PathStd("bin/telmorocr"), std::string("/tmp/tree/bin/telmorocr"));
        InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot);
    }
};

QTEST_GUILESS_MAIN(TestInstallRoot)
#include "TestInstallRoot.moc"
