// The scanner window driven as a user does, in-process under offscreen,
// against the stand-in scanner backend in a temporary install tree: scanner
// discovery, the settings panel and policies, scan control and teardown.

#include "windowfixture.h"

#include "bgwidget.h"
#include "paintingwidget.h"
#include "settingspanel.h"
#include "ui_mainwindow.h"
#include "vexacombobox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace windowtest;

namespace {

// Milliseconds. This is an upper bound for waits on a scan job: qWaitFor returns as soon as its
// condition holds, so the full two minutes pass just where a test is about to fail.
constexpr int kJobTimeout = 120000;

// Returns null if the combo box does not reach exactly the given number of scanners within 20 s,
// so callers must check the result. The second wait lets the start-up cover go away; its outcome
// is dropped, and a window still covered after 5 s is returned all the same. A ScanTree has to
// exist before the call, as the window works on its files.
std::unique_ptr<MainWindow> OpenWindow(int scanners = 3)
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitFor([&] { return window->form()->cbx_scanners->count() == scanners; }, 20000))
        return nullptr;
    (void)QTest::qWaitFor([&] { return window->form()->cover_widget->isHidden(); }, 5000);
    return window;
}

// A tree, a box answerer and the window open on it, in that order.
struct Session {
    // All arguments go on to the ScanTree, so a test can pass a backend script alone or a script
    // and a page. The window is not created here; a test can still change the tree or the box
    // answers before calling open().
    template <typename... Args>
    explicit Session(Args &&...args) : tree(std::forward<Args>(args)...)
    {
    }
    // False both for a tree that could not be set up and for a window that did not list its
    // scanners. Tests verify the result before touching w, which stays null in either case.
    bool open()
    {
        if (tree.ok())
            w = OpenWindow();
        return bool(w);
    }
    // The order of these members matters. They are destroyed in reverse: the window goes first,
    // while the answerer can still reply to a box raised during teardown and the tree still holds
    // the files the window writes.
    ScanTree tree;
    BoxAnswerer boxes;
    std::unique_ptr<MainWindow> w;
};

// Matches the whole text. A missing row gives -1, and setCurrentIndex(-1) clears the selection, so
// a misspelt resolution shows up as an empty box and not as an error here.
int RowOf(QComboBox *box, const QString &text)
{
    return box->findText(text);
}

// Sets the panel: scanner, source, colour, resolution and file type.
void SetPanel(MainWindow &w, int scanner, int source, int colour, const QString &dpi, int type)
{
    Ui::MainWindow *ui = w.form();
    // The scanner goes first because the resolution rows depend on it. For the same reason the
    // resolution is chosen by its text: row 0 is 300 dpi for the ZQ family but 75 dpi in the
    // standard list.
    ui->cbx_scanners->setCurrentIndex(scanner);
    ui->cbx_scanSource->setCurrentIndex(source);
    ui->cbx_colorFormat->setCurrentIndex(colour);
    ui->cbx_resolution->setCurrentIndex(RowOf(ui->cbx_resolution, dpi));
    ui->cbx_saveType->setCurrentIndex(type);
}

// Looks at the review page alone, not at the busy state. The page also stays visible from an
// earlier job, so a test that scans twice has to leave it before waiting again.
bool WaitForResults(MainWindow &w)
{
    return QTest::qWaitFor([&] { return w.form()->widget_imageProcess->isVisible(); }, kJobTimeout);
}

// Both conditions are needed: the job must be over and the cover gone, so that the main form can
// be used again. A question left open on the cover keeps this waiting until the timeout.
bool WaitForIdle(MainWindow &w)
{
    return QTest::qWaitFor([&] { return w.busyState() == MainWindow::Idle && w.form()->cover_widget->isHidden(); },
                           kJobTimeout);
}

}  // namespace

