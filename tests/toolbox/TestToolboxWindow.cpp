/*
 * Drives the toolbox main window as a user would and checks what it shows: fixed size and
 * position, the pages in its stack, the home buttons, the way back, and the printer lists on four
 * pages. Most tests build their own Widget, switch pages through SlotChangeForm or a mouse click,
 * and then read the stack's current index. Printer data reaches the pages through a list file
 * under a temporary install root, which is set before the first test and reset after the last.
 * That root is shared by all tests, so a test that writes a printer list leaves it empty again at
 * its end.
 */
#include "alignmentform.h"
#include "cleanform.h"
#include "homeform.h"
#include "installroot.h"
#include "netform.h"
#include "netsecurityform.h"
#include "toolboxpages.h"
#include "toolboxtest.h"
#include "toolboxutil.h"
#include "widget.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace toolboxtest;

class TestToolboxWindow : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;

    // Sorts by y because findChildren follows the object tree, not the screen. The result runs
    // from top to bottom, so an index into it matches the order a user sees.
    static QList<QPushButton *> HomeButtons(HomeForm *home)
    {
        QList<QPushButton *> buttons = home->findChildren<QPushButton *>();
        std::sort(buttons.begin(), buttons.end(),
                  [](QPushButton *a, QPushButton *b) { return a->y() < b->y(); });
        return buttons;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(UseTemporaryRoot(m_root));
    }

    // The root is a static setting that outlives this object, while the temporary folder is
    // deleted with m_root, so the default is put back first.
    void cleanupTestCase() { InstallRoot::SetRootForTests(InstallRoot::kDefaultRoot); }

    void windowIsFixedCentredAndTitled()
    {
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(400, 400));
        QCOMPARE(window.minimumSize(), QSize(400, 400));
        QCOMPARE(window.maximumSize(), QSize(400, 400));
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(window.windowTitle(), QStringLiteral("澜拓激光打印工具"));
        QVERIFY(!window.windowIcon().isNull());
        const QRect desktop = QGuiApplication::primaryScreen()->geometry();
        // The centre is worked out from the full screen geometry, not the part left free by
        // panels. On a 1920 x 1080 screen the window belongs at (760, 340).
        QCOMPARE(window.pos(), QPoint((desktop.width() - 400) / 2, (desktop.height() - 400) / 2));
        QCOMPARE(window.Stack()->geometry(), QRect(0, 0, 400, 400));
        QCOMPARE(window.Stack()->currentIndex(), int(PAGE_HOME));
        QVERIFY(SaveScreenshot(&window, "toolbox-home"));
    }

    void stackHoldsTheEightPagesInOrder()
    {
        Widget window;
        QStackedWidget *stack = window.Stack();
        QCOMPARE(stack->count(), int(PAGE_COUNT));
        QVERIFY(qobject_cast<HomeForm *>(stack->widget(PAGE_HOME)));
        QVERIFY(qobject_cast<AlignmentForm *>(stack->widget(PAGE_ALIGNMENT)));
        QVERIFY(qobject_cast<CleanForm *>(stack->widget(PAGE_CLEAN)));
        QVERIFY(qobject_cast<NetForm *>(stack->widget(PAGE_NET)));
        QVERIFY(qobject_cast<NetSecurityForm *>(stack->widget(PAGE_NETSECURITY)));
        // These pages are checked for presence only: widget() returns null for an index the stack
        // does not have.
        for (int page : {PAGE_WATERMARK, PAGE_AUDIT, PAGE_IDENTITY})
            QVERIFY(stack->widget(page));
    }

    void homePageOffersFiveButtonsInOrder()
    {
        Widget window;
        auto *home = qobject_cast<HomeForm *>(window.Stack()->widget(PAGE_HOME));
        QVERIFY(home);
        QCOMPARE(home->size(), QSize(400, 400));
        QCOMPARE(home->objectName(), QStringLiteral("HomeForm"));

        auto *logo = home->findChild<QLabel *>("labelLogo");
        QVERIFY(logo);
        QCOMPARE(logo->geometry(), QRect(20, 20, 80, 80));
        QVERIFY(!logo->pixmap().isNull());
        auto *title = home->findChild<QLabel *>("labelTitle");
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("激光打印工具"));
        QCOMPARE(title->pos(), QPoint(200, 35));
        QCOMPARE(title->font().pointSize(), 18);

        const QList<QPushButton *> buttons = HomeButtons(home);
        const QStringList texts{"网络设置", "水印设置", "打印机日志", "网络安全防护", "身份识别认证"};
        const QList<int> pages{PAGE_NET, PAGE_WATERMARK, PAGE_AUDIT, PAGE_NETSECURITY, PAGE_IDENTITY};
        QCOMPARE(buttons.size(), 5);   // nothing opens the cleaning or alignment page
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons.at(i)->text(), texts.at(i));
            // The buttons stand 40 pixels apart and are 30 high, so their tops are 160, 200, 240,
            // 280 and 320 and the last one ends at 350, inside the 400 pixel page.
            QCOMPARE(buttons.at(i)->geometry(), QRect(100, 160 + 40 * i, 200, 30));
            QVERIFY(buttons.at(i)->icon().isNull());
            QVERIFY(buttons.at(i)->styleSheet().isEmpty());
        }

        window.show();
        BoxAnswerer boxes;   // whatever a page says when it opens without printers
        for (int i = 0; i < buttons.size(); ++i) {
            // Each click leaves the home page, so it has to be brought back before the next home
            // button can be clicked.
            window.SlotChangeForm(PAGE_HOME);
            QTest::mouseClick(buttons.at(i), Qt::LeftButton);
            QCOMPARE(window.Stack()->currentIndex(), pages.at(i));
        }
    }

    void hiddenSlotsOpenAlignmentAndCleaning()
    {
        // A HomeForm without a Widget is enough here: the slots only have to emit the page number,
        // which the spy keeps as the first argument of each emission.
        HomeForm home;
        QSignalSpy spy(&home, &HomeForm::SgnChangeForm);
        home.OnButtonAlignmentFormClicked();
        home.OnButtonCleanFormClicked();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), int(PAGE_ALIGNMENT));
        QCOMPARE(spy.at(1).at(0).toInt(), int(PAGE_CLEAN));
    }

    void pageSwitchIgnoresIndicesOutsideTheStack_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("-1") << -1;
        // With eight pages the last index is 7, so 8 is the nearest value past the end, as -1 is
        // just before the start.
        QTest::newRow("8") << 8;
        QTest::newRow("100") << 100;
    }

    void pageSwitchIgnoresIndicesOutsideTheStack()
    {
        QFETCH(int, page);
        Widget window;
        // Starting from a page other than home shows that a bad index leaves the current page
        // alone and does not fall back to the home page.
        window.SlotChangeForm(PAGE_NET);
        window.SlotChangeForm(page);
        QCOMPARE(window.Stack()->currentIndex(), int(PAGE_NET));
    }

    void backButtonsReturnHome()
    {
        Widget window;
        for (int page : {PAGE_ALIGNMENT, PAGE_CLEAN, PAGE_NET, PAGE_NETSECURITY}) {
            window.SlotChangeForm(page);
            QCOMPARE(window.Stack()->currentIndex(), page);
            QList<QPushButton *> all = window.Stack()->widget(page)->findChildren<QPushButton *>();
            auto it = std::find_if(all.begin(), all.end(),
                                   [](QPushButton *b) { return b->text() == QStringLiteral("返回"); });
            // Must come before the dereference below: a page without such a button gives the end
            // iterator.
            QVERIFY(it != all.end());
            QTest::mouseClick(*it, Qt::LeftButton);
            QCOMPARE(window.Stack()->currentIndex(), int(PAGE_HOME));
        }
    }

    void everyVisitRereadsThePrinterList()
    {
        QVERIFY(WritePrinterList(m_root.path(), {UsbPrinter("first", "KR7750", "A1", "KR7750")}));
        Widget window;
        for (int page : {PAGE_ALIGNMENT, PAGE_CLEAN, PAGE_NET, PAGE_NETSECURITY}) {
            auto *combo = window.Stack()->widget(page)->findChild<QComboBox *>();
            QVERIFY(combo);
            QCOMPARE(combo->count(), 0);   // the constructor does not fill it
        }
        for (int page : {PAGE_ALIGNMENT, PAGE_CLEAN, PAGE_NET, PAGE_NETSECURITY}) {
            // The previous round left two printers in the file, so each page starts again from a
            // list of one.
            QVERIFY(WritePrinterList(m_root.path(), {UsbPrinter("first", "KR7750", "A1", "KR7750")}));
            window.SlotChangeForm(page);
            // The printer combo box is the first combo box a page has.
            auto *combo = window.Stack()->widget(page)->findChild<QComboBox *>();
            QCOMPARE(combo->count(), 1);
            window.SlotChangeForm(PAGE_HOME);
            QVERIFY(WritePrinterList(m_root.path(), {UsbPrinter("first", "KR7750", "A1", "KR7750"),
                                                     NetPrinter("second", "127.0.0.1")}));
            window.SlotChangeForm(page);
            // The count is 2 and not 3, so a visit replaces the old entries and does not append to
            // them. The combo pointer from the first visit is still valid because the page itself
            // is not rebuilt.
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->itemText(1), QStringLiteral("second"));
        }
        QVERIFY(WritePrinterList(m_root.path(), {}));
    }

    void resourcesHaveTheirProportions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("logo") << "://Resource/telmor.png" << QSize(256, 256);
        QTest::newRow("button") << "://Resource/button_net.png" << QSize(300, 45);
        QTest::newRow("icon") << "://Resource/telmor_logo.png" << QSize(64, 64);
        QTest::newRow("clean") << "://Resource/clean_1.png" << QSize(300, 224);
        for (int k = 1; k <= 7; ++k)
            QTest::newRow(qPrintable(QString("alignment %1").arg(k)))
                << QString(":/Resource/alignment_%1.png").arg(k) << QSize(128, 45);
    }

    void resourcesHaveTheirProportions()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        // A path that cannot be loaded gives a null pixmap of size 0 x 0, so a missing resource
        // fails here as well as a wrongly sized one.
        QCOMPARE(QPixmap(path).size(), size);
    }

    void pictureHeightForWidth_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The height is width * picture height / picture width with the fraction dropped: 200 * 45
        // / 300 = 30, 270 * 224 / 300 = 201.6 gives 201, and 64 * 45 / 128 = 22.5 gives 22.
        QTest::newRow("home button") << QSize(300, 45) << 200 << 30;
        QTest::newRow("cleaning picture") << QSize(300, 224) << 270 << 201;
        QTest::newRow("alignment sample") << QSize(128, 45) << 64 << 22;
        // A zero in either dimension must give the fallback. With no width the ratio would divide
        // by zero; with no height it would give a useless 0.
        QTest::newRow("missing picture") << QSize(0, 0) << 200 << -1;
        QTest::newRow("no width") << QSize(0, 45) << 200 << -1;
        QTest::newRow("no height") << QSize(300, 0) << 200 << -1;
    }

    void pictureHeightForWidth()
    {
        QFETCH(QSize, picture);
        QFETCH(int, width);
        QFETCH(int, height);
        // The last argument is the fallback. -1 cannot be a real height, so it shows clearly when
        // the fallback was taken.
        QCOMPARE(PictureHeightForWidth(picture, width, -1), height);
    }
};

QTEST_MAIN(TestToolboxWindow)
#include "TestToolboxWindow.moc"
