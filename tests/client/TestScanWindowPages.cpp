// Page review, editing, saving and OCR from the scanner window, with pages
// scanned from the stand-in backend; documents read back by readers that are
// not ours (identify, tiffinfo, pdfinfo, unzip) and text recognised by the
// real tesseract.

#include "windowfixture.h"

#include "addfunctiondialog.h"
#include "bgwidget.h"
#include "imgdetailwidget.h"
#include "paintingwidget.h"
#include "previewwidget.h"
#include "ui_imgdetailwidget.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace windowtest;

namespace {

// Scans generated pages through the real window and checks what happens to them afterwards:
// selection, edits, order, cropping, saved files and recognised text. PagesFixture brings a window
// to the review page; the tests then work its controls and read the results back from the page
// list, the disk or external programs. Modal boxes and dialogs are answered by a BoxAnswerer, and
// file dialogs by a static hook, so both must be prepared before the click that opens them. The
// cleanup slot puts the hook back after each test.
constexpr int kJobTimeout = 120000;

// A page with words tesseract can read.
QImage WordsPage()
{
    // At the 100 dpi that scan() selects, 850 by 1100 pixels make a page of 8.5 by 11 inches.
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(60, 200, 760, 80), Qt::AlignLeft, QStringLiteral("HELLO SCANNER"));
    p.drawText(QRect(60, 320, 760, 80), Qt::AlignLeft, QStringLiteral("PAGE 4711"));
    return page;
}

// Which way an open-circle arrow picture turns, as the eye reads it: -1
// counter-clockwise, 1 clockwise, 0 when it shows no such arrow. The head is
// the thick part of the drawing; the stroke leaves it on one side of the
// circle only, and the head points to the other side, into the gap.
int TurnOf(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QColor ground = image.pixelColor(0, 0);
    // Ink is what differs from the top left pixel by more than 96 in alpha or grey, so dark, light
    // and transparent grounds all work. Points outside the picture count as ground, which lets
    // later steps probe past the edge.
    const auto ink = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            return false;
        const QColor c = image.pixelColor(x, y);
        return qAbs(c.alpha() - ground.alpha()) > 96 || qAbs(qGray(c.rgb()) - qGray(ground.rgb())) > 96;
    };
    QPointF head;
    int solid = 0;
    QList<double> radii;
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (!ink(x, y))
                continue;
            radii << QLineF(centre, QPointF(x + 0.5, y + 0.5)).length();
            // A pixel belongs to the head when it and its eight neighbours are all ink. A stroke
            // one or two pixels wide has no such pixel.
            bool all = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    all = all && ink(x + dx, y + dy);
            if (all) {
                head += QPointF(x + 0.5, y + 0.5);
                ++solid;
            }
        }
    // Without a thick part there is no arrow head, and the division below would be by zero.
    if (solid == 0 || radii.isEmpty())
        return 0;
    head /= solid;
    std::sort(radii.begin(), radii.end());
    // The median distance from the centre stands for the radius of the circle, since the pixels of
    // the head pull it less than they would pull a mean.
    const double radius = radii.at(radii.size() / 2);
    const double at = std::atan2(head.y() - centre.y(), head.x() - centre.x());
    // Ink on the circle 35 to 60 degrees from the head, on either side
    // (angles grow clockwise on the screen).
    const auto inkAlong = [&](int side) {
        int hits = 0;
        // Six angles at up to three neighbouring radii are probed on each side, so a stroke
        // slightly off the median radius is still hit. Starting at 35 degrees keeps clear of the
        // head itself.
        for (int degrees = 35; degrees <= 60; degrees += 5)
            for (double r = radius - 1; r <= radius + 1; r += 1) {
                // Screen y grows downwards, so adding to the angle goes clockwise: from a head at
                // 0 degrees, on the right, a step of 90 would lead to the point below the centre.
                const double a = at + side * qDegreesToRadians(double(degrees));
                hits += ink(int(std::floor(centre.x() + r * std::cos(a))), int(std::floor(centre.y() + r * std::sin(a))));
            }
        return hits;
    };
    const int clockwiseSide = inkAlong(1);
    const int otherSide = inkAlong(-1);
    // The stroke lies only clockwise of the head, so the head points counter-clockwise into the
    // gap.
    if (clockwiseSide > 0 && otherSide == 0)
        return -1;
    if (otherSide > 0 && clockwiseSide == 0)
        return 1;
    // Ink on both sides, as in a closed ring, or on neither side tells no direction.
    return 0;
}

// Returns the standard output followed by the error output, so callers need not know which of them
// a tool prints to. When the program cannot start or takes longer than a minute, the result is
// empty and the code is left untouched; a caller that compares it with 0 should therefore set it
// to another value first.
QString Run(const QString &program, const QStringList &arguments, int *code = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QString();
    if (code)
        *code = process.exitCode();
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}

