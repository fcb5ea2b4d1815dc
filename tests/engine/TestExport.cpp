#include <QTest>
class TestExport : public QObject { Q_OBJECT private slots: void nothing() {} };
QTEST_MAIN(TestExport)
#include "TestExport.moc"
