// The boxes of the scanner window under a Chinese system language, with the
// program's catalogue loaded as scanner-app loads it.

#include "windowfixture.h"

#include "appstartup.h"
#include "ui_mainwindow.h"

#include <QLocale>
#include <QTranslator>

using namespace windowtest;

// Checks that the scanner window puts the Chinese text for a status into its message box, and that
// a text the catalogue lacks appears in English. The translator is loaded and installed once
// before the test slots and is a member, so it outlives each window they build. A test builds the
// tree, the box answerer and the window, waits until three scanners are listed, and then compares
// what the answerer recorded.
class TestScanWindowChinese : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        ApplyAppLook();
        // A failure in initTestCase keeps the test slots from running, so a process started under
        // another language stops here.
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        QVERIFY(m_own.load(QStringLiteral(":/setting/telmor_ui.qm")));
        QApplication::installTranslator(&m_own);
    }

    void boxesShowTheChineseTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy") << 3 << QStringLiteral("设备忙");
        QTest::newRow("cancelled") << 2 << QStringLiteral("操作被取消");
        QTest::newRow("no documents") << 7 << QStringLiteral("adf无纸");
        // A status without its own text gets a general one with the number appended, here 11.
        QTest::newRow("no text of its own") << 11 << QStringLiteral("未知错误:11");
    }

    void boxesShowTheChineseTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        ScanTree tree(ThreeScanners());
        BoxAnswerer boxes;
        MainWindow window;
        QVERIFY(opened(tree, window));
        QCOMPARE(window.form()->pb_scan->text(), QStringLiteral("扫描"));
        window.dealwithErr(status);
        QTRY_COMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("错误"));
        QCOMPARE(boxes.seen().first().text, text);
        if (status == 3)
            Screenshot(&window, "main-page-chinese");
    }

    void aTextWithoutTranslationStaysEnglish()
    {
        ScanTree tree(ThreeScanners());
        BoxAnswerer boxes;
        MainWindow window;
        QVERIFY(opened(tree, window));
        window.form()->cbx_scanners->setCurrentIndex(1);
        window.form()->cbx_scanSource->setCurrentIndex(1);
        window.scanPreview();
        QTRY_COMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("错误"));
        QCOMPARE(boxes.seen().first().text, QStringLiteral("Supports Scanpreview only in Flatbed mode"));
    }

private:
    static bool opened(const ScanTree &tree, MainWindow &window)
    {
        window.show();
        // When the tree is not ok, && skips the wait; otherwise events run for at most 20 seconds
        // until the list is full.
        return tree.ok() && QTest::qWaitFor([&] { return window.form()->cbx_scanners->count() == 3; }, 20000);
    }

    QTranslator m_own;
};

QTEST_MAIN(TestScanWindowChinese)
#include "TestScanWindowChinese.moc"