// Holds one scanned job together with the folder tree it lives in. Tests call scan() once and go
// on only if it returned true, because the other members use the window without checking it.
class PagesFixture
{
public:
    // A feeder job of `pages` sheets at 100 dpi in the given file type.
    bool scan(int pages, int type, const QString &extra = QString(), int colour = 0)
    {
        // One page line is added per sheet, so the number of pages the window must end up with
        // equals the argument.
        QString config = ThreeScanners(extra);
        for (int i = 0; i < pages; ++i)
            config += QStringLiteral("page sheet.ppm\n");
        tree = std::make_unique<ScanTree>(config, WordsPage());
        if (!tree->ok())
            return false;
        window = std::make_unique<MainWindow>();
        window->show();
        Ui::MainWindow *ui = window->form();
        if (!QTest::qWaitFor([&] { return ui->cbx_scanners->count() == 3; }, 20000))
            return false;
        ui->cbx_scanners->setCurrentIndex(1);
        ui->cbx_scanSource->setCurrentIndex(1);
        ui->cbx_colorFormat->setCurrentIndex(colour);
        // findText gives -1 when the entry is missing, which would leave the box without a
        // selection.
        ui->cbx_resolution->setCurrentIndex(ui->cbx_resolution->findText("100 dpi"));
        ui->cbx_saveType->setCurrentIndex(type);
        ui->pb_scan->click();
        // For types 3 and up, which are TIF, PDF and OFD in the save test, the job pauses before
        // the review. The button is clicked only when it is visible and the window is no longer
        // busy; without the click the review would not open.
        if (type >= 3) {
            if (!QTest::qWaitFor([&] { return ui->pb_coverRight_2->isVisible() && !window->busyState(); }, kJobTimeout))
                return false;
            ui->pb_coverRight_2->click();
        }
        // A visible review page is not enough: a job that lost or doubled a sheet also returns
        // false.
        return QTest::qWaitFor([&] { return ui->widget_imageProcess->isVisible(); }, kJobTimeout) &&
               window->pageList().getImageCount() == pages;
    }
    Ui::MainWindow *ui() const { return window->form(); }
    vexa::Libimageprocess &list() const { return window->pageList(); }
    // Children come in the order they were added, not in page order, hence the sort. The list is
    // fetched anew on each call because moving or deleting pages rebuilds the strip, so pointers
    // should not be kept across such a step.
    QList<PreviewWidget *> thumbs() const
    {
        auto all = ui()->scrollAreaWidgetContents->findChildren<PreviewWidget *>(Qt::FindDirectChildrenOnly);
        std::sort(all.begin(), all.end(), [](auto *a, auto *b) { return a->pageIndex() < b->pageIndex(); });
        return all;
    }
    // Sends a real mouse click to the thumbnail, so the window's own selection code runs. The page
    // counts from 0 and must exist.
    void select(int page) const { QTest::mouseClick(thumbs().at(page), Qt::LeftButton); }
    QString saveFolder() const { return tree->path("home/telmorScan"); }

