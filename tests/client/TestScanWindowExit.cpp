// Scenarios that end scanner-app's event loop, each in its own process.

#include "windowfixture.h"

#include "ui_mainwindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QTimer>

using namespace windowtest;

namespace {

// Drives the scanner window to the end of its event loop and checks the exit code, the boxes seen
// on the way and, in one scenario, the file that was kept. A scenario queues its answers and
// replaces the file dialog before the window is shown, because RunLoop then blocks until the
// window itself ends the loop. The main function builds the application by hand and names one
// scenario when the command line gives none.
void Touch(const QString &path)
{
    QFile file(path);
    // ReadWrite keeps the content, and setFileTime needs an open file. A failed QVERIFY leaves
    // only this helper, so the calling test goes on although it is already marked as failed.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
}

int RunLoop()
{
    return QApplication::exec();
}

}  // namespace

class TestScanWindowExit : public QObject
{
    Q_OBJECT
private slots:
    void noScannerShowsOneBoxAndEndsWithZero()
    {
        ScanTree tree("fault nodevices\n");
        QVERIFY(tree.ok());
        BoxAnswerer boxes;
        MainWindow window;
        window.show();
        const int code = RunLoop();
        QCOMPARE(code, 0);
        QCOMPARE(boxes.seen().size(), 1);
        const SeenBox &box = boxes.seen().first();
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.title, QStringLiteral("no avilable scanner"));
        QCOMPARE(box.text, QStringLiteral("please try again later"));
        QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void aLaterEmptySearchOffersToSaveThenEnds()
    {
        ScanTree tree(ThreeScanners());
        QVERIFY(tree.ok());
        BoxAnswerer boxes;
        // Answers are taken in this order: Ok for the missing scanner, then No for the question
        // about saving.
        boxes.answer(QMessageBox::Ok);
        boxes.answer(QMessageBox::No);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitFor([&] { return window.form()->cbx_scanners->count() == 3; }, 20000));
        window.form()->cbx_resolution->setCurrentIndex(1);
        window.form()->pb_scan->click();
        QVERIFY(QTest::qWaitFor([&] { return window.form()->widget_imageProcess->isVisible(); }, 120000));
        QVERIFY(tree.rewriteConfig("fault nodevices\n"));
        // Touched after the rewrite, so that a search set off by the new file time already finds
        // the config without devices.
        Touch(tree.path("cfg/printerlist.ini"));
        const int code = RunLoop();
        QCOMPARE(code, 0);
        QStringList texts;
        for (const SeenBox &box : boxes.seen())
            texts << box.text;
        QCOMPARE(texts, QStringList({"please try again later", "save before quit?"}));
        QCOMPARE(boxes.seen().at(1).icon, QMessageBox::Question);
        QCOMPARE(boxes.seen().at(1).title, QStringLiteral(" "));
        QCOMPARE(boxes.seen().at(1).standardButtons, QMessageBox::Yes | QMessageBox::No);
    }

    void aCloseAfterScanningSavesThenEnds()
    {
        ScanTree tree(ThreeScanners());
        QVERIFY(tree.ok());
        BoxAnswerer boxes;
        boxes.answer(QMessageBox::Yes);
        QString asked;
        // The hook is static and refers to locals of this test, so it must not be called after the
        // test returns.
        MainWindow::fileDialogs().saveFileName = [&](const QString &, const QString &proposal) {
            asked = proposal;
            return tree.path("home/kept.jpg");
        };
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitFor([&] { return window.form()->cbx_scanners->count() == 3; }, 20000));
        window.form()->cbx_resolution->setCurrentIndex(1);
        window.form()->cbx_saveType->setCurrentIndex(0);
        window.form()->pb_scan->click();
        QVERIFY(QTest::qWaitFor([&] { return window.form()->widget_imageProcess->isVisible(); }, 120000));
        // Queued, so that the close runs once exec() has started; a direct call would come before
        // there is a loop to end.
        QTimer::singleShot(0, &window, [&] { window.close(); });
        QCOMPARE(RunLoop(), 0);
        QVERIFY(asked.endsWith(".jpg"));
        QVERIFY(QFileInfo(tree.path("home/kept.jpg")).size() > 0);
        QCOMPARE(boxes.seen().first().text, QStringLiteral("save before quit?"));
        QCOMPARE(boxes.seen().last().text, QStringLiteral("save Finished"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestScanWindowExit test;
    // The first argument is the program name, so a size of 1 means nothing was given. An option
    // alone also raises the size, and then no scenario is added.
    QStringList args = app.arguments();
    // One scenario per process: the first unless another is named.
    if (args.size() == 1)
        args << QStringLiteral("noScannerShowsOneBoxAndEndsWithZero");
    return QTest::qExec(&test, args);
}

#include "TestScanWindowExit.moc"
