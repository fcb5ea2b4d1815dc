// The family tests and look-ups of the model table, which every program and
// page asks instead of naming models or product ids.
#include "CommonDef.h"

#include <QTest>

class TestModelTable : public QObject
{
    Q_OBJECT

private slots:
    // The refused ids sit close to the accepted ones: 0x30A3 follows the last row, and 0x300E is
    // the vendor id, which must not pass when given as a product id.
    void familyByProductId_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<bool>("family");
        QTest::newRow("row 0") << 0x30A1 << true;
        QTest::newRow("row 1") << 0x30A2 << true;
        QTest::newRow("next id") << 0x30A3 << false;
        QTest::newRow("vendor id") << 0x300E << false;
        QTest::newRow("none") << 0 << false;
    }
    void familyByProductId()
    {
        QFETCH(int, pid);
        QFETCH(bool, family);
        QCOMPARE(IsZQFamilyPid(pid), family);
    }

    // The model name may stand anywhere in the text, so brand, connection and suffixes around it
    // do not matter: "KR7750-2" passes because it contains "KR7750". The spelling inside the name
    // does matter, and "KR8850Pro" fails even with letter case ignored.
    void familyByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exactCase");
        QTest::addColumn<bool>("anyCase");
        QTest::newRow("queue behind a brand") << "Telmor_KR8850-Pro_USB" << true << true;
        QTest::newRow("scanner model") << "Telmor KR8850 Pro" << true << true;
        QTest::newRow("second model") << "KR7750-2" << true << true;
        QTest::newRow("small letters") << "telmor kr7750" << false << true;
        QTest::newRow("no blank before Pro") << "KR8850Pro" << false << false;
        QTest::newRow("other model") << "KR6600" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void familyByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, exactCase);
        QFETCH(bool, anyCase);
        QCOMPARE(ContainsZQModelName(name, Qt::CaseSensitive), exactCase);
        QCOMPARE(ContainsZQModelName(name, Qt::CaseInsensitive), anyCase);
    }

    void makeModelNamesAreTheTableRowsInOrder()
    {
        QCOMPARE(ModelTableMakeModels(), QStringList({"Telmor KR8850 Pro", "Telmor KR7750"}));
    }

    // Here the whole text must equal a row's name apart from letter case, unlike the containment
    // test above. Blanks are not trimmed, so "Telmor KR7750 " finds no row.
    void rowOfMakeModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("row");  // -1: none
        QTest::addColumn<int>("pid");
        QTest::newRow("row 0") << "Telmor KR8850 Pro" << 0 << 0x30A1;
        QTest::newRow("letter case ignored") << "TELMOR kr7750" << 1 << 0x30A2;
        QTest::newRow("part of a name") << "Telmor KR8850" << -1 << 0;
        QTest::newRow("trailing blank") << "Telmor KR7750 " << -1 << 0;
        QTest::newRow("empty") << "" << -1 << 0;
    }
    void rowOfMakeModel()
    {
        QFETCH(QString, model);
        QFETCH(int, row);
        QFETCH(int, pid);
        // The result points into c_stModelInfoList, so subtracting the array start gives the row
        // number. No match is a null pointer, shown as -1 here, and PidOfModelText answers 0 for
        // the same text.
        const stModelInfo *found = ModelRowOfMakeModel(model);
        QCOMPARE(found ? int(found - c_stModelInfoList) : -1, row);
        QCOMPARE(PidOfModelText(model), pid);
    }
};

QTEST_APPLESS_MAIN(TestModelTable)
#include "TestModelTable.moc"