    // Declared before the window, so it is destroyed after it and the folders outlast the window
    // that uses them. A second scan() on the same fixture would break that order, as it replaces
    // the tree first.
    std::unique_ptr<ScanTree> tree;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

class TestScanWindowPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Tests open and close windows one after another; without this, closing the last visible
        // one would ask the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        ApplyAppLook();
    }

    // Runs after each test and each data row, also after a failed one. The hook is static while
    // its lambdas refer to locals of the finished test, so leaving it in place would let a later
    // test call into variables that are gone.
    void cleanup()
    {
        BoxAnswerer::CloseModals();
        MainWindow::fileDialogs() = MainWindowFileDialogs();
    }

    void aNewJobSelectsTheLastPage()
    {
        PagesFixture f;
        QVERIFY(f.scan(3, 0));
        QCOMPARE(f.thumbs().size(), 3);
        QCOMPARE(f.window->selectedPage(), 2);
        QVERIFY(f.thumbs().at(2)->isSelected());
        // Each thumbnail keeps its full height; the strip scrolls instead.
        QCOMPARE(f.thumbs().at(0)->pictureLabel()->pixmap().size(), QSize(158, 223));
        // The layout settles while events run, so the height is polled instead of read once.
        QTRY_VERIFY(f.thumbs().at(0)->height() >= f.thumbs().at(0)->pictureLabel()->height());
        Screenshot(f.window.get(), "image-process-page-three-pages");
    }

    // Sets each control as a user would and reads the value back from the page list. The end
    // switches between the two pages to show that filling the controls with a page's values does
    // not write them to another page.
    void editingSlotsReachThePage()
    {
        PagesFixture f;
        QVERIFY(f.scan(2, 0));
        f.select(0);
        QCOMPARE(f.window->selectedPage(), 0);
        Ui::MainWindow *ui = f.ui();
        ui->turnRightBtn->click();
        QCOMPARE(f.list().getRightAngle(0), 90);
        ui->jiupianSlider->setValue(7);
        QCOMPARE(f.list().getFineAngle(0), 7);
        // A turn resets the fine angle.
        ui->turnLeftBtn->click();
        QCOMPARE(f.list().getRightAngle(0), 0);
        QCOMPARE(f.list().getFineAngle(0), 0);
        ui->lightnessSlider->setValue(40);
        ui->constractSlider->setValue(-30);
        QCOMPARE(f.list().getBrightness(0), 40);
        QCOMPARE(f.list().getContract(0), -30);
        // The slider holds gamma times ten: 23 appears as 2.3 in the spin box, and 0.1 typed there
        // comes back as 1.
        ui->sldr_gamma->setValue(23);
        QCOMPARE(ui->spx_gamma->value(), 2.3);
        QCOMPARE(f.list().getGamma(0), 23);
        ui->spx_gamma->setValue(0.1);
        QCOMPARE(ui->sldr_gamma->value(), 1);
        ui->jiupianCheckBox->setChecked(true);
        QVERIFY(f.list().getDeskew(0));
        // While automatic deskew is on, the fine angle cannot be set by hand.
        QVERIFY(!ui->jiupianSlider->isEnabled());
        ui->changeBgColorCheck->setChecked(true);
        QVERIFY(f.list().getResetBGColor(0));
        // The other page kept its own values, and selecting it applies nothing.
        f.select(1);
        QCOMPARE(f.list().getBrightness(1), 0);
        QCOMPARE(ui->lightnessSlider->value(), 0);
        QVERIFY(!ui->jiupianCheckBox->isChecked());
        f.select(0);
        QCOMPARE(ui->lightnessSlider->value(), 40);
        QCOMPARE(f.list().getBrightness(1), 0);
    }

    void movingAndDeletingPages()
    {
        PagesFixture f;
        QVERIFY(f.scan(3, 0));
        BoxAnswerer boxes;
        f.select(0);
        // Brightness 50 marks this page, so its way through the list can be followed from index 0
        // to 1 and 2 while the others keep 0.
        f.ui()->lightnessSlider->setValue(50);
        f.ui()->upperBtn->click();  // the first page stays first
        QCOMPARE(f.list().getBrightness(0), 50);
        f.ui()->downBtn->click();
        QCOMPARE(f.list().getBrightness(1), 50);
        QCOMPARE(f.window->selectedPage(), 1);
        f.ui()->downBtn->click();
        f.ui()->downBtn->click();  // past the end: unchanged, strip rebuilt
        QCOMPARE(f.list().getBrightness(2), 50);
        QCOMPARE(f.window->selectedPage(), 2);
        QCOMPARE(f.thumbs().size(), 3);
        // Deleting asks first; No keeps the page.
        boxes.answer(QMessageBox::No);
        f.ui()->delete_current_page_btn->click();
        QCOMPARE(f.list().getImageCount(), 3);
        boxes.answer(QMessageBox::Yes);
        f.ui()->delete_current_page_btn->click();
        QCOMPARE(f.list().getImageCount(), 2);
        QCOMPARE(f.thumbs().size(), 2);
        // The page at index 2, the last one, was deleted, so the selection moves to the new last
        // page.
        QCOMPARE(f.window->selectedPage(), 1);
        QCOMPARE(boxes.seen().size(), 2);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("tip"));
        QCOMPARE(boxes.seen().first().text, QStringLiteral("confirm_operation"));
        QCOMPARE(boxes.seen().first().standardButtons, QMessageBox::Yes | QMessageBox::No);
    }

    // Deleting the only page leaves the selection at -1. The second click then shows an
    // information box instead of the question, which is why a single queued Yes is enough.
    void deletingWithoutASelectionOnlyTells()
    {
        PagesFixture f;
        QVERIFY(f.scan(1, 0));
        BoxAnswerer boxes;
        boxes.answer(QMessageBox::Yes);
        f.ui()->delete_current_page_btn->click();
        QCOMPARE(f.list().getImageCount(), 0);
        QVERIFY(f.thumbs().isEmpty());
        QCOMPARE(f.window->selectedPage(), -1);
        f.ui()->delete_current_page_btn->click();
        QCOMPARE(boxes.seen().size(), 2);
        QCOMPARE(boxes.seen().at(1).icon, QMessageBox::Information);
        QCOMPARE(boxes.seen().at(1).text, QStringLiteral("not_item_selected"));
    }

    void cropRectangleIsMappedToPagePixels()
    {
        PagesFixture f;
        BoxAnswerer dialogs;
        QVERIFY(f.scan(1, 0));
        const QSize source = f.list().getImageSize(0);
        QVERIFY(source.width() > 0);
        // The handler must be in place before the box is checked, because the checks after
        // setChecked expect the dialog to have been answered and closed by then.
        dialogs.onDialog<AddFunctionDialog>([](AddFunctionDialog *d) {
            d->canvas()->paintingWidget()->rectWithBorder().setRect(QRect(20, 30, 100, 200));
            d->findChild<QPushButton *>("AddFunction_SaveBtn")->click();
        });
        f.ui()->ckb_ElimBorder->setChecked(true);
        // The factors are canvas pixels per page pixel for a canvas of 268 by 371. A source of 850
        // by 1100 would turn 20, 30, 100, 200 into 63, 88, 317, 592, as each value is cut to a
        // whole number.
        const double wr = 268.0 / source.width();
        const double hr = 371.0 / source.height();
        const QRect expected(int(20 / wr), int(30 / hr), int(100 / wr), int(200 / hr));
        QCOMPARE(f.list().getElimBorderRect(0), expected);
        QVERIFY(f.list().getElimBorder(0));
        QVERIFY(f.ui()->ckb_ElimBorder->isChecked());
        // Unchecked: no crop; checked again and closed without saving: unchecked.
        f.ui()->ckb_ElimBorder->setChecked(false);
        QVERIFY(!f.list().getElimBorder(0));
        // Both directions cut off fractions, so the rectangle may come back a pixel nearer the
        // corner: with a source 850 wide, x 20 is stored as 63 and shown at 63 * 268 / 850, which
        // is 19. The comparison below therefore starts from the stored values, not from 20 and 30.
        QRect shown;
        dialogs.onDialog<AddFunctionDialog>([&](AddFunctionDialog *d) {
            shown = d->canvas()->paintingWidget()->selection();
            d->findChild<QPushButton *>("ADDfunction_CancelBtn")->click();
        });
        f.ui()->ckb_ElimBorder->setChecked(true);
        QVERIFY(!f.ui()->ckb_ElimBorder->isChecked());
        QVERIFY(!f.list().getElimBorder(0));
        // The stored rectangle was shown again in canvas pixels.
        QCOMPARE(shown.topLeft(), QPoint(int(expected.x() * wr), int(expected.y() * hr)));
    }

    // A single turn swaps width and height, while two turns keep them and put the page upside
    // down. The rows thus cover both canvas proportions and both directions.
    void cropOnATurnedPageCutsWhatWasDrawn_data()
    {
        QTest::addColumn<int>("rightTurns");
        QTest::addColumn<int>("leftTurns");
        QTest::newRow("not turned") << 0 << 0;
        QTest::newRow("turned right") << 1 << 0;
        QTest::newRow("turned left") << 0 << 1;
        QTest::newRow("turned twice") << 2 << 0;
    }

    // Takes the whole turned page as a reference, crops through the dialog, and compares the
    // result with the same part of the reference by size and by amount of ink. Comparing pixel by
    // pixel would fail on small shifts from rounding.
    void cropOnATurnedPageCutsWhatWasDrawn()
    {
        QFETCH(int, rightTurns);
        QFETCH(int, leftTurns);
        PagesFixture f;
        BoxAnswerer dialogs;
        QVERIFY(f.scan(1, 0));
        f.select(0);
        for (int i = 0; i < rightTurns; ++i)
            f.ui()->turnRightBtn->click();
        for (int i = 0; i < leftTurns; ++i)
            f.ui()->turnLeftBtn->click();
        QImage *turned = f.list().getSaveImage(0, vexa::vexa_color_color);
        QVERIFY(turned);
        // Copied as a value before endImage hands the picture back; from then on the pointer is
        // not used.
        const QImage before = *turned;
        const QSize whole = before.size();
        f.list().endImage(turned);
        // The canvas shows the page as turned; the part drawn there is cut.
        const QRect drawn(27, 37, 134, 74);
        dialogs.onDialog<AddFunctionDialog>([&](AddFunctionDialog *d) {
            d->canvas()->paintingWidget()->rectWithBorder().setRect(drawn);
            d->findChild<QPushButton *>("AddFunction_SaveBtn")->click();
        });
        f.ui()->ckb_ElimBorder->setChecked(true);
        QImage *cut = f.list().getSaveImage(0, vexa::vexa_color_color);
        QVERIFY(cut);
        const QImage after = *cut;
        const QSize size = after.size();
        f.list().endImage(cut);
        // Same part of the page: about as much ink as that part held before.
        const auto ink = [](const QImage &image) {
            // Pixels with a grey value below 128 count as ink, which suits black words on a white
            // page.
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    dark += qGray(image.pixel(x, y)) < 128;
            return dark;
        };
        // Maps the drawn part to page pixels. An unturned page of 850 by 1100 gives x 85, y 109,
        // width 425 and height 219. Multiplying before dividing matters, since 850 / 268 alone
        // would be cut to 3.
        const int expectedInk =
            ink(before.copy(drawn.x() * whole.width() / 268, drawn.y() * whole.height() / 371,
                            drawn.width() * whole.width() / 268, drawn.height() * whole.height() / 371));
        // A fifth of the expected ink may differ, but at least 100 pixels, so a part with little
        // ink does not fail over its edges: for 200 expected pixels the limit is 100, not 40.
        QVERIFY2(qAbs(ink(after) - expectedInk) <= qMax(100, expectedInk / 5),
                 qPrintable(QStringLiteral("%1 dark pixels, %2 expected").arg(ink(after)).arg(expectedInk)));
        // One canvas pixel covers about 3.2 page pixels across (850 / 268), so a limit of 4 allows
        // roughly one canvas pixel of rounding.
        QVERIFY2(qAbs(size.width() - drawn.width() * whole.width() / 268) <= 4 &&
                     qAbs(size.height() - drawn.height() * whole.height() / 371) <= 4,
                 qPrintable(QStringLiteral("%1x%2 of %3x%4").arg(size.width()).arg(size.height())
                                .arg(whole.width()).arg(whole.height())));
        // Opened again, the dialog shows the rectangle where it was drawn.
        f.ui()->ckb_ElimBorder->setChecked(false);
        QRect shown;
        dialogs.onDialog<AddFunctionDialog>([&](AddFunctionDialog *d) {
            shown = d->canvas()->paintingWidget()->selection();
            d->findChild<QPushButton *>("ADDfunction_CancelBtn")->click();
        });
        f.ui()->ckb_ElimBorder->setChecked(true);
        // The rectangle has been converted to page pixels and back, so a few canvas pixels of
        // rounding are allowed.
        QVERIFY2((shown.topLeft() - drawn.topLeft()).manhattanLength() <= 3 &&
                     qAbs(shown.width() - drawn.width()) <= 2 && qAbs(shown.height() - drawn.height()) <= 2,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width())
                                .arg(shown.height())));
    }

    void allPagesActions()
    {
        PagesFixture f;
        QVERIFY(f.scan(2, 0));
        // Both calls pass false, yet the first turns the setting on and the second turns it off
        // again: the slot toggles the list's state and does not follow its argument.
        f.window->on_pb_changeBGAll_clicked(false);
        QVERIFY(f.list().getResetBGColor());
        QVERIFY(f.list().getResetBGColor(0) && f.list().getResetBGColor(1));
        f.window->on_pb_changeBGAll_clicked(false);
        QVERIFY(!f.list().getResetBGColor(1));
        f.window->on_pb_ElimBorder_clicked();
        QVERIFY(f.list().getElimBorder(0) && f.list().getElimBorder(1));
        QCOMPARE(f.thumbs().size(), 2);
    }

    void detailDialogShowsThePageAndTurnsIt()
    {
        PagesFixture f;
        BoxAnswerer dialogs;
        QVERIFY(f.scan(2, 0));
        f.select(0);
        bool rotateShown = false;
        int current = -1;
        QImage rotateButton;
        // The handler only records values, and the checks follow after the dialog has closed. A
        // failing QVERIFY in here would leave just the lambda, with the dialog still open.
        dialogs.onDialog<ImgDetailWidget>([&](ImgDetailWidget *d) {
            rotateShown = d->form()->roat90->isVisibleTo(d);
            current = d->currentIndex();
            // Grabbed before the click, so the picture is the button's look before it is used.
            rotateButton = d->form()->roat90->grab().toImage();
            d->form()->roat90->click();
            Screenshot(d, "detail-dialog");
            d->close();
        });
        f.ui()->pb_viewDetail->click();
        QVERIFY(rotateShown);
        QCOMPARE(current, 0);
        // The dialog's rotate turns left and keeps the fine angle; its
        // picture shows that turn.
        QCOMPARE(f.list().getRightAngle(0), -90);
        QCOMPARE(TurnOf(rotateButton), -1);
    }

    void rotatePicturesTurnCounterClockwise_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::newRow("normal") << QStringLiteral(":/new/resource/roate90.png");
        QTest::newRow("hover") << QStringLiteral(":/new/resource/roate90_hover.png");
    }

    // Reading the mirror image as well proves that TurnOf tells the two directions apart;
    // otherwise a function that returned -1 for everything would pass.
    void rotatePicturesTurnCounterClockwise()
    {
        QFETCH(QString, picture);
        const QImage image(picture);
        QVERIFY(!image.isNull());
        QCOMPARE(TurnOf(image), -1);
        // Its mirror image reads the other way.
        QCOMPARE(TurnOf(image.mirrored(true, false)), 1);
    }

    // JPG, PNG and BMP hold one page per file, so their rows look for a numbered file. TIF, PDF
    // and OFD take both pages into a single file without a number.
    void saveWritesEachFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::newRow("JPG") << 0 << "fixed_1.jpg";
        QTest::newRow("PNG") << 1 << "fixed_1.png";
        QTest::newRow("BMP") << 2 << "fixed_1.bmp";
        QTest::newRow("TIF") << 3 << "fixed.tif";
        QTest::newRow("PDF") << 4 << "fixed.pdf";
        QTest::newRow("OFD") << 5 << "fixed.ofd";
    }

    void saveWritesEachFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, file);
        PagesFixture f;
        QVERIFY(f.scan(2, type));
        BoxAnswerer boxes;
        f.ui()->txt_saveFlieName->setText("fixed");
        f.ui()->btn_widget_imageprocess_save->click();
        // Compared without waiting: by the time click() returns, the save is done and its box has
        // been answered.
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("Save Finish"));
        QCOMPARE(boxes.seen().first().text, QStringLiteral("save Finished"));
        const QString path = f.saveFolder() + "/" + file;
        QVERIFY2(QFileInfo::exists(path), qPrintable(QDir(f.saveFolder()).entryList().join(' ')));
        // Starts at -1 so that a tool that cannot be started fails the comparison with 0 below.
        int code = -1;
        if (type <= 2) {
            QVERIFY(Run("identify", {path}, &code).contains(QRegularExpression("\\b\\d+x\\d+\\b")));
        } else if (type == 3) {
            // tiffinfo prints one directory heading per image, so two pages give two matches.
            QCOMPARE(Run("tiffinfo", {path}, &code).count("TIFF Directory"), 2);
        } else if (type == 4) {
            QVERIFY(Run("pdfinfo", {path}, &code).contains(QRegularExpression("Pages:\\s+2\\n")));
        } else {
            // An OFD document is a zip archive; -t tests its entries, which shows that the archive
            // is intact but does not count pages.
            Run("unzip", {"-tq", path}, &code);
        }
        QCOMPARE(code, 0);
        // A successful save ends the review.
        QVERIFY(f.ui()->widget_mainFrame->isVisible());
        QCOMPARE(f.list().getImageCount(), 0);
    }

    void saveNeverReplacesAnEarlierDocument()
    {
        PagesFixture f;
        QVERIFY(f.scan(1, 4));
        BoxAnswerer boxes;
        QVERIFY(QDir().mkpath(f.saveFolder()));
        testsupport::writeAll(f.saveFolder() + "/fixed.pdf", "earlier");
        testsupport::writeAll(f.saveFolder() + "/test", "a file the probe must not touch");
        f.ui()->txt_saveFlieName->setText("fixed");
        f.ui()->btn_widget_imageprocess_save->click();
        QCOMPARE(testsupport::readAll(f.saveFolder() + "/fixed.pdf"), QByteArray("earlier"));
        QCOMPARE(testsupport::readAll(f.saveFolder() + "/test"), QByteArray("a file the probe must not touch"));
        // With fixed.pdf taken, the save moves on to the name with _1 instead of overwriting.
        QVERIFY(QFileInfo(f.saveFolder() + "/fixed_1.pdf").size() > 0);
    }

    void fileNameRule_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("pattern");
        // The back reference \1 demands the same six number groups a second time, so both
        // placeholders must be filled with one and the same moment.
        QTest::newRow("every datetime replaced")
            << "scan_%datetime%_%datetime%" << "^scan_(\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d)_\\1\\.pdf$";
        QTest::newRow("no datetime") << "plain" << "^plain\\.pdf$";
        QTest::newRow("a slash stays in the folder") << "../up/x" << "^\\.\\._up_x\\.pdf$";
        // A rule of just two dots names the parent folder and cannot be a file name, so a name
        // with the date and time takes its place.
        QTest::newRow("dot dot refused") << ".." << "^telmor_\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.pdf$";
    }

    void fileNameRule()
    {
        QFETCH(QString, rule);
        QFETCH(QString, pattern);
        PagesFixture f;
        QVERIFY(f.scan(1, 4));
        BoxAnswerer boxes;
        f.ui()->txt_saveFlieName->setText(rule);
        f.ui()->btn_widget_imageprocess_save->click();
        // Hidden files are listed too, because the name made from "../up/x" starts with a dot and
        // would otherwise be missed.
        const QStringList files = QDir(f.saveFolder()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(pattern).match(files.first()).hasMatch(), qPrintable(files.first()));
        // The save folder lies directly in home, so a document that slipped up one level would be
        // found here.
        QVERIFY(QDir(f.tree->path("home")).entryList(QDir::Files).isEmpty());
    }

    void aFailedSaveKeepsThePages()
    {
        PagesFixture f;
        QVERIFY(f.scan(2, 4));
        BoxAnswerer boxes;
        // A plain file stands where the chosen path needs a folder, so the document cannot be
        // created there whatever rights the user has.
        testsupport::writeAll(f.tree->path("home/plain-file"), "x");
        MainWindow::fileDialogs().saveFileName = [&](const QString &, const QString &) {
            return f.tree->path("home/plain-file/out.pdf");
        };
        f.ui()->btn_widget_imageprocess_saveAs->click();
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().icon, QMessageBox::Warning);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("ERROR"));
        QCOMPARE(boxes.seen().first().text, QStringLiteral("save unFinished"));
        QCOMPARE(f.list().getImageCount(), 2);
        QVERIFY(f.ui()->widget_imageProcess->isVisible());
        // The window must still regard the pages as unsaved after the failure.
        QVERIFY(!f.window->savedFlag());
    }

    void saveAsNames_data()
    {
        QTest::addColumn<bool>("streams");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("stream suffix dropped") << false << "doc_color.jpg" << QStringList({"doc.jpg"});
        QTest::newRow("numbered stream suffix dropped") << false << "doc_gray_2.jpg" << QStringList({"doc.jpg"});
        QTest::newRow("suffix in the middle kept") << false << "my_colorful.jpg" << QStringList({"my_colorful.jpg"});
        QTest::newRow("folder untouched") << false << "x_color/doc.jpg" << QStringList({"x_color/doc.jpg"});
        QTest::newRow("several streams before the extension")
            << true << "doc.jpg" << QStringList({"doc_color.jpg", "doc_gray.jpg"});
    }

    // Saves one page under the name the dialog returns and looks for the expected files. The final
    // count covers subfolders too, so an extra file under another name or in another place also
    // fails the test.
    void saveAsNames()
    {
        QFETCH(bool, streams);
        QFETCH(QString, answer);
        QFETCH(QStringList, written);
        PagesFixture f;
        QVERIFY(f.scan(1, 0));
        BoxAnswerer boxes;
        // The folder must exist for the row whose path runs through it. Its name ends like a
        // stream suffix, which shows that only the file name is shortened.
        QVERIFY(QDir().mkpath(f.tree->path("home/out/x_color")));
        // With both streams on, one page gives two files; with both off it gives one file without
        // a suffix.
        f.list().setMultiColorOutColor(streams);
        f.list().setMultiColorOutGray(streams);
        QString proposal;
        MainWindow::fileDialogs().saveFileName = [&](const QString &, const QString &p) {
            proposal = p;
            return f.tree->path("home/out/" + answer);
        };
        f.ui()->btn_widget_imageprocess_saveAs->click();
        QVERIFY(proposal.endsWith(".jpg"));
        QVERIFY(f.window->savedFlag());
        for (const QString &name : written)
            QVERIFY2(QFileInfo::exists(f.tree->path("home/out/" + name)), qPrintable(name));
        QStringList all;
        QDirIterator it(f.tree->path("home/out"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next();
        QCOMPARE(all.size(), written.size());
    }

    // A file dialog asks about replacing only the exact name the user picked. Where the save
    // derives other names from it, files already there must survive, and these rows list what is
    // there before, what is written and what may be replaced.
    void saveAsReplacesOnlyTheNameTheDialogConfirmed_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("streams");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("replaced");
        QTest::newRow("stream suffix dropped onto an earlier file")
            << 1 << 0 << false << QStringList({"doc.jpg"}) << "doc_color.jpg" << QStringList({"doc_1.jpg"})
            << QStringList();
        // The pages move as a group: the names report_0 to report_3 are taken, so the base becomes
        // report_1 and the page numbers follow it.
        QTest::newRow("the pages of a feeder job")
            << 4 << 0 << false << QStringList({"report_0.jpg", "report_1.jpg", "report_2.jpg", "report_3.jpg"})
            << "report.jpg"
            << QStringList({"report_1_0.jpg", "report_1_1.jpg", "report_1_2.jpg", "report_1_3.jpg"})
            << QStringList();
        // One clash is enough to move the whole job. Only the second page would hit report_1.jpg,
        // yet both pages go to the new base, so a job is not split over two names.
        QTest::newRow("one page name already taken")
            << 2 << 0 << false << QStringList({"report_1.jpg"}) << "report.jpg"
            << QStringList({"report_1_0.jpg", "report_1_1.jpg"}) << QStringList();
        // The user confirmed "doc", not "doc.pdf", so the file with the added extension must stay
        // and the new one becomes doc_1.pdf.
        QTest::newRow("an extension added by the save")
            << 1 << 4 << false << QStringList({"doc.pdf"}) << "doc" << QStringList({"doc_1.pdf"}) << QStringList();
        // doc_color.jpg was confirmed but doc_gray.jpg was not, so neither is replaced and both
        // streams move to the base doc_1.
        QTest::newRow("a second stream beside the confirmed one")
            << 1 << 0 << true << QStringList({"doc_color.jpg", "doc_gray.jpg"}) << "doc_color.jpg"
            << QStringList({"doc_1_color.jpg", "doc_1_gray.jpg"}) << QStringList();
        // Here doc_gray.jpg is still free, so the base stays and the confirmed doc_color.jpg may
        // be overwritten.
        QTest::newRow("the confirmed stream file is replaced")
            << 1 << 0 << true << QStringList({"doc_color.jpg"}) << "doc_color.jpg" << QStringList({"doc_gray.jpg"})
            << QStringList({"doc_color.jpg"});
    }

    void saveAsReplacesOnlyTheNameTheDialogConfirmed()
    {
        QFETCH(int, pages);
        QFETCH(int, type);
        QFETCH(bool, streams);
        QFETCH(QStringList, existing);
        QFETCH(QString, answer);
        QFETCH(QStringList, written);
        QFETCH(QStringList, replaced);
        PagesFixture f;
        QVERIFY(f.scan(pages, type));
        BoxAnswerer boxes;
        const QString folder = f.tree->path("home/out");
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : existing)
            testsupport::writeAll(folder + "/" + name, "earlier");
        f.list().setMultiColorOutColor(streams);
        f.list().setMultiColorOutGray(streams);
        MainWindow::fileDialogs().saveFileName = [&](const QString &, const QString &) {
            return folder + "/" + answer;
        };
        f.ui()->btn_widget_imageprocess_saveAs->click();
        QCOMPARE(boxes.describe(), QStringLiteral("Save Finish|save Finished"));
        QVERIFY(f.window->savedFlag());
        for (const QString &name : existing) {
            const QByteArray content = testsupport::readAll(folder + "/" + name);
            // Exactly one of the two must hold: the old content is still there, or the file is
            // listed as replaced.
            QVERIFY2((content == "earlier") != replaced.contains(name), qPrintable(name));
        }
        for (const QString &name : written)
            QVERIFY2(QFileInfo(folder + "/" + name).size() > 0, qPrintable(name));
        QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // The folder must hold the old and the new files and nothing else; a leftover temporary
        // file, hidden or not, would show up in the comparison.
        QStringList expected = existing + written;
        all.sort();
        expected.sort();
        expected.removeDuplicates();
        QCOMPARE(all, expected);
    }

    void saveAsReplacesAndACancelKeepsThePages()
    {
        PagesFixture f;
        QVERIFY(f.scan(1, 4));
        BoxAnswerer boxes;
        // An empty name is how the dialog reports a cancel; it must cause no box and leave the
        // review open.
        MainWindow::fileDialogs().saveFileName = [](const QString &, const QString &) { return QString(); };
        f.ui()->btn_widget_imageprocess_saveAs->click();
        QVERIFY(boxes.seen().isEmpty());
        QCOMPARE(f.list().getImageCount(), 1);
        QVERIFY(f.ui()->widget_imageProcess->isVisible());
        QVERIFY(!f.window->savedFlag());
        // The dialog asked before replacing: the file is really replaced.
        testsupport::writeAll(f.tree->path("home/old.pdf"), "old");
        MainWindow::fileDialogs().saveFileName = [&](const QString &, const QString &) {
            return f.tree->path("home/old.pdf");
        };
        f.ui()->btn_widget_imageprocess_saveAs->click();
        // A PDF file starts with these characters, so the old content is gone and a document has
        // taken its place.
        QVERIFY(testsupport::readAll(f.tree->path("home/old.pdf")).startsWith("%PDF"));
    }

    void ocrTextIsSavedThroughTheWindow()
    {
        PagesFixture f;
        QVERIFY(f.scan(1, 0, QString(), 1));
        QVERIFY(QDir().mkpath(f.tree->path("bin")) && QDir().mkpath(f.tree->path("data")));
        // The links put the installed tesseract and its language data where the window looks for
        // them in the tree. Creating a link succeeds even when its target does not exist, so a
        // missing installation shows up only when no text comes back.
        QVERIFY(QFile::link("/usr/bin/tesseract", f.tree->path("bin/telmorocr")));
        QVERIFY(QFile::link("/usr/share/tesseract-ocr/5/tessdata", f.tree->path("data/telmortessdata")));
        BoxAnswerer boxes;
        const QString target = f.tree->path("home/words.txt");
        // A proposal with another ending is answered like a cancel, so the target is written only
        // if the window proposes a text file.
        MainWindow::fileDialogs().saveFileName = [&](const QString &, const QString &proposal) {
            return proposal.endsWith(".txt") ? target : QString();
        };
        // The scanner box is disabled while the scanned pages are reviewed.
        QVERIFY(!f.ui()->cbx_scanners->isEnabled());
        f.window->on_pb_ocr_clicked();
        // The slot returns while recognition is still running, so the busy state and the disabled
        // controls can be checked before events are processed.
        QCOMPARE(f.window->busyState(), MainWindow::Recognising);
        QVERIFY(!f.ui()->cbx_scanners->isEnabled());
        QVERIFY(!f.ui()->widget_imageProcess->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return f.window->busyState() == MainWindow::Idle; }, 120000));
        QVERIFY(boxes.seen().isEmpty());
        const QByteArray text = testsupport::readAll(target);
        // Only one word of the first line and the number are required, since recognition need not
        // return the page exactly.
        QVERIFY2(text.contains("HELLO") && text.contains("4711"), text.constData());
        // The page controls come back; the scanner box stays as it was.
        QVERIFY(f.ui()->widget_imageProcess->isEnabled());
        QVERIFY(!f.ui()->cbx_scanners->isEnabled());
        // The run's private text file is gone.
        QVERIFY(QDir(f.tree->path("scan/tmp/telmorscane")).entryList(QDir::Files).isEmpty());
    }

    void aFailedOcrTextSaveKeepsTheEarlierFile()
    {
        PagesFixture f;
        QVERIFY(f.scan(1, 0));
        QVERIFY(QDir().mkpath(f.tree->path("bin")));
        // An engine that "recognises" one line of text for any page.
        testsupport::writeAll(f.tree->path("bin/telmorocr"),
                              "#!/bin/sh\nprintf 'recognised words of the page\\n' > \"$4.txt\"\n");
        // The script must be executable to be started as the engine. It writes to its fourth
        // argument with .txt added, which is where the window picks up the text.
        QVERIFY(QFile::setPermissions(f.tree->path("bin/telmorocr"), QFile::ReadOwner | QFile::ExeOwner));
        const QString target = f.tree->path("home/words.txt");
        testsupport::writeAll(target, "old");
        BoxAnswerer boxes;
        std::unique_ptr<testsupport::FileSizeLimit> limit;
        MainWindow::fileDialogs().saveFileName = [&](const QString &, const QString &) {
            // The disk takes no more than a few bytes from now on.
            limit = std::make_unique<testsupport::FileSizeLimit>(8);
            return target;
        };
        f.window->on_pb_ocr_clicked();
        // Waiting for the limit as well makes sure the file dialog was reached; an idle window
        // alone could also mean that recognition had ended without offering a text.
        QVERIFY(QTest::qWaitFor([&] { return limit && f.window->busyState() == MainWindow::Idle; }, 60000));
        QTRY_COMPARE(boxes.seen().size(), 1);
        // Lifted before the second run, which has to write the full line.
        limit.reset();
        QCOMPARE(boxes.seen().first().text, QStringLiteral("save unFinished"));
        QCOMPARE(testsupport::readAll(target), QByteArray("old"));
        // The failed save must not leave a partly written file beside the old one, not even a
        // hidden one.
        QCOMPARE(QDir(f.tree->path("home")).entryList(QDir::Files | QDir::Hidden), QStringList({"words.txt"}));
        // Without the limit the text replaces the file.
        MainWindow::fileDialogs().saveFileName = [&](const QString &, const QString &) { return target; };
        f.window->on_pb_ocr_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::readAll(target), QByteArray("recognised words of the page\n"), 60000);
        // The count is still the one box from the failure: a successful text save shows none.
        QCOMPARE(boxes.seen().size(), 1);
    }

    void aFailingOcrEngineWarnsAndOffersNoText()
    {
        PagesFixture f;
        QVERIFY(f.scan(1, 0));
        QVERIFY(QDir().mkpath(f.tree->path("bin")));
        // The engine ends with code 3 and writes no output, so any text the window offered could
        // only be an old one.
        testsupport::writeAll(f.tree->path("bin/telmorocr"), "#!/bin/sh\nexit 3\n");
        QVERIFY(QFile::setPermissions(f.tree->path("bin/telmorocr"), QFile::ReadOwner | QFile::ExeOwner));
        // An earlier run's text lies in the exchange file.
        testsupport::writeAll(f.tree->path("scan/ocr.txt"), "stale text");
        BoxAnswerer boxes;
        bool asked = false;
        MainWindow::fileDialogs().saveFileName = [&](const QString &, const QString &) {
            asked = true;
            return f.tree->path("home/never.txt");
        };
        f.window->on_pb_ocr_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, 60000);
        QCOMPARE(boxes.seen().first().icon, QMessageBox::Warning);
        QCOMPARE(boxes.seen().first().text, QStringLiteral("ocr faile"));
        // The exchange file still holds text from before, and it must not be offered as the result
        // of a failed run.
        QVERIFY(!asked);
        QVERIFY(!QFileInfo::exists(f.tree->path("home/never.txt")));
        QCOMPARE(f.window->busyState(), MainWindow::Idle);
    }

    void aCloseDuringOcrWaitsForIt()
    {
        PagesFixture f;
        QVERIFY(f.scan(1, 0));
        QVERIFY(QDir().mkpath(f.tree->path("bin")));
        // The pause of one second keeps the engine running long enough for the close below to
        // arrive during recognition.
        testsupport::writeAll(f.tree->path("bin/telmorocr"), "#!/bin/sh\nsleep 1\nexit 3\n");
        QVERIFY(QFile::setPermissions(f.tree->path("bin/telmorocr"), QFile::ReadOwner | QFile::ExeOwner));
        BoxAnswerer boxes;
        // Queued for the question about saving, since the scanned page has not been saved when the
        // window closes.
        boxes.answer(QMessageBox::No);
        f.window->on_pb_ocr_clicked();
        QCOMPARE(f.window->busyState(), MainWindow::Recognising);
        // True means the close was accepted, not ignored because of the running job.
        QVERIFY(f.window->close());
        // The worker has ended; the window goes without a crash.
        f.window.reset();
        // Looks at files directly in the folder; entries in its subfolders are not covered by this
        // check.
        QVERIFY(QDir(f.tree->path("scan/tmp")).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }
};

QTEST_MAIN(TestScanWindowPages)
#include "TestScanWindowPages.moc"