// Each private slot is a test of its own that builds a fresh tree and window, so no test depends
// on what another left in the profile. A slot ending in _data supplies the rows for the slot of
// the same name, which Qt Test then runs once per row.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once, before the first test.
    void initTestCase()
    {
        // Tests close and destroy their window while later tests still need the application. With
        // Qt's default, closing the last visible window would make the application quit.
        QApplication::setQuitOnLastWindowClosed(false);
        ApplyAppLook();
    }

    void startUpListsTheScannersAndSharesTheFiles()
    {
        Session s(ThreeScanners());
        QVERIFY(s.open());
        Ui::MainWindow *ui = s.w->form();
        QCOMPARE(ui->cbx_scanners->itemText(0), QStringLiteral("fake:flatbed"));
        QCOMPARE(ui->cbx_scanners->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("fake:zq"));
        QVERIFY(ui->widget_mainFrame->isVisible());
        QVERIFY(ui->cover_widget->isHidden());
        // The policy rows of a scanner new to the profile.
        QCOMPARE(s.w->policyCombo()->count(), 4);
        for (const char *file : {"auth", "scanApp.conf", "scanAppLog.log", "telmordaemon.pid", "telmorLogDaemon.pid"}) {
            struct stat st;
            // lstat looks at the name itself, so a symbolic link in place of one of these files
            // would fail the regular-file check below and not be judged by its target.
            QVERIFY2(lstat(QFile::encodeName(s.tree.path(QStringLiteral("scan/") + file)).constData(), &st) == 0, file);
            QVERIFY(S_ISREG(st.st_mode));
            // The mask drops the file type and keeps the permission and special bits. Exactly 0666
            // is wanted: creating the file with that mode is not enough, since a usual umask of
            // 022 would leave 0644.
            QCOMPARE(int(st.st_mode & 07777), 0666);
        }
        QVERIFY(s.boxes.seen().isEmpty());
        Screenshot(s.w.get(), "main-page-scanners-listed");
        QVERIFY(s.tree.violations().isEmpty());
    }

    void aPrinterListWithTimeZeroIsSearchedToo()
    {
        ScanTree tree(ThreeScanners());
        QVERIFY(tree.ok());
        QFile list(tree.path("cfg/printerlist.ini"));
        // setFileTime needs an open file. ReadWrite leaves the contents as they are, where
        // WriteOnly alone would truncate the list.
        QVERIFY(list.open(QIODevice::ReadWrite));
        // Zero is the value an unset "last seen" time would typically have, so a plain comparison
        // could take this file for unchanged. The time is set before the window opens, so the
        // first look at the list meets it.
        QVERIFY(list.setFileTime(QDateTime::fromSecsSinceEpoch(0), QFileDevice::FileModificationTime));
        list.close();
        auto w = OpenWindow();
        QVERIFY(w);
        // One search exactly: the list was not skipped, and an unchanged time did not cause a
        // second search.
        QCOMPARE(tree.calls().filter(QRegularExpression("^get_devices")).size(), 1);
    }

    void aPrinterListChangeDuringAScanIsSearchedAfterTheJob()
    {
        // The test relies on the stall to keep the job running across a whole poll interval, until
        // it is cancelled below.
        Session s(ThreeScanners("fault stall page=0 after=0 ms=300\n"));
        QVERIFY(s.open());
        SetPanel(*s.w, 0, 0, 0, "100 dpi", 0);
        s.w->form()->pb_scan->click();
        QCOMPARE(s.w->busyState(), MainWindow::Scanning);
        QFile list(s.tree.path("cfg/printerlist.ini"));
        QVERIFY(list.open(QIODevice::ReadWrite));
        // Ten seconds ahead makes the new time differ from the current one even if the file was
        // written a moment ago.
        QVERIFY(list.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
        list.close();
        const auto searches = [&] { return s.tree.calls().filter(QRegularExpression("^get_devices")).size(); };
        // A poll tick (every 5 s) passes while the job runs: no search.
        QTest::qWait(5500);
        // The one search is that of the start-up; the changed list has to wait for the job's end.
        QCOMPARE(searches(), 1);
        s.w->cancelScan();
        QVERIFY(WaitForIdle(*s.w));
        // After the job the next poll may be up to 5 s away, hence the 7 s limit. The count of 2
        // is the start-up search plus the postponed one.
        QTRY_COMPARE_WITH_TIMEOUT(searches(), 2, 7000);
        QVERIFY2(s.tree.violations().isEmpty(), qPrintable(s.tree.violations().join('\n')));
    }

    void aLinkAtASharedFileNameIsNotFollowed()
    {
        ScanTree tree(ThreeScanners());
        QVERIFY(tree.ok());
        const QString target = tree.path("victim");
        testsupport::writeAll(target, "keep");
        // Owner-only rights make a followed link visible: the shared files get mode 0666, so a
        // change made through the link would alter this 0600 even if the contents stayed the same.
        QCOMPARE(chmod(QFile::encodeName(target).constData(), 0600), 0);
        QVERIFY(QFile::link(target, tree.path("scan/auth")));
        {
            // The inner block destroys the window before the checks, so that whatever teardown
            // writes is covered as well as the start-up.
            auto w = OpenWindow();
            QVERIFY(w);
        }
        QCOMPARE(testsupport::readAll(target), QByteArray("keep"));
        struct stat st;
        QCOMPARE(stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        // The link itself must also still be there, neither removed nor replaced by a regular
        // file.
        QVERIFY(QFileInfo(tree.path("scan/auth")).isSymLink());
    }

    void flatbedColourAt300SetsTheOptionsInOrder()
    {
        Session s(ThreeScanners());
        QVERIFY(s.open());
        SetPanel(*s.w, 0, 0, 0, "300 dpi", 0);
        s.w->form()->pb_scan->click();
        QVERIFY(WaitForResults(*s.w));
        QCOMPARE(s.w->pageList().getImageCount(), 1);
        const tagSettingInfo &job = s.w->jobSettings();
        QCOMPARE(job.resolution, 300);
        // Colour row 0 of the panel gives mode 2, so the row number and the job's mode are
        // different scales. The ends are in millimetres: 210 x 297 is A4.
        QCOMPARE(int(job.mode), 2);
        QCOMPARE(job.xEnd, 210);
        QCOMPARE(job.yEnd, 297);
        const QStringList set = s.tree.optionsSet();
        QStringList order;
        // Keeps the second space-separated field of each recorded call, the option number, so that
        // the order can be compared apart from the values.
        for (const QString &line : set)
            order << line.section(' ', 1, 1);
        // The whole sequence is compared, which also catches an option set twice or left out. The
        // checks below index into the list by position and rest on this order: set[3] is option 4,
        // the resolution, and set[8] and set[9] are options 10 and 11, the page's far edges.
        QCOMPARE(order, QStringList({"option=3", "option=1000", "option=13", "option=4", "option=5", "option=6",
                                     "option=8", "option=9", "option=10", "option=11"}));
        QVERIFY2(set[0].contains("COLOR"), qPrintable(set[0]));
        QVERIFY2(set[2].contains("Flatbed"), qPrintable(set[2]));
        QVERIFY2(set[3].contains("300"), qPrintable(set[3]));
        QVERIFY2(set[8].contains("210"), qPrintable(set[8]));
        QVERIFY2(set[9].contains("297"), qPrintable(set[9]));
        // This file is the ZQ family's flag, so a job on the plain flatbed must leave none behind.
        QVERIFY(!QFile::exists(s.tree.path("scan/zq_ctrl.cfg")));
        QVERIFY(s.boxes.seen().isEmpty());
        QVERIFY2(s.tree.violations().isEmpty(), qPrintable(s.tree.violations().join('\n')));
        Screenshot(s.w.get(), "image-process-page-one-page");
    }

    void zqFamilyScannerWritesTheFlagAndTakesJpegPages()
    {
        Session s(ThreeScanners());
        QVERIFY(s.open());
        SetPanel(*s.w, 2, 0, 1, "300 dpi", 0);
        // The ZQ model set offers 300, 600 and 1200 dpi on the flatbed.
        QCOMPARE(s.w->form()->cbx_resolution->count(), 3);
        QByteArray flagAtStart;
        // Reads the flag file while the job is running, at the moment a page is announced. A check
        // after the results are shown would not tell whether the flag was there when the scanner
        // needed it.
        connect(s.w.get(), &MainWindow::loadPicSignal, this,
                [&] { flagAtStart = testsupport::readAll(s.tree.path("scan/zq_ctrl.cfg")); });
        s.w->form()->pb_scan->click();
        QVERIFY(WaitForResults(*s.w));
        QVERIFY(g_bIsZqScan);
        QCOMPARE(flagAtStart, QByteArray("1"));
        QCOMPARE(s.w->pageList().getImageCount(), 1);
        QVERIFY(s.boxes.seen().isEmpty());
        // Another scanner removes the flag at its start.
        s.w->form()->btn_widget_imageprocess_cancel->click();
        SetPanel(*s.w, 0, 0, 0, "100 dpi", 0);
        s.w->form()->pb_scan->click();
        // The review page was left by the cancel click above. Without that click this wait would
        // succeed at once on the first job's page, before the second job had done anything.
        QVERIFY(WaitForResults(*s.w));
        QVERIFY(!QFile::exists(s.tree.path("scan/zq_ctrl.cfg")));
    }

    void feederJobCountsPagesAndOffersToContinue_data()
    {
        // The rows 3 to 5 of the file type box are the types that can hold several pages in one
        // file. A job with type 0 goes to the review page without asking whether to continue, as
        // the error tests show.
        QTest::addColumn<int>("type");
        QTest::newRow("TIF") << 3;
        QTest::newRow("PDF") << 4;
        QTest::newRow("OFD") << 5;
    }

    void feederJobCountsPagesAndOffersToContinue()
    {
        QFETCH(int, type);
        Session s(ThreeScanners("page sheet.ppm\npage sheet.ppm\npage sheet.ppm\n"));
        QVERIFY(s.open());
        SetPanel(*s.w, 1, 1, 1, "100 dpi", type);
        QStringList progressTexts;
        // Records the progress text at each page signal. By then the text already names the page
        // to come, so three pages give "page 2" to "page 4", although no fourth page follows.
        connect(s.w.get(), &MainWindow::loadPicSignal, this,
                [&] { progressTexts << s.w->form()->pgb_scanProgress->format(); });
        s.w->form()->pb_scan->click();
        // Compared directly after the click, with no waiting: the text must be set before the
        // first page arrives. "%p" is QProgressBar's own placeholder for the percentage and stays
        // unexpanded in format().
        QCOMPARE(s.w->form()->pgb_scanProgress->format(), QStringLiteral("page 1:%p%"));
        QVERIFY(QTest::qWaitFor([&] { return s.w->form()->pb_coverLeft->isVisible(); }, kJobTimeout));
        QCOMPARE(progressTexts, QStringList({"page 2:%p%", "page 3:%p%", "page 4:%p%"}));
        QCOMPARE(s.w->form()->cover_text_center->text(), QStringLiteral("Scan finished,is continue scan?"));
        QCOMPARE(s.w->form()->cover_text_bottom->text(), QStringLiteral("Has been scaned 3 pages"));
        QCOMPARE(s.w->pageList().getImageCount(), 3);
        Screenshot(s.w.get(), QStringLiteral("keep-scanning-box-%1").arg(type));
        // The close is refused while the box is shown with pages.
        QVERIFY(!s.w->close());
        // "continue scan" appends the pages of one more job.
        s.w->form()->pb_coverLeft->click();
        // Both conditions are needed. The box alone could still be the first job's, and six pages
        // alone (3 + 3) would not show that the question is asked again.
        QVERIFY(QTest::qWaitFor([&] { return s.w->pageList().getImageCount() == 6 && s.w->form()->pb_coverLeft->isVisible(); },
                                kJobTimeout));
        // The right-hand button ends the job here. The same button reads "cancel" while a scan is
        // running, so its meaning depends on what the cover shows.
        s.w->form()->pb_coverRight_2->click();
        QVERIFY(s.w->form()->widget_imageProcess->isVisible());
        // Zero-based: the last of the six pages is selected.
        QCOMPARE(s.w->selectedPage(), 5);
        QVERIFY(s.boxes.seen().isEmpty());
        QVERIFY(s.tree.violations().isEmpty());
    }

    void scanErrorsShowTheirBox_data()
    {
        // An empty text means that no box may appear. pagesKept is the number of pages expected in
        // the list afterwards and also decides which page of the window should be showing.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pagesKept");
        QTest::newRow("refused option") << "fault option 4 option=4\n" << "unknown error:4" << 0;
        QTest::newRow("feeder empty at start") << "fault start 7\n" << "feeder is out" << 0;
        QTest::newRow("jammed") << "fault start 6\n" << "Document feeder jammed" << 0;
        // Backend pages count from 0, so page=1 fails during the second sheet. The first is
        // complete by then, which gives one kept page.
        QTest::newRow("I/O error mid-job keeps the earlier pages")
            << "fault read 9 page=1 after=100\n" << "sane_start err:Error during device I/O" << 1;
        // Fewer lines than announced still make a page of the stated size.
        QTest::newRow("a short page is kept whole") << "fault short page=1 after=100\n" << "" << 3;
    }

    void scanErrorsShowTheirBox()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(int, pagesKept);
        Session s(ThreeScanners("page sheet.ppm\npage sheet.ppm\npage sheet.ppm\n" + fault));
        QVERIFY(s.open());
        SetPanel(*s.w, 1, 1, 1, "100 dpi", 0);
        s.w->form()->pb_scan->click();
        QVERIFY(WaitForIdle(*s.w));
        // A box may come up shortly after the window is idle. The pause gives it time, so that "no
        // box" in the first branch means more than "no box yet".
        QTest::qWait(200);
        if (text.isEmpty()) {
            QVERIFY2(s.boxes.seen().isEmpty(), qPrintable(s.boxes.describe()));
        } else {
            QVERIFY2(!s.boxes.seen().isEmpty(), qPrintable(text));
            const SeenBox &box = s.boxes.seen().first();
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.title, QStringLiteral("ERROR"));
            QCOMPARE(box.text, text);
            QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        QCOMPARE(s.w->pageList().getImageCount(), pagesKept);
        // With at least one page the user is taken to the review page despite the error. With none
        // the main form must be back, with the scanner box enabled for another attempt.
        if (pagesKept > 0) {
            QVERIFY(s.w->form()->widget_imageProcess->isVisible());
        } else {
            QVERIFY(s.w->form()->widget_mainFrame->isVisible());
            QVERIFY(s.w->form()->cbx_scanners->isEnabled());
        }
        QVERIFY(s.tree.violations().isEmpty());
    }

    void aSecondScanWhileOneRunsIsBusy()
    {
        Session s(ThreeScanners("fault stall page=0 after=0 ms=300\n"));
        QVERIFY(s.open());
        SetPanel(*s.w, 0, 0, 0, "100 dpi", 0);
        s.w->form()->pb_scan->click();
        QCOMPARE(s.w->busyState(), MainWindow::Scanning);
        // Called directly because the scanning cover lies over the button while a job runs.
        s.w->scan();
        QTRY_COMPARE(s.boxes.seen().size(), 1);
        QCOMPARE(s.boxes.seen().first().text, QStringLiteral("Device busy"));
        // The running job and its scanning box are untouched; its cancel ends it.
        QCOMPARE(s.w->busyState(), MainWindow::Scanning);
        QVERIFY(s.w->form()->cover_widget->isVisible());
        QCOMPARE(s.w->form()->pb_coverRight_2->text(), QStringLiteral("cancel"));
        s.w->cancelScan();
        QVERIFY(WaitForIdle(*s.w));
        // Leaves time for a late box. The count must stay at 1, the "Device busy" one from above.
        QTest::qWait(200);
        // A cancel the user asked for is no error to report.
        QCOMPARE(s.boxes.seen().size(), 1);
        QVERIFY(s.w->form()->cbx_scanners->isEnabled());
        QVERIFY(s.tree.violations().isEmpty());
    }

    void cancelFromTheScanningBox()
    {
        Session s(ThreeScanners("page sheet.ppm\npage sheet.ppm\nfault stall page=1 after=1000 ms=300\n"));
        QVERIFY(s.open());
        SetPanel(*s.w, 1, 1, 0, "100 dpi", 0);
        s.w->form()->pb_scan->click();
        // Waits until the first page is in the list, so that the cancel falls into the second
        // page, which the script stalls part-way.
        QVERIFY(QTest::qWaitFor([&] { return s.w->pageList().getImageCount() == 1; }, kJobTimeout));
        Screenshot(s.w.get(), "scanning-box");
        QCOMPARE(s.w->form()->pb_coverRight_2->text(), QStringLiteral("cancel"));
        s.w->form()->pb_coverRight_2->click();
        // The review page and the idle state are separate facts: the first shows that the kept
        // page is offered, the second that the cancelled job has wound up.
        QVERIFY(WaitForResults(*s.w));
        QVERIFY(WaitForIdle(*s.w));
        QTest::qWait(200);
        // The cancel was the user's own: no error box.
        QVERIFY2(s.boxes.seen().isEmpty(), qPrintable(s.boxes.describe()));
        // The page cut off by the cancel is dropped; the complete one before it is kept.
        QCOMPARE(s.w->pageList().getImageCount(), 1);
    }

    void aPreviewRefusedAsBusyLeavesTheRunningJobAsItWas()
    {
        Session s(ThreeScanners("delay 100\n"));
        QVERIFY(s.open());
        Ui::MainWindow *ui = s.w->form();
        SetPanel(*s.w, 0, 0, 0, "100 dpi", 0);
        ui->pb_scan->click();
        QCOMPARE(s.w->busyState(), MainWindow::Scanning);
        // A copy and not a reference, so that the values from before the refused preview are still
        // there to compare with. Entry 2 of def_vexa_papers is the custom paper size, which a
        // preview that really starts overwrites.
        const tagSettingInfo job = s.w->jobSettings();
        const std::pair<int, int> custom = def_vexa_papers[2];
        // The canvas's double click (the scanning box covers it for a user).
        s.w->scanPreview();
        QCOMPARE(s.boxes.describe(), QStringLiteral("ERROR|Device busy"));
        QCOMPARE(s.w->jobSettings().resolution, job.resolution);
        QCOMPARE(s.w->jobSettings().xEnd, job.xEnd);
        QCOMPARE(s.w->jobSettings().yEnd, job.yEnd);
        QVERIFY(s.w->previewCanvas()->paintingWidget()->isHidden());
        QVERIFY(def_vexa_papers[2] == custom);
        // The job ends as the scan it is: its page is offered for review.
        QVERIFY(WaitForIdle(*s.w));
        QVERIFY(ui->widget_imageProcess->isVisible());
        QCOMPARE(s.w->pageList().getImageCount(), 1);
        QCOMPARE(s.w->jobSettings().resolution, 100);
        // An enabled pb_mainCancel is the mark of a preview being shown, so it must be off after
        // an ordinary scan.
        QVERIFY(!ui->pb_mainCancel->isEnabled());
        QCOMPARE(s.boxes.seen().size(), 1);
    }

    void paperSizesUnderADecimalCommaLocale()
    {
        // A default-constructed QLocale holds the current default. The guard puts it back even
        // when a failed check returns early, and because it is declared before the session, it
        // runs after the window is gone.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        Session s(ThreeScanners(), fakesane::PhotoPage());
        QVERIFY(s.open());
        Ui::MainWindow *ui = s.w->form();
        const vexa::config &config = MainWindow::getConfig()->config;
        SetPanel(*s.w, 0, 0, 0, "100 dpi", 0);
        // A custom size typed in inches; the boxes show the locale's comma.
        ui->pb_advancedSettings->click();
        // Row 2 of the paper box is the custom size, row 2 of the unit box is inches and row 0
        // millimetres.
        ui->cbx_as_paperType->setCurrentIndex(2);
        ui->cbx_paperUnit->setCurrentIndex(2);
        ui->spx_paperWidth->setValue(8.27);
        ui->spx_paperHeight->setValue(11.69);
        QCOMPARE(ui->spx_paperWidth->text(), QStringLiteral("8,27"));
        ui->btn_asConfirm->click();
        // Inches are stored as whole millimetres, cut off and not rounded: 8.27 x 25.4 = 210.058
        // gives 210, and 11.69 x 25.4 = 296.926 gives 296, not 297.
        QCOMPARE(QString::fromStdString(config.paper_width), QStringLiteral("210"));
        QCOMPARE(QString::fromStdString(config.paper_height), QStringLiteral("296"));
        // Back to millimetres: converted from the boxes' values.
        ui->pb_advancedSettings->click();
        ui->cbx_paperUnit->setCurrentIndex(0);
        QCOMPARE(ui->spx_paperWidth->value(), 210.0);
        QCOMPARE(ui->spx_paperHeight->value(), 296.0);
        ui->spx_paperWidth->setValue(150);
        ui->spx_paperHeight->setValue(200);
        ui->btn_asConfirm->click();
        // The profile stays locale-free.
        QCOMPARE(QString::fromStdString(config.paper_width), QStringLiteral("150.00"));
        QCOMPARE(QString::fromStdString(config.paper_height), QStringLiteral("200.00"));
        // The next scan covers 150 x 200 mm.
        ui->pb_scan->click();
        QVERIFY(WaitForResults(*s.w));
        QCOMPARE(s.w->jobSettings().xEnd, 150);
        QCOMPARE(s.w->jobSettings().yEnd, 200);
        const QStringList set = s.tree.optionsSet();
        // "option=10" is also part of "option=1000". Taking the last match picks the right call,
        // because option 1000 is set near the start of a job and option 10 near its end.
        QVERIFY2(set.filter("option=10").last().contains("150"), qPrintable(set.join('\n')));
        QVERIFY2(set.filter("option=11").last().contains("200"), qPrintable(set.join('\n')));
        ui->btn_widget_imageprocess_cancel->click();
        // A preview with A4 shown makes A4 the custom size.
        ui->pb_advancedSettings->click();
        ui->cbx_as_paperType->setCurrentIndex(0);
        ui->btn_asConfirm->click();
        QTest::mouseDClick(s.w->previewCanvas(), Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(QTest::qWaitFor([&] { return ui->pb_mainCancel->isEnabled(); }, kJobTimeout));
        QCOMPARE(def_vexa_papers[2].first, 210);
        QCOMPARE(def_vexa_papers[2].second, 297);
        QCOMPARE(s.w->previewCanvas()->shownWidth(), 210);
        // The selection is in canvas units, not millimetres: 261 / 210 is about 1.24 across and
        // 371 / 297 about 1.25 down.
        QCOMPARE(s.w->previewCanvas()->paintingWidget()->selection().size(), QSize(261, 371));
        QVERIFY2(s.boxes.seen().isEmpty(), qPrintable(s.boxes.describe()));
        Screenshot(s.w.get(), "preview-shown-german-locale");
    }

    void theInstancePointerGoesWithTheWindow()
    {
        Session s(ThreeScanners());
        QVERIFY(s.open());
        QCOMPARE(MainWindow::getInstancePtr(), s.w.get());
        // A ZQ family scanner offers the special resolution list.
        s.w->form()->cbx_scanners->setCurrentIndex(2);
        // Index 0 means 300 dpi while a ZQ scanner is selected and 75 dpi below, so an index has
        // no meaning without the list that is current.
        QCOMPARE(_dpi_from_index(0), 300);
        s.w.reset();
        // The configuration goes with the window too, so pointers and references taken from
        // getConfig() must not be used after this point.
        QCOMPARE(MainWindow::getInstancePtr(), nullptr);
        QCOMPARE(MainWindow::getConfig(), nullptr);
        // Without a window the resolution helpers use the standard list.
        QCOMPARE(_dpi_from_index(0), 75);
        QCOMPARE(_dpi_to_index(1200), 6);
    }

    void aMissingWorkFolderIsCreatedSharedBeforeTheScan()
    {
        ScanTree tree(ThreeScanners());
        QVERIFY(tree.ok());
        // Removed after the tree is set up and before the window opens, so the window has to
        // create the folder itself.
        QVERIFY(QDir(tree.path("scan/tmp")).removeRecursively());
        BoxAnswerer boxes;
        auto w = OpenWindow();
        QVERIFY(w);
        SetPanel(*w, 0, 0, 0, "100 dpi", 0);
        w->form()->pb_scan->click();
        QVERIFY(WaitForResults(*w));
        QVERIFY(boxes.seen().isEmpty());
        struct stat st;
        QCOMPARE(stat(QFile::encodeName(tree.path("scan/tmp")).constData(), &st), 0);
        // 01777 lets every user create files in the folder, while the sticky bit keeps them from
        // deleting each other's. As with the shared files, a usual umask would take bits away if
        // the mode were given at creation alone.
        QCOMPARE(int(st.st_mode & 07777), 01777);
    }

    void policyNames_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("box");
        // Blanks count as no name. Where a box text is given, nothing may be stored, so the
        // "stored" column is empty.
        QTest::newRow("empty") << QStringList() << "  " << "" << "policy name is empty!";
        QTest::newRow("eleven characters") << QStringList() << "abcdefghijk" << ""
                                           << "too long to save policy name,max lenght is 10";
        // Ten characters is the longest name accepted; the row above is one over.
        QTest::newRow("ten characters") << QStringList() << "abcdefghij" << "abcdefghij" << "";
        QTest::newRow("a built-in name") << QStringList() << "Picture" << "Picture#1" << "";
        // A taken name gets the lowest free number: with A, A#1 and A#2 saved, A becomes A#3. The
        // row below leaves A#1 free and gets it, and in the last row plain A is free although A#2
        // exists.
        QTest::newRow("taken twice") << QStringList({"A", "A#1", "A#2"}) << "A" << "A#3" << "";
        QTest::newRow("gap") << QStringList({"A", "A#2"}) << "A" << "A#1" << "";
        QTest::newRow("free") << QStringList({"A#2"}) << "A" << "A" << "";
    }

    void policyNames()
    {
        QFETCH(QStringList, saved);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, box);
        Session s(ThreeScanners());
        QVERIFY(s.open());
        vexa::scanner_ptr entry = MainWindow::getConfig()->get_scanner("fake:flatbed");
        QVERIFY(entry);
        // The saved policies are put straight into the scanner's profile entry, with no row added
        // to the combo box here.
        for (const QString &name : saved) {
            auto p = std::make_shared<vexa::policy>();
            p->name = name.toStdString();
            entry->policys.push_back(p);
        }
        VexaCombobox *combo = s.w->policyCombo();
        // Choosing row 2 starts a new policy: the box becomes editable for the name, and the scan
        // button turns into "Save", so the click below stores a policy and starts no scan.
        combo->setCurrentIndex(2);
        QCOMPARE(s.w->form()->pb_scan->text(), QStringLiteral("Save"));
        QVERIFY(combo->isEditable());
        combo->setEditText(typed);
        s.w->form()->pb_scan->click();
        QTest::qWait(100);
        if (box.isEmpty()) {
            QVERIFY2(s.boxes.seen().isEmpty(), qPrintable(s.boxes.describe()));
            QCOMPARE(QString::fromStdString(entry->policys.back()->name), stored);
            QCOMPARE(combo->itemText(combo->count() - 1), stored);
            QCOMPARE(s.w->form()->pb_scan->text(), QStringLiteral("Scan"));
            QVERIFY(!combo->isEditable());
        } else {
            QTRY_COMPARE(s.boxes.seen().size(), 1);
            QCOMPARE(s.boxes.seen().first().text, box);
            // A refused name stores nothing and leaves the box editable, so that the user can
            // correct it.
            QCOMPARE(int(entry->policys.size()), saved.size());
            QVERIFY(combo->isEditable());
        }
    }

    void aPolicyIsShownInThePanel()
    {
        Session s(ThreeScanners());
        QVERIFY(s.open());
        Ui::MainWindow *ui = s.w->form();
        ui->cbx_scanners->setCurrentIndex(1);
        // The document policy: gray, PDF, 200 dpi.
        s.w->policyCombo()->setCurrentIndex(1);
        QCOMPARE(ui->cbx_colorFormat->currentIndex(), 1);
        QCOMPARE(ui->cbx_saveType->currentIndex(), 4);
        QCOMPARE(ui->cbx_resolution->currentText(), QStringLiteral("200 dpi"));
        // A gray scan gives gray output in any case, so that box is checked and locked. Colour
        // cannot be made from gray and is locked off, while black and white can still be derived
        // and stays free to choose.
        QVERIFY(ui->ckb_grayOut->isChecked() && !ui->ckb_grayOut->isEnabled());
        QVERIFY(!ui->ckb_colorOut->isChecked() && !ui->ckb_colorOut->isEnabled());
        QVERIFY(ui->ckb_monoOut->isEnabled());
        // PNG forces the quality to 100% and disables it.
        ui->cbx_saveType->setCurrentIndex(1);
        QCOMPARE(ui->cbx_quality->currentIndex(), 0);
        QVERIFY(!ui->cbx_quality->isEnabled());
        // A mono policy scans in gray.
        ui->cbx_colorFormat->setCurrentIndex(2);
        ui->cbx_saveType->setCurrentIndex(0);
        auto p = std::make_shared<vexa::policy>();
        // Fills the policy from the panel. It is then made the scanner's last policy and
        // genSettingInfo is called directly, which gives the job settings to check without running
        // a scan.
        s.w->toPolicy(p);
        MainWindow::getConfig()->get_scanner("fake:feeder")->set_lastpolicy(p);
        s.w->genSettingInfo();
        QCOMPARE(int(s.w->jobSettings().mode), 1);
        // A saved 1200 dpi policy on the feeder shows the highest row offered.
        auto high = std::make_shared<vexa::policy>(*p);
        high->category = 1;
        high->dpi = 1200;
        s.w->setPolicy(high);
        QCOMPARE(ui->cbx_resolution->currentText(), QStringLiteral("600 dpi"));
        // Removing a saved policy from the popup selects the picture policy.
        high->name = "mine";
        // A saved policy lives in two places, the scanner's profile entry and a row of the combo
        // box, and the test has to add it to both. Row 4 is the first one after the four fixed
        // rows.
        MainWindow::getConfig()->get_scanner("fake:feeder")->policys.push_back(high);
        s.w->policyCombo()->policy_add("mine");
        s.w->policyCombo()->setCurrentIndex(4);
        // The popup's row widgets are children of the combo box; the one added last belongs to
        // "mine", which the next line confirms before it is removed.
        auto *row = s.w->policyCombo()->findChildren<VexaCombBoxItem *>().last();
        QCOMPARE(row->getName(), QStringLiteral("mine"));
        s.w->removePolicy(row);
        QCOMPARE(s.w->policyCombo()->count(), 4);
        QCOMPARE(s.w->policyCombo()->currentIndex(), 0);
        QVERIFY(MainWindow::getConfig()->get_scanner("fake:feeder")->policys.empty());
    }

    void advancedPageStoresTheProfileSettings()
    {
        Session s(ThreeScanners());
        QVERIFY(s.open());
        Ui::MainWindow *ui = s.w->form();
        ui->pb_advancedSettings->click();
        QVERIFY(ui->wgt_advancedSettings->isVisible());
        ui->cbx_as_paperType->setCurrentIndex(0);
        ui->cbx_paperUnit->setCurrentIndex(2);
        // 210 / 25.4 = 8.268 and 297 / 25.4 = 11.693, shown with two decimals. Back in millimetres
        // the box must read 210.00; converting the rounded 8.27 would give 210.06.
        QCOMPARE(ui->spx_paperWidth->text(), QStringLiteral("8.27"));
        QCOMPARE(ui->spx_paperHeight->text(), QStringLiteral("11.69"));
        ui->cbx_paperUnit->setCurrentIndex(0);
        QCOMPARE(ui->spx_paperWidth->text(), QStringLiteral("210.00"));
        // Custom 100 x 150 mm moves the canvas's selection.
        ui->cbx_as_paperType->setCurrentIndex(2);
        ui->spx_paperWidth->setValue(100);
        ui->spx_paperHeight->setValue(150);
        // Puts the canvas into the mode where its size follows the dragged selection, so that the
        // check for the opposite after the confirmation has something to show.
        s.w->previewCanvas()->changeSizeFlage(true);
        ui->btn_asConfirm->click();
        QVERIFY(ui->widget_mainFrame->isVisible());
        const vexa::config &config = MainWindow::getConfig()->config;
        QCOMPARE(config.paper_type, 2);
        QCOMPARE(QString::fromStdString(config.paper_width), QStringLiteral("100.00"));
        // The same scale as for A4: 100 x 1.24 gives 124 and 150 x 1.25 gives 187, fractions
        // dropped.
        QCOMPARE(s.w->previewCanvas()->paintingWidget()->selection().size(), QSize(124, 187));
        // The canvas shows the confirmed size, no longer the dragged one.
        QVERIFY(!s.w->previewCanvas()->sizeFollowsSelection());
        QCOMPARE(s.w->previewCanvas()->shownWidth(), 100);
        QCOMPARE(s.w->previewCanvas()->shownHeight(), 150);
        // A zero custom size is kept at 1 mm.
        ui->pb_advancedSettings->click();
        ui->spx_paperWidth->setValue(0);
        ui->btn_asConfirm->click();
        QCOMPARE(QString::fromStdString(MainWindow::getConfig()->config.paper_width), QStringLiteral("1"));
        // Default writes at once and leaves the page open.
        ui->pb_advancedSettings->click();
        ui->btn_asDefault->click();
        QVERIFY(ui->wgt_advancedSettings->isVisible());
        QCOMPARE(MainWindow::getConfig()->config.paper_type, 0);
        QCOMPARE(QString::fromStdString(MainWindow::getConfig()->config.file_rule), QStringLiteral("telmor_%datetime%"));
        Screenshot(s.w.get(), "advanced-settings-page");
    }

    void aSaveFolderFromTheSharedProfileMustBeTheUsers_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("kept");
        QTest::newRow("inside HOME") << "home/scans" << true;
        QTest::newRow("elsewhere and not the user's") << "/nonexistent-scan-folder" << false;
    }

    void aSaveFolderFromTheSharedProfileMustBeTheUsers()
    {
        QFETCH(QString, folder);
        QFETCH(bool, kept);
        Session s(ThreeScanners());
        QVERIFY(s.open());
        // A relative folder is placed inside the temporary tree; an absolute one is used as it
        // stands.
        const QString wanted = folder.startsWith('/') ? folder : s.tree.path(folder);
        MainWindow::getConfig()->config.save_directory = wanted.toStdString();
        // The profile is written at teardown and read by the next start.
        s.w.reset();
        // The old window is destroyed in a separate step first. Assigning directly would build the
        // new window before the old one had gone, and it would read the profile before the changed
        // folder was written.
        s.w = OpenWindow();
        QVERIFY(s.w);
        if (kept) {
            QCOMPARE(s.w->form()->txt_saveFilePath->text(), wanted);
            QVERIFY(s.boxes.seen().isEmpty());
        } else {
            // The refused folder is replaced by the default one in the user's home, and the user
            // is told so in a box.
            QCOMPARE(s.w->form()->txt_saveFilePath->text(), s.tree.path("home/telmorScan"));
            QTRY_COMPARE(s.boxes.seen().size(), 1);
            QCOMPARE(s.boxes.seen().first().title, QStringLiteral("path cant reach"));
            QCOMPARE(s.boxes.seen().first().text, QStringLiteral("path cant reach,reset save path"));
        }
    }

    void previewScan()
    {
        Session s(ThreeScanners(), fakesane::PhotoPage());
        QVERIFY(s.open());
        Ui::MainWindow *ui = s.w->form();
        SetPanel(*s.w, 1, 1, 0, "300 dpi", 0);
        // Only on the flatbed.
        QTest::mouseDClick(s.w->previewCanvas(), Qt::LeftButton, {}, QPoint(100, 100));
        QTRY_COMPARE(s.boxes.seen().size(), 1);
        QCOMPARE(s.boxes.seen().first().text, QStringLiteral("Supports Scanpreview only in Flatbed mode"));
        ui->cbx_scanSource->setCurrentIndex(0);
        // The page list keeps the processing settings the last scan gave it.
        s.w->pageList().setDPI(150);
        s.w->pageList().setImageFormat(vexa::vexa_image_png);
        QTest::mouseDClick(s.w->previewCanvas(), Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(QTest::qWaitFor([&] { return ui->pb_mainCancel->isEnabled(); }, kJobTimeout));
        // The preview runs at its own 75 dpi, whatever the panel says (300 here). That value
        // belongs to the preview job and must not reach the page list, which still has its 150 dpi
        // and PNG.
        QCOMPARE(s.w->pageList().getDPI(), 150u);
        QCOMPARE(s.w->pageList().getImageFormat(), vexa::vexa_image_png);
        QCOMPARE(s.w->jobSettings().resolution, 75);
        QCOMPARE(s.w->jobSettings().yEnd, 297);
        QVERIFY(ui->widget_mainFrame->isVisible());
        QVERIFY(!s.w->previewCanvas()->paintingWidget()->isHidden());
        Screenshot(s.w.get(), "preview-shown");
        // Dropping it after the confirmation.
        s.w->form()->pb_mainCancel->click();
        QTRY_COMPARE(s.boxes.seen().size(), 2);
        QCOMPARE(s.boxes.seen().at(1).standardButtons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(s.w->previewCanvas()->paintingWidget()->isHidden());
        // Dropping the preview also empties the page list, so its page cannot end up among the
        // pages of a later scan.
        QCOMPARE(s.w->pageList().getImageCount(), 0);
    }

    void aScannerGoneFromTheListKeepsThePages()
    {
        Session s(ThreeScanners());
        QVERIFY(s.open());
        SetPanel(*s.w, 1, 0, 0, "100 dpi", 0);
        s.w->form()->pb_scan->click();
        QVERIFY(WaitForResults(*s.w));
        // Takes two of the three scanners away, among them the feeder that is selected and whose
        // page is under review.
        QVERIFY(s.tree.rewriteConfig("device fake:flatbed Telmor \"Telmor KR5500\" flatbed\nflatbed sheet.ppm\n"));
        // A new modification time makes the next poll search again.
        const QDateTime later = QDateTime::currentDateTime().addSecs(10);
        QFile list(s.tree.path("cfg/printerlist.ini"));
        QVERIFY(list.open(QIODevice::ReadWrite));
        QVERIFY(list.setFileTime(later, QFileDevice::FileModificationTime));
        list.close();
        QVERIFY(QTest::qWaitFor([&] { return s.w->form()->cbx_scanners->count() == 1; }, 20000));
        QTRY_COMPARE(s.boxes.seen().size(), 1);
        const SeenBox &box = s.boxes.seen().first();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("warning"));
        QCOMPARE(box.text, QStringLiteral("scanner list was changed could not find a scanner with name：fake:feeder,please do it again."));
        QCOMPARE(s.w->pageList().getImageCount(), 1);
        QVERIFY(s.w->form()->widget_imageProcess->isVisible());
    }

    void teardownDuringAScanCancelsThenCloses()
    {
        Session s(ThreeScanners("fault stall page=0 after=0 ms=300\n"));
        QVERIFY(s.open());
        SetPanel(*s.w, 0, 0, 0, "100 dpi", 0);
        s.w->form()->pb_scan->click();
        // Waits until the backend has seen the start call, so that the teardown meets a job that
        // is really under way and not one still being prepared.
        QVERIFY(QTest::qWaitFor([&] { return !s.tree.calls().filter(QRegularExpression("^start")).isEmpty(); }, 20000));
        QTest::qWait(200);
        QCOMPARE(s.w->busyState(), MainWindow::Scanning);
        // The destructor has to end the job before it returns: the recorded calls are read right
        // after it, with no further waiting.
        s.w.reset();
        const QStringList calls = s.tree.calls();
        // indexOf with a regular expression wants the whole string to match, hence the trailing
        // ".*"; filter() above also accepts a partial match.
        const int cancel = calls.indexOf(QRegularExpression("^cancel.*"));
        const int close = calls.indexOf(QRegularExpression("^close.*"));
        const int exit = calls.indexOf(QRegularExpression("^exit.*"));
        // A missing call has index -1. With cancel at 0 or later, the two comparisons also prove
        // that close and exit were recorded, in that order: the handle is closed before the
        // backend is left.
        QVERIFY2(cancel >= 0 && close > cancel && exit > close, qPrintable(calls.join('\n')));
        QVERIFY2(s.tree.violations().isEmpty(), qPrintable(s.tree.violations().join('\n')));
        // The work area holds no files afterwards.
        QVERIFY(QDir(s.tree.path("scan/tmp")).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }

    void aCloseDuringAScanCancelsAndAsksOnceAfterTheJob()
    {
        Session s(ThreeScanners("page sheet.ppm\npage sheet.ppm\nfault stall page=1 after=1000 ms=300\n"));
        // Set before the window opens, so the answer is ready whenever the question comes. "No" to
        // saving lets the window close without a file being written.
        s.boxes.answer(QMessageBox::No);
        QVERIFY(s.open());
        SetPanel(*s.w, 1, 1, 0, "100 dpi", 0);
        s.w->form()->pb_scan->click();
        QVERIFY(QTest::qWaitFor([&] { return s.w->pageList().getImageCount() == 1; }, kJobTimeout));
        // The close is refused while the job runs, and the window stays up. It is not called
        // again: the wait below passes if the window closes by itself once the job has ended.
        QVERIFY(!s.w->close());
        QVERIFY(s.w->isVisible());
        QVERIFY2(QTest::qWaitFor([&] { return !s.w->isVisible(); }, kJobTimeout), qPrintable(s.boxes.describe()));
        // Collects the texts in order, so that a single comparison checks both the number of boxes
        // and what they said.
        const QStringList texts = [&] {
            QStringList all;
            for (const SeenBox &b : s.boxes.seen())
                all << b.text;
            return all;
        }();
        // The close's own cancel is no error: the question is the only box.
        QCOMPARE(texts, QStringList({"save before quit?"}));
    }
};

// Supplies main() with a QApplication, which the widgets need. The include below it is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
