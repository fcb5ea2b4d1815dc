// The window's custom widgets driven with the mouse as a user does: the
// policy combo box with deletable rows, the preview canvas and its selection
// rectangle, the crop dialog, page thumbnails and the detail view.

#include <QApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>
#include <memory>

#include "addfunctiondialog.h"
#include "appfont.h"
#include "bgwidget.h"
#include "appstartup.h"
#include "imageview.h"
#include "imgdetailwidget.h"
#include "paintingwidget.h"
#include "previewwidget.h"
#include "ui_imgdetailwidget.h"
#include "vexacombobox.h"

namespace {

// Mouse events sent straight to the widget, with the buttons held as a user
// would hold them; no dependence on the pointer position of the platform.
void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt reports in buttons() what is still down after the event, so a release leaves this empty,
    // while a press, a double click and a drag name the button.
    Qt::MouseButtons held = Qt::NoButton;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
        (type == QEvent::MouseMove && button != Qt::NoButton))
        held = button;
    // A move changes no button, so Qt leaves button() empty for it. A drag therefore shows its
    // button only in the held set, and a widget that tests button() during a move sees none.
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), changed, held, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so a test can check the widget's state on
    // the next line without waiting.
    QApplication::sendEvent(w, &event);
}

// A move with no button held, which a widget must take as hovering and not as a drag. The
// selection tests send it before a press, as a real pointer would arrive there first.
void hoverTo(QWidget* w, QPoint pos)
{
    mouse(w, QEvent::MouseMove, pos, Qt::NoButton);
}

// A white picture the view renders into, in the view's device pixels.
QImage canvasFor(const QWidget& view)
{
    // With a ratio of 2 a 600 x 464 view gets a 1200 x 928 image. Setting the ratio on the image
    // keeps the painter's coordinates in view pixels, so the rendered view fills it exactly.
    const qreal dpr = view.devicePixelRatioF();
    QImage image((QSizeF(view.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels. Without the fill, areas the view leaves unpainted would
    // differ at random between two images.
    image.fill(Qt::white);
    return image;
}

// The selection overlay at the canvas's size, shown so that it paints.
bool showOverlay(PaintingWidget& overlay)
{
    // The expected limits and positions in the selection tests are counted for this size, which is
    // also the size of the canvas's own overlay and placeholder picture.
    overlay.resize(268, 371);
    overlay.show();
    // The wait gives up after a timeout and returns false, so callers wrap this in QVERIFY instead
    // of going on with a window that never appeared.
    return QTest::qWaitForWindowExposed(&overlay);
}

// Random opaque pixels, so that a picture shifted or scaled slightly differently does not compare
// equal by chance, as a plain one could.
QImage noisePicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed gives the same picture for the same size on every run, so a failure can be
    // repeated.
    QRandomGenerator random(42);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// The detail view at its size in the detail window with a new picture,
// zoomed in (positive) or out (negative) by that many steps.
void showZoomed(ImageView& view, const QImage& image, int zoomSteps)
{
    // changeBGImg puts the scale back to 1.0 and the pan to zero, so the steps count from there: 2
    // steps give 1.4, -2 give 0.6 and 0 leaves the page fitted.
    view.resize(600, 464);
    view.changeBGImg(image);
    for (int i = 0; i < std::abs(zoomSteps); ++i)
        zoomSteps > 0 ? view.onZoomInImage() : view.onZoomOutImage();
}

}  // namespace

class TestClientWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the tests. If a check in it fails, the tests are not run
    // at all, so none is judged with the wrong font.
    void initTestCase();

    // Policy combo box.
    void fixedRowsHaveNoDeleteIcon();
    void deletingRowsRenumbersTheRowsBelow();
    void baseClassRemovalByRowStaysAvailable();

    // Selection rectangle and canvas.
    void handlesSitOnCornersAndEdges();
    // Qt Test finds the table for a test by its name plus _data, then runs the test once for each
    // row. Renaming one of the two without the other cuts that link, and QFETCH then finds no
    // data.
    void hoverCursors_data();
    void hoverCursors();
    void moveStopsAtTheEdges();
    void resizeFollowsTheHandleAndSnapsSmallSides();
    void resizeIgnoresPointsOutsideTheOverlay();
    void canvasDoubleClickAsksForAPreviewOnlyOnThePlaceholder();
    void canvasSizeLabelFollowsTheSelectionAfterTheFirstDrag();
    void canvasResetReturnsToThePlaceholder();
    void cropDialogMapsTheSelectionToPagePixels();
    void cropDialogReportsACloseWithoutSave();

    // Thumbnails and detail view.
    void thumbnailShowsPictureAndNumber();
    void thumbnailClicksAndDoubleClicks();
    void thumbnailSelectionFrame();
    void fittedSize_data();
    void fittedSize();
    void viewPaintsThePageWhereItBelongs_data();
    void viewPaintsThePageWhereItBelongs();
    void viewPaintsTheSamePixelsAsADirectPaint_data();
    void viewPaintsTheSamePixelsAsADirectPaint();
    void zoomLimits();
    void wheelZooms_data();
    void wheelZooms();
    void dragPansAndANewPictureRecentres();
    void rightClickOpensNoMenu();
    void detailWindowForm();
    void detailWindowSelectsZoomsAndRotates();
};

void TestClientWidgets::initTestCase()
{
    QVERIFY(ApplyAppFont());
    qApp->setStyleSheet(ScannerAppStyleSheet());
}

// ---------------------------------------------------------------- combo box

namespace {
// A combo box with seven rows: 0 to 3 come from policy_insertItem, and 4 to 6 are A, B and C from
// policy_add. The removal handler holds this object's address. That stays valid because the box is
// a QObject, which cannot be copied, and so neither can this struct.
struct PolicyBox
{
    PolicyBox()
    {
        const char* fixed[] = {"Picture", "Document", "add policy", "Last configuration (default)"};
        for (int i = 0; i < 4; ++i)
            box.policy_insertItem(i, QString::fromLatin1(fixed[i]));
        for (const char* name : {"A", "B", "C"})
            box.policy_add(QString::fromLatin1(name));
        // The window's removePolicy: the profile entry goes, then the row.
        QObject::connect(&box, &VexaCombobox::removeThisItem, &box, [this](VexaCombBoxItem* item) {
            // The name is read first, because removeItem takes away the row the item stands for.
            removed << item->getName();
            box.removeItem(item);
        });
        box.resize(196, 18);
        box.show();
    }
    // The texts are read from the combo box and not from the row widgets, so comparing them shows
    // that the model lost the right row too.
    QStringList texts() const
    {
        QStringList t;
        for (int i = 0; i < box.count(); ++i)
            t << box.itemText(i);
        return t;
    }
    VexaCombobox box;
    QStringList removed;
};
}  // namespace

void TestClientWidgets::fixedRowsHaveNoDeleteIcon()
{
    PolicyBox p;
    QCOMPARE(p.box.count(), 7);
    // The box must use its list widget as both view and model. Otherwise the row widgets and the
    // texts of the combo box could belong to different lists.
    QCOMPARE(p.box.view(), p.box.listWidget());
    QCOMPARE(p.box.model(), p.box.listWidget()->model());
    QCOMPARE(p.box.insertPolicy(), QComboBox::NoInsert);
    for (int row = 0; row < 7; ++row) {
        VexaCombBoxItem* item = p.box.rowWidget(row);
        QVERIFY(item);
        QCOMPARE(item->getIndex(), row);
        // The popup is not open yet, so isVisible() would be false for every icon. isHidden()
        // tells an icon hidden on purpose from one whose parent is just not shown.
        QCOMPARE(item->deleteIcon()->isHidden(), row < 4);
        QCOMPARE(item->toolTip(), p.box.itemText(row));
        // Without this attribute Qt shows tooltips only in the active window.
        QVERIFY(item->testAttribute(Qt::WA_AlwaysShowToolTips));
    }
    // Releasing on a fixed row's (hidden) icon removes nothing.
    p.box.showPopup();
    // An event sent directly reaches a hidden widget too, so this tests the handling of the row
    // itself and not merely that the icon is out of reach.
    mouse(p.box.rowWidget(1)->deleteIcon(), QEvent::MouseButtonPress, QPoint(5, 5));
    mouse(p.box.rowWidget(1)->deleteIcon(), QEvent::MouseButtonRelease, QPoint(5, 5));
    QCOMPARE(p.box.count(), 7);
    QVERIFY(p.removed.isEmpty());
}

void TestClientWidgets::deletingRowsRenumbersTheRowsBelow()
{
    PolicyBox p;
    QSignalSpy deleted(&p.box, &VexaCombobox::itemDeleted);
    // A fixed row is made current so that a press which wrongly selects row 5 shows up as a
    // changed index.
    p.box.setCurrentIndex(3);
    p.box.showPopup();
    QTRY_VERIFY(p.box.view()->isVisible());
    // The directory macro must be a string literal, as it is joined to the file name by the
    // compiler. save() returns false if the directory does not exist, and the test fails then.
    QVERIFY(p.box.view()->window()->grab().save(QStringLiteral(VEXA_SCREENSHOT_DIR "/policy-popup.png")));

    // Row 5 is B: four fixed rows, then A at 4. The pointer is not used again after the release
    // below, which removes this row.
    MyLabel* icon = p.box.rowWidget(5)->deleteIcon();
    QSignalSpy pressed(icon, &MyLabel::pressed);
    mouse(icon, QEvent::MouseButtonPress, QPoint(5, 5));
    // A press on the icon neither selects the row nor closes the popup.
    QCOMPARE(pressed.count(), 1);
    QVERIFY(p.box.view()->isVisible());
    QCOMPARE(p.box.currentIndex(), 3);
    mouse(icon, QEvent::MouseButtonRelease, QPoint(5, 5));

    QCOMPARE(p.removed, QStringList({"B"}));
    QCOMPARE(deleted.count(), 1);
    // The signal carries the row the item had before its removal.
    QCOMPARE(deleted.at(0).at(0).toInt(), 5);
    // The popup may take a few turns of the event loop to close, so this is retried instead of
    // checked once.
    QTRY_VERIFY(!p.box.view()->isVisible());
    QCOMPARE(p.texts(), QStringList({"Picture", "Document", "add policy", "Last configuration (default)", "A", "C"}));
    QCOMPARE(p.box.rowWidget(4)->getIndex(), 4);
    QCOMPARE(p.box.rowWidget(5)->getIndex(), 5);
    QCOMPARE(p.box.rowWidget(5)->getName(), QStringLiteral("C"));

    // The former row 6, now row 5: its deletion removes the right row.
    p.box.showPopup();
    // The icon is fetched again, since the earlier pointer belonged to the deleted row B.
    MyLabel* next = p.box.rowWidget(5)->deleteIcon();
    mouse(next, QEvent::MouseButtonPress, QPoint(5, 5));
    mouse(next, QEvent::MouseButtonRelease, QPoint(5, 5));
    QCOMPARE(p.removed, QStringList({"B", "C"}));
    // The same number as for B, because C moved up from 6 to 5. An item that kept its old index
    // would report 6 here.
    QCOMPARE(deleted.at(1).at(0).toInt(), 5);
    QCOMPARE(p.texts(), QStringList({"Picture", "Document", "add policy", "Last configuration (default)", "A"}));

    // Deleting above a row lowers its index.
    p.box.policy_add(QStringLiteral("D"));
    QCOMPARE(p.box.rowWidget(5)->getIndex(), 5);
    // A stands at 4 and D at 5. Removing A through the item overload, without a click, must
    // renumber as well and bring D to 4.
    p.box.removeItem(p.box.rowWidget(4));
    QCOMPARE(p.texts().last(), QStringLiteral("D"));
    QCOMPARE(p.box.rowWidget(4)->getIndex(), 4);
}

void TestClientWidgets::baseClassRemovalByRowStaysAvailable()
{
    PolicyBox p;
    // The literal 0 matches the int overload exactly, so it is preferred over the item pointer
    // overload. If VexaCombobox stopped making QComboBox's version visible, 0 would turn into a
    // null item and the row would stay.
    p.box.removeItem(0);
    QCOMPARE(p.box.count(), 6);
    QCOMPARE(p.box.itemText(0), QStringLiteral("Document"));
    // The cast names the item overload. A null item is ignored and the six rows stay.
    p.box.removeItem(static_cast<VexaCombBoxItem*>(nullptr));
    QCOMPARE(p.box.count(), 6);
}

// ---------------------------------------------------------------- canvas

void TestClientWidgets::handlesSitOnCornersAndEdges()
{
    // Both corners belong to the rectangle, so the width is 255 - 15 + 1 = 241 and the height 335
    // - 15 + 1 = 321.
    RectWithBorder r(QPoint(15, 15), QPoint(255, 335));
    QCOMPARE(r.rect(), QRect(15, 15, 241, 321));
    QCOMPARE(r.handleSize(), QSize(7, 7));
    // Corner handles are centred on the corner pixel: 15 - 3 = 12 and 255 - 3 = 252. Along a side,
    // a middle handle starts at the centre instead of straddling it: (15 + 255) / 2 = 135 for the
    // top, (15 + 335) / 2 = 175 for the left.
    const struct { RectWithBorder::Handle h; QPoint topLeft; } expected[] = {
        {RectWithBorder::TopLeft, {12, 12}},     {RectWithBorder::TopRight, {252, 12}},
        {RectWithBorder::BottomLeft, {12, 332}}, {RectWithBorder::BottomRight, {252, 332}},
        {RectWithBorder::Top, {135, 12}},        {RectWithBorder::Bottom, {135, 332}},
        {RectWithBorder::Left, {12, 175}},       {RectWithBorder::Right, {252, 175}},
    };
    for (const auto& e : expected)
        QCOMPARE(r.handle(e.h), QRect(e.topLeft, QSize(7, 7)));
    // The handles must follow a move. The right side is now at 240 and the bottom at 320, so the
    // handle starts 3 pixels before each.
    r.moveTo(0, 0);
    QCOMPARE(r.handle(RectWithBorder::BottomRight), QRect(237, 317, 7, 7));
    r.setRect(QRect(20, 30, 100, 200));
    // The last column is 119, giving 116. The rows run from 30 to 229, and their centre, 259 / 2,
    // is cut to 129.
    QCOMPARE(r.handle(RectWithBorder::Right), QRect(116, 129, 7, 7));
}

void TestClientWidgets::hoverCursors_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("cursor");
    QTest::newRow("top-left") << QPoint(15, 15) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << QPoint(255, 15) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left") << QPoint(15, 335) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-right") << QPoint(255, 335) << int(Qt::SizeFDiagCursor);
    // The top handle covers x 135 to 141 and y 12 to 18, so this point is on it but not at its
    // middle. The rows for the other sides are chosen the same way.
    QTest::newRow("top") << QPoint(137, 15) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << QPoint(137, 335) << int(Qt::SizeVerCursor);
    QTest::newRow("left") << QPoint(15, 177) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(255, 177) << int(Qt::SizeHorCursor);
    // An arrow is expected inside the rectangle as well as outside it; a move has no cursor shape
    // of its own while hovering.
    QTest::newRow("inside") << QPoint(100, 100) << int(Qt::ArrowCursor);
    QTest::newRow("outside") << QPoint(5, 360) << int(Qt::ArrowCursor);
}

void TestClientWidgets::hoverCursors()
{
    QFETCH(QPoint, pos);
    QFETCH(int, cursor);
    PaintingWidget overlay;
    QVERIFY(showOverlay(overlay));
    hoverTo(&overlay, QPoint(255, 335));  // leave a resize cursor behind first
    hoverTo(&overlay, pos);
    // The first hover makes the arrow rows meaningful: the arrow is also a widget's default, so
    // they would otherwise pass even if the cursor was never put back.
    QCOMPARE(int(overlay.cursor().shape()), cursor);
}

void TestClientWidgets::moveStopsAtTheEdges()
{
    PaintingWidget overlay;
    QVERIFY(showOverlay(overlay));
    QSignalSpy changing(&overlay, &PaintingWidget::sigChangeSizeFlag);
    hoverTo(&overlay, QPoint(100, 100));
    // A press inside the rectangle, away from the handles, starts a move and reports it once with
    // true.
    mouse(&overlay, QEvent::MouseButtonPress, QPoint(100, 100));
    QVERIFY(overlay.isMoving());
    QCOMPARE(changing.count(), 1);
    QCOMPARE(changing.at(0).at(0).toBool(), true);
    mouse(&overlay, QEvent::MouseMove, QPoint(110, 95));
    // The pointer went 10 right and 5 up, so the corner goes from (15, 15) to (25, 10) and the
    // size stays.
    QCOMPARE(overlay.selection(), QRect(25, 10, 241, 321));
    mouse(&overlay, QEvent::MouseMove, QPoint(-200, -200));
    QCOMPARE(overlay.selection().topLeft(), QPoint(0, 0));
    mouse(&overlay, QEvent::MouseMove, QPoint(1000, 1000));
    // The far sides stop at 268 - 2 = 266 and 371 - 2 = 369, one pixel before the overlay's last
    // column and row. The near sides go all the way to 0.
    QCOMPARE(overlay.selection().right(), 266);
    QCOMPARE(overlay.selection().bottom(), 369);
    QCOMPARE(overlay.selection().size(), QSize(241, 321));
    // The handles move along with the rectangle: 266 - 3 = 263 and 369 - 3 = 366.
    QCOMPARE(overlay.rectWithBorder().handle(RectWithBorder::BottomRight).topLeft(), QPoint(263, 366));
    mouse(&overlay, QEvent::MouseButtonRelease, QPoint(1000, 1000));
    QVERIFY(!overlay.isMoving());

    // A rectangle as large as the overlay is not moved, only held to its size.
    overlay.rectWithBorder().setRect(QRect(0, 0, 268, 371));
    hoverTo(&overlay, QPoint(100, 100));
    mouse(&overlay, QEvent::MouseButtonPress, QPoint(100, 100));
    mouse(&overlay, QEvent::MouseMove, QPoint(150, 150));
    // The far limit of 266 would put the left side of a rectangle 268 wide at 266 - 267 = -1, so
    // the two limits cannot both hold at this size.
    QCOMPARE(overlay.selection(), QRect(0, 0, 268, 371));
}

void TestClientWidgets::resizeFollowsTheHandleAndSnapsSmallSides()
{
    PaintingWidget overlay;
    QVERIFY(showOverlay(overlay));
    QSignalSpy changing(&overlay, &PaintingWidget::sigChangeSizeFlag);
    hoverTo(&overlay, QPoint(255, 335));
    mouse(&overlay, QEvent::MouseButtonPress, QPoint(255, 335));
    QVERIFY(overlay.isResizing());
    QCOMPARE(changing.count(), 1);
    mouse(&overlay, QEvent::MouseMove, QPoint(100, 200));
    // The dragged corner goes to the pointer and the opposite one stays at (15, 15), which gives
    // 86 x 186.
    QCOMPARE(overlay.selection(), QRect(QPoint(15, 15), QPoint(100, 200)));
    // Across the opposite edge: the width snaps to 17 and the drag ends.
    mouse(&overlay, QEvent::MouseMove, QPoint(10, 200));
    // The pointer at 10 is left of the fixed side at 15. The rectangle is not turned over: the
    // left side stays and the right one ends at 31.
    QCOMPARE(overlay.selection().width(), 17);
    QCOMPARE(overlay.selection().left(), 15);
    QVERIFY(!overlay.isResizing());
    mouse(&overlay, QEvent::MouseButtonRelease, QPoint(10, 200));

    // With the sides at 15 and 31 the centre is 23, so the top handle covers 23 to 29 and the
    // top-right one starts at 28. Two pixels past the centre is on the top handle only.
    hoverTo(&overlay, QPoint(overlay.selection().center().x() + 2, 15));
    QCOMPARE(overlay.cursor().shape(), Qt::SizeVerCursor);
    mouse(&overlay, QEvent::MouseButtonPress, overlay.rectWithBorder().handle(RectWithBorder::Top).center());
    // The bottom is still at 200, so following the pointer to 195 would leave a height of 6. It
    // becomes 17 instead, and this ends the drag too, without a release.
    mouse(&overlay, QEvent::MouseMove, QPoint(20, 195));
    QCOMPARE(overlay.selection().height(), 17);
    QVERIFY(!overlay.isResizing());
}

void TestClientWidgets::resizeIgnoresPointsOutsideTheOverlay()
{
    PaintingWidget overlay;
    QVERIFY(showOverlay(overlay));
    hoverTo(&overlay, QPoint(15, 177));
    mouse(&overlay, QEvent::MouseButtonPress, QPoint(15, 177));
    mouse(&overlay, QEvent::MouseMove, QPoint(-3, 177));
    // The point at -3 is left out as a whole: the side does not jump to 0 but keeps its last
    // position. The drag stays active, so the next point inside counts again.
    QCOMPARE(overlay.selection().left(), 15);
    mouse(&overlay, QEvent::MouseMove, QPoint(0, 177));
    QCOMPARE(overlay.selection().left(), 0);
    // Only the dragged side moves; the right one is where it was.
    QCOMPARE(overlay.selection().right(), 255);
}

void TestClientWidgets::canvasDoubleClickAsksForAPreviewOnlyOnThePlaceholder()
{
    BgWidget canvas;
    canvas.resize(271, 390);
    canvas.show();
    QVERIFY(canvas.isPlaceholder());
    QCOMPARE(canvas.bgImg().size(), QSize(268, 371));
    QSignalSpy preview(&canvas, &BgWidget::scanPreview);
    mouse(&canvas, QEvent::MouseButtonDblClick, QPoint(100, 100));
    QCOMPARE(preview.count(), 1);
    // A null picture must not end the placeholder state, or the double click would no longer ask
    // for a preview.
    canvas.setBgImg(QImage());  // refused
    QVERIFY(canvas.isPlaceholder());
    canvas.setBgImg(noisePicture(QSize(268, 371)));
    QVERIFY(!canvas.isPlaceholder());
    mouse(&canvas, QEvent::MouseButtonDblClick, QPoint(100, 100));
    // The count is still 1, so the second double click, now on a real picture, sent nothing.
    QCOMPARE(preview.count(), 1);
}

void TestClientWidgets::canvasSizeLabelFollowsTheSelectionAfterTheFirstDrag()
{
    BgWidget canvas;
    canvas.resize(271, 390);
    // Millimetres per canvas pixel, separately for each direction: about 0.806 across and 0.801
    // down.
    canvas.setScale(216.0 / 268.0, 297.0 / 371.0);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QCOMPARE(canvas.captionLabel()->text(), QStringLiteral("preview"));
    QCOMPARE(canvas.captionLabel()->geometry(), QRect(5, 370, 80, 18));
    QCOMPARE(canvas.sizeLabel()->geometry(), QRect(172, 370, 88, 18));
    QCOMPARE(canvas.paintingWidget()->geometry(), QRect(0, 0, 268, 371));
    QVERIFY(canvas.paintingWidget()->isHidden());

    canvas.paintingWidget()->show();
    // This size is shown although the selection would give 194x257, so the label does not follow
    // the rectangle before the first drag.
    canvas.setShownSize(216, 297);
    QTRY_COMPARE(canvas.sizeLabel()->text(), QStringLiteral("216x297"));
    PaintingWidget* overlay = canvas.paintingWidget();
    hoverTo(overlay, QPoint(100, 100));
    mouse(overlay, QEvent::MouseButtonPress, QPoint(100, 100));
    // A move by -10 in both directions. The size stays 241 x 321, so even a move without a resize
    // makes the label follow the selection.
    mouse(overlay, QEvent::MouseMove, QPoint(90, 90));
    mouse(overlay, QEvent::MouseButtonRelease, QPoint(90, 90));
    QVERIFY(canvas.sizeFollowsSelection());
    // update() only schedules a paint, so the text is waited for and not read at once. 321 x 297 /
    // 371 is about 256.97, so 257 also tells rounding from cutting.
    canvas.update();
    // 241 x 321 canvas pixels: 194 x 257 millimetres, rounded.
    QTRY_COMPARE(canvas.sizeLabel()->text(), QStringLiteral("194x257"));
    QVERIFY(canvas.grab().save(QStringLiteral(VEXA_SCREENSHOT_DIR "/preview-canvas.png")));

    canvas.paintingWidget()->hide();
    canvas.update();
    QTRY_VERIFY(canvas.sizeLabel()->text().isEmpty());
}

void TestClientWidgets::canvasResetReturnsToThePlaceholder()
{
    BgWidget canvas;
    canvas.paintingWidget()->show();
    // The overlay is shown, the rectangle changed and the picture replaced first, so that each
    // check after the reset can fail if its part is left out.
    canvas.paintingWidget()->rectWithBorder().setRect(QRect(3, 4, 50, 60));
    canvas.setBgImg(noisePicture(QSize(10, 10)));
    canvas.initUIdata();
    QVERIFY(canvas.paintingWidget()->isHidden());
    QCOMPARE(canvas.paintingWidget()->selection(), QRect(15, 15, 241, 321));
    QVERIFY(canvas.isPlaceholder());
    QCOMPARE(canvas.bgImg().size(), QSize(268, 371));
    QVERIFY(canvas.sizeLabel()->text().isEmpty());
}

void TestClientWidgets::cropDialogMapsTheSelectionToPagePixels()
{
    // The dialog is held by a pointer so that the test decides when it is destroyed. The signal
    // spies are objects of their own and can still be read afterwards.
    auto dialog = std::make_unique<AddFunctionDialog>();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog->minimumSize(), QSize(281, 421));
    QCOMPARE(dialog->maximumSize(), QSize(281, 421));
    QCOMPARE(dialog->canvas()->geometry(), QRect(5, 0, 271, 390));
    QVERIFY(dialog->canvas()->captionLabel()->isHidden());
    QCOMPARE(dialog->canvas()->sizeLabel()->geometry(), QRect(5, 370, 88, 18));
    QVERIFY(!dialog->canvas()->paintingWidget()->isHidden());

    // Canvas pixels per page pixel, here for a page of 2550 x 3300. Going from canvas to page
    // therefore divides by the rate.
    dialog->setRates(268.0 / 2550.0, 371.0 / 3300.0);
    dialog->canvas()->paintingWidget()->rectWithBorder().setRect(QRect(20, 30, 100, 200));
    QSignalSpy saved(dialog.get(), &AddFunctionDialog::addFunctionDialogSaved);
    QSignalSpy closed(dialog.get(), &AddFunctionDialog::closeWithoutSave);
    dialog->show();
    // The button is looked up by its object name. If the form renames it, findChild returns null
    // and this line fails.
    dialog->findChild<QPushButton*>(QStringLiteral("AddFunction_SaveBtn"))->click();
    QCOMPARE(saved.count(), 1);
    const QRect page = saved.at(0).at(0).toRect();
    // Each value is divided and cut, not rounded: 20 / 0.1051 is 190.3, 30 / 0.1124 is 266.8, 100
    // / 0.1051 is 951.5 and 200 / 0.1124 is 1778.98.
    QCOMPARE(page, QRect(190, 266, 951, 1778));
    QVERIFY(dialog->isHidden());
    // Shown again by the caller: page pixels times the rates, cut.
    const QRect back(int(page.x() * dialog->horizontalRate()), int(page.y() * dialog->verticalRate()),
                     int(page.width() * dialog->horizontalRate()), int(page.height() * dialog->verticalRate()));
    // Cutting in both directions costs up to one pixel a trip: 190 x 268 / 2550 is 19.97 and
    // becomes 19, not the 20 it started from.
    QCOMPARE(back, QRect(19, 29, 99, 199));
    dialog.reset();
    // A saved dialog must not also report a close without save when it is destroyed.
    QCOMPARE(closed.count(), 0);

    // A page without a size gives no rate and no rectangle, not a division by zero.
    AddFunctionDialog unmeasured;
    // One zero rate is enough to make the whole rectangle null, even though the other one is
    // usable.
    unmeasured.setRates(0.0, 371.0 / 3300.0);
    QVERIFY(unmeasured.pageRect().isNull());
    // A tiny rate keeps the rectangle within int.
    unmeasured.setRates(1e-300, 1e-300);
    unmeasured.canvas()->paintingWidget()->rectWithBorder().setRect(QRect(20, 30, 100, 200));
    // 100 / 1e-300 is far beyond int, and converting such a double is undefined in C++. The cap of
    // 2^29 leaves room for sums: two such values add up to 2^30, which still fits.
    QCOMPARE(unmeasured.pageRect().width(), 1 << 29);
}

void TestClientWidgets::cropDialogReportsACloseWithoutSave()
{
    auto dialog = std::make_unique<AddFunctionDialog>();
    QSignalSpy closed(dialog.get(), &AddFunctionDialog::closeWithoutSave);
    QSignalSpy saved(dialog.get(), &AddFunctionDialog::addFunctionDialogSaved);
    dialog->show();
    // Cancel only hides the dialog. The report comes from its destruction, so a caller that keeps
    // the hidden dialog alive hears nothing yet.
    dialog->findChild<QPushButton*>(QStringLiteral("ADDfunction_CancelBtn"))->click();
    QVERIFY(dialog->isHidden());
    QCOMPARE(closed.count(), 0);  // reported when the dialog goes
    dialog.reset();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toInt(), 0);
    QCOMPARE(saved.count(), 0);
}

// ---------------------------------------------------------------- thumbnails

void TestClientWidgets::thumbnailShowsPictureAndNumber()
{
    PreviewWidget thumb;
    // Page indexes count from 0 and the printed number from 1, so index 2 shows 3.
    thumb.addPicLabel(noisePicture(QSize(158, 224)), 2);
    QCOMPARE(thumb.pageIndex(), 2);
    QCOMPARE(thumb.numberLabel()->text(), QStringLiteral("3"));
    QCOMPARE(thumb.numberLabel()->alignment(), Qt::AlignCenter);
    QCOMPARE(thumb.numberLabel()->styleSheet(), QStringLiteral("border:none"));
    // Equal minimum and maximum sizes pin the label to the picture, so a layout can neither
    // stretch nor squeeze it.
    QCOMPARE(thumb.pictureLabel()->minimumSize(), QSize(158, 224));
    QCOMPARE(thumb.pictureLabel()->maximumSize(), QSize(158, 224));
    QVERIFY(thumb.hasMouseTracking());
    QCOMPARE(thumb.frameShape(), QFrame::NoFrame);

    // The cache key identifies a pixmap's contents. The same key after the next call means that
    // the picture was not even replaced by an equal one.
    const qint64 shown = thumb.pictureLabel()->pixmap().cacheKey();
    thumb.setImage(noisePicture(QSize(79, 112)), 1);  // another page's picture
    QCOMPARE(thumb.pictureLabel()->pixmap().cacheKey(), shown);
    QCOMPARE(thumb.pictureLabel()->maximumSize(), QSize(158, 224));
    // The index matches this time, so the picture is taken and the label shrinks to its size,
    // while the number stays.
    thumb.setImage(noisePicture(QSize(79, 112)), 2);
    QCOMPARE(thumb.pictureLabel()->maximumSize(), QSize(79, 112));
    QCOMPARE(thumb.numberLabel()->text(), QStringLiteral("3"));
}

void TestClientWidgets::thumbnailClicksAndDoubleClicks()
{
    PreviewWidget thumb;
    thumb.addPicLabel(noisePicture(QSize(79, 112)), 4);
    // One list takes entries from both signals, because two separate spies would not show which
    // signal came first.
    QStringList order;
    connect(&thumb, &PreviewWidget::iGotClicked, this, [&order, &thumb](PreviewWidget* w) {
        order << (w == &thumb ? QStringLiteral("clicked") : QStringLiteral("clicked other"));
    });
    connect(&thumb, &PreviewWidget::iGotDClicked, this,
            [&order](int index) { order << QStringLiteral("double %1").arg(index); });
    // A double click as the platform delivers it.
    mouse(&thumb, QEvent::MouseButtonPress, QPoint(10, 10));
    mouse(&thumb, QEvent::MouseButtonRelease, QPoint(10, 10));
    mouse(&thumb, QEvent::MouseButtonDblClick, QPoint(10, 10));
    mouse(&thumb, QEvent::MouseButtonRelease, QPoint(10, 10));
    // The second press of a double click arrives as MouseButtonDblClick, so there is only one
    // click entry, and it comes before the double click. The releases add nothing.
    QCOMPARE(order, QStringList({"clicked", "double 4"}));
    // The right button counts as a click too, and sendSignal sends the same signal without a mouse
    // event, which makes two more entries.
    mouse(&thumb, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
    thumb.sendSignal();
    QCOMPARE(order, QStringList({"clicked", "double 4", "clicked", "clicked"}));
}

void TestClientWidgets::thumbnailSelectionFrame()
{
    PreviewWidget a;
    PreviewWidget b;
    a.someoneGotClicked(&a);
    // Each thumbnail is told which one was clicked and compares it with itself, so the same call
    // selects a and clears b.
    b.someoneGotClicked(&a);
    QVERIFY(a.isSelected());
    QVERIFY(!b.isSelected());
    QCOMPARE(a.pictureLabel()->styleSheet(), QStringLiteral("border:1px solid red;"));
    QCOMPARE(b.pictureLabel()->styleSheet(), QStringLiteral("border:none;"));
    a.someoneGotClicked(&b);
    QVERIFY(!a.isSelected());
    QCOMPARE(a.pictureLabel()->styleSheet(), QStringLiteral("border:none;"));
}

// ---------------------------------------------------------------- detail view

void TestClientWidgets::fittedSize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QSize>("fitted");
    // The height decides: 2480 x 464 / 3508 is about 328.03, hence 328.
    QTest::newRow("A4 page, detail view") << QSize(2480, 3508) << QSize(600, 464) << QSize(328, 464);
    // A picture that already fits is not enlarged to fill the view.
    QTest::newRow("narrow picture, own width") << QSize(200, 300) << QSize(600, 464) << QSize(200, 300);
    QTest::newRow("wide picture, view width") << QSize(2000, 500) << QSize(600, 464) << QSize(600, 150);
    // At the full width of 600 the picture would be 150 high, too much for a view of 100. The
    // height then decides and the width shrinks to 400.
    QTest::newRow("wide picture, short view") << QSize(2000, 500) << QSize(600, 100) << QSize(400, 100);
    QTest::newRow("no picture") << QSize() << QSize(600, 464) << QSize();
}

void TestClientWidgets::fittedSize()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, view);
    QFETCH(QSize, fitted);
    QCOMPARE(ImageView::fittedSize(picture, view), fitted);
}

void TestClientWidgets::viewPaintsThePageWhereItBelongs_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("zoomSteps");
    QTest::addColumn<QPoint>("pan");
    QTest::addColumn<QRect>("painted");
    // 600 x 464 view: origin at (300, 232) plus the pan; the fitted page
    // from -(w / 2), -(h / 2), scaled about that origin, clipped to the view.
    QTest::newRow("A4 fitted, centred") << QSize(2480, 3508) << 0 << QPoint(0, 0) << QRect(136, 0, 328, 464);
    QTest::newRow("A4 zoomed in to 1.4") << QSize(2480, 3508) << 2 << QPoint(0, 0) << QRect(70, 0, 459, 464);
    // 328 x 464 at 0.6 is 196.8 x 278.4. The left edge falls at 300 - 98.4 = 201.6 and the top at
    // 232 - 139.2 = 92.8, which show as 202 and 93.
    QTest::newRow("A4 zoomed out to 0.6") << QSize(2480, 3508) << -2 << QPoint(0, 0) << QRect(202, 93, 196, 278);
    QTest::newRow("A4 at 0.6, panned") << QSize(2480, 3508) << -2 << QPoint(50, -20) << QRect(252, 73, 196, 278);
    // The origin less half the size: 300 - 100 = 200 and 232 - 150 = 82.
    QTest::newRow("narrow picture at its own size") << QSize(200, 300) << 0 << QPoint(0, 0)
                                                    << QRect(200, 82, 200, 300);
    QTest::newRow("wide picture, view width") << QSize(2000, 500) << 0 << QPoint(0, 0) << QRect(0, 157, 600, 150);
}

void TestClientWidgets::viewPaintsThePageWhereItBelongs()
{
    QFETCH(QSize, picture);
    QFETCH(int, zoomSteps);
    QFETCH(QPoint, pan);
    QFETCH(QRect, painted);
    QImage page(picture, QImage::Format_RGB32);
    // A black page on the white canvas makes the painted area easy to find by brightness.
    page.fill(Qt::black);
    ImageView view;
    showZoomed(view, page, zoomSteps);
    // The pan is the pointer's way since the press, so any starting point in the view would do.
    // Rows without a pan still go through a drag of length zero.
    mouse(&view, QEvent::MouseButtonPress, QPoint(300, 200));
    mouse(&view, QEvent::MouseMove, QPoint(300, 200) + pan);
    mouse(&view, QEvent::MouseButtonRelease, QPoint(300, 200) + pan);
    QImage shown = canvasFor(view);
    // DrawChildren without DrawWindowBackground keeps the view's background out of the image. What
    // the view does not paint stays white.
    view.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // Uniting with a null rectangle gives the other one, so this grows from the first dark pixel
    // to the bounds of them all. With the limit of 128, a blended edge pixel counts as page only
    // if it is more than about half black.
    QRect dark;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (qGray(shown.pixel(x, y)) < 128)
                dark |= QRect(x, y, 1, 1);
    QCOMPARE(dark, painted);
}

void TestClientWidgets::viewPaintsTheSamePixelsAsADirectPaint_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("zoomSteps");
    QTest::addColumn<QPoint>("pan");
    QTest::newRow("fitted") << QSize(1240, 1754) << 0 << QPoint(0, 0);
    QTest::newRow("zoomed in, panned") << QSize(1240, 1754) << 10 << QPoint(-37, 51);
    // 40 steps give a scale of 1.0 + 40 x 0.2 = 9.0, so only a small part of the page is in view.
    QTest::newRow("zoomed in far, panned off centre") << QSize(1240, 1754) << 40 << QPoint(300, -200);
    // The fourth step already reaches the lower limit of 0.2, and the last two change nothing.
    QTest::newRow("zoomed out") << QSize(1240, 1754) << -6 << QPoint(13, 7);
    QTest::newRow("small picture zoomed") << QSize(120, 90) << 7 << QPoint(5, 3);
    QTest::newRow("gray page zoomed in") << QSize(-1240, 1754) << 12 << QPoint(-90, 40);
}

void TestClientWidgets::viewPaintsTheSamePixelsAsADirectPaint()
{
    QFETCH(QSize, picture);
    QFETCH(int, zoomSteps);
    QFETCH(QPoint, pan);
    // A negative width stands for a gray page (the page list's 8-bit pictures).
    const QImage image = picture.width() < 0
        ? noisePicture(QSize(-picture.width(), picture.height())).convertToFormat(QImage::Format_Grayscale8)
        : noisePicture(picture);
    ImageView view;
    showZoomed(view, image, zoomSteps);
    // Pan by dragging, in two moves so the second reuses the picture.
    mouse(&view, QEvent::MouseButtonPress, QPoint(300, 200));
    // Half of the way, cut towards zero: a pan of -37 gives -18. The picture is rendered at this
    // point so that the second move starts from a view that has already painted.
    mouse(&view, QEvent::MouseMove, QPoint(300 + pan.x() / 2, 200 + pan.y() / 2));
    QImage first = canvasFor(view);
    view.render(&first, QPoint(), QRegion(), QWidget::DrawChildren);
    mouse(&view, QEvent::MouseMove, QPoint(300 + pan.x(), 200 + pan.y()));
    mouse(&view, QEvent::MouseButtonRelease, QPoint(300 + pan.x(), 200 + pan.y()));
    // The pan equals the whole way from the press and not the sum of the two positions reached.
    QCOMPARE(view.panOffset(), pan);

    QImage shown = canvasFor(view);
    view.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage direct = canvasFor(view);
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the comparison reads it.
        QPainter painter(&direct);
        ImageView::paintPicture(painter, image, view.size(), view.scale(), view.panOffset());
    }
    // The view must look different after the second move, or it would be showing the first
    // rendering again. With no pan both moves end at the same place and the images may be equal.
    QVERIFY(shown != first || pan == QPoint(0, 0));
    QCOMPARE(shown, direct);
}

void TestClientWidgets::zoomLimits()
{
    ImageView view;
    view.changeBGImg(noisePicture(QSize(50, 50)));
    QCOMPARE(view.scale(), 1.0);
    // 96 steps of 0.2 from 1.0 reach the upper limit of 20.2, and one more must not pass it. The
    // tolerance allows for the rounding error that adds up, since 0.2 has no exact binary form.
    for (int i = 0; i < 96; ++i)
        view.onZoomInImage();
    QVERIFY2(std::abs(view.scale() - 20.2) < 1e-6, qPrintable(QString::number(view.scale(), 'g', 17)));
    view.onZoomInImage();
    QVERIFY(std::abs(view.scale() - 20.2) < 1e-6);
    for (int i = 0; i < 200; ++i) {
        view.onZoomOutImage();
        // Checked after each step and not only at the end, so a scale that dips below the limit
        // and comes back is caught too.
        QVERIFY(view.scale() >= 0.2 - 1e-9);
    }
    QVERIFY(std::abs(view.scale() - 0.2) < 1e-9);
    // Back to 1.0, then 0.8, 0.6 and 0.4. The step from 0.4 to 0.2 must still be taken although
    // rounding can leave the scale a little off, and the one after it must not.
    view.onPresetImage();
    view.onZoomOutImage();
    view.onZoomOutImage();
    view.onZoomOutImage();
    QVERIFY(std::abs(view.scale() - 0.4) < 1e-9);
    view.onZoomOutImage();
    QVERIFY(std::abs(view.scale() - 0.2) < 1e-9);
    view.onZoomOutImage();
    QVERIFY(std::abs(view.scale() - 0.2) < 1e-9);
}

void TestClientWidgets::wheelZooms_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<double>("scale");
    // 120 is one notch of a common wheel, and one notch is one zoom step of 0.2.
    QTest::newRow("turn up") << QPoint(0, 120) << 1.2;
    QTest::newRow("turn down") << QPoint(0, -120) << 0.8;
    QTest::newRow("horizontal wheel") << QPoint(120, 0) << 1.2;
    QTest::newRow("no turn") << QPoint(0, 0) << 0.8;
}

void TestClientWidgets::wheelZooms()
{
    QFETCH(QPoint, angle);
    QFETCH(double, scale);
    ImageView view;
    view.resize(600, 464);
    // The pixel delta is left empty, so only the angle can set the direction. No picture is loaded
    // either: the scale changes without one.
    QWheelEvent wheel(QPointF(300, 200), QPointF(300, 200), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    QVERIFY(std::abs(view.scale() - scale) < 1e-9);
}

void TestClientWidgets::dragPansAndANewPictureRecentres()
{
    ImageView view;
    view.resize(600, 464);
    view.changeBGImg(noisePicture(QSize(100, 100)));
    mouse(&view, QEvent::MouseMove, QPoint(50, 50), Qt::NoButton);
    // Moving without a press must not pan, even though the position changes.
    QCOMPARE(view.panOffset(), QPoint(0, 0));
    // The right button drags as well as the left one does in the painting tests.
    mouse(&view, QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton);
    QVERIFY(view.isDragging());
    mouse(&view, QEvent::MouseMove, QPoint(1130, 90), Qt::RightButton);
    QCOMPARE(view.cursor().shape(), Qt::SizeAllCursor);
    mouse(&view, QEvent::MouseMove, QPoint(1140, -910), Qt::RightButton);
    // Measured from the press at (100, 100): 1140 - 100 = 1040 and -910 - 100 = -1010.
    QCOMPARE(view.panOffset(), QPoint(1040, -1010));  // no limits
    mouse(&view, QEvent::MouseButtonRelease, QPoint(1140, -910), Qt::RightButton);
    QVERIFY(!view.isDragging());
    QCOMPARE(view.cursor().shape(), Qt::ArrowCursor);
    // The zoom is moved off 1.0 first, as the check of the scale at the end would otherwise prove
    // nothing.
    view.onZoomInImage();
    // setPicture keeps zoom and pan; changeBGImg brings the page back.
    view.setPicture(noisePicture(QSize(30, 30)));
    QCOMPARE(view.panOffset(), QPoint(1040, -1010));
    view.changeBGImg(noisePicture(QSize(30, 30)));
    QCOMPARE(view.panOffset(), QPoint(0, 0));
    QCOMPARE(view.scale(), 1.0);
}

void TestClientWidgets::rightClickOpensNoMenu()
{
    QWidget window;
    // Qt passes a context menu event that a child ignores on to its parent. With this policy the
    // parent would then emit the signal, so the spy shows whether the view let the event through.
    window.setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy menuAsked(&window, &QWidget::customContextMenuRequested);
    // The window is the parent and deletes the view when it goes out of scope.
    auto* view = new ImageView(&window);
    view->resize(200, 200);
    window.show();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50), view->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(view, &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(menuAsked.count(), 0);
    QVERIFY(!QApplication::activePopupWidget());
}

void TestClientWidgets::detailWindowForm()
{
    ImgDetailWidget detail;
    Ui::ImgDetailWidget* ui = detail.form();
    QCOMPARE(detail.objectName(), QStringLiteral("ImgDetailWidget"));
    QCOMPARE(detail.windowType(), Qt::Window);
    QVERIFY(!(detail.windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(!detail.isModal());
    QCOMPARE(detail.size(), QSize(600, 464));
    QCOMPARE(detail.minimumSize(), QSize(470, 436));
    QCOMPARE(detail.windowTitle(), QStringLiteral("scanner"));
    QCOMPARE(ui->imageList->maximumWidth(), 160);
    QCOMPARE(ui->imageList->styleSheet(), QStringLiteral("background:rgb(238, 238, 236)"));
    // The thumbnails' layout sits on this widget, so it has to be the one the scroll area scrolls.
    QCOMPARE(ui->imageList->widget(), ui->scrollAreaWidgetContents);
    QCOMPARE(ui->imageView->minimumSize(), QSize(171, 0));
    QCOMPARE(ui->funcContainWidget->maximumHeight(), 35);
    QCOMPARE(ui->horizontalLayout_2->contentsMargins(), QMargins(148, 0, 148, 0));
    QCOMPARE(ui->horizontalLayout_2->spacing(), 10);
    for (QPushButton* b : {ui->scaleUp, ui->scalDown, ui->roat90}) {
        QCOMPARE(b->maximumSize(), QSize(32, 32));
        QVERIFY(b->text().isEmpty());
    }
    QCOMPARE(ui->horizontalLayout_2->itemAt(0)->widget(), ui->widget_2);
    QCOMPARE(ui->horizontalLayout_2->itemAt(4)->widget(), ui->widget_3);
    QGridLayout* list = detail.getListLayout();
    QCOMPARE(list->parentWidget(), ui->scrollAreaWidgetContents);
    // Aligned to the top, a short list stays together there instead of being spread over the
    // height of the scroll area.
    QCOMPARE(list->alignment(), Qt::AlignTop);
    QCOMPARE(list->contentsMargins(), QMargins(0, 5, 0, 0));
    QCOMPARE(detail.getImageView(), ui->imageView);
}

void TestClientWidgets::detailWindowSelectsZoomsAndRotates()
{
    ImgDetailWidget detail;
    QList<PreviewWidget*> thumbs;
    for (int i = 0; i < 3; ++i) {
        auto* thumb = new PreviewWidget(detail.form()->scrollAreaWidgetContents);
        thumb->addPicLabel(noisePicture(QSize(79, 112)), i);
        // The selection goes in a circle: a clicked thumbnail tells the window, the window
        // announces it to all three, and each one sets or clears its own frame. Without the second
        // connection the index would change but no frame would.
        connect(thumb, &PreviewWidget::iGotClicked, &detail, &ImgDetailWidget::manageScrollstuff);
        connect(&detail, &ImgDetailWidget::previewWidgetChanged, thumb, &PreviewWidget::someoneGotClicked);
        detail.getListLayout()->addWidget(thumb);
        thumbs << thumb;
    }
    QSignalSpy rotate(&detail, &ImgDetailWidget::roat90);
    // Selecting works before the window is shown and without a mouse event.
    thumbs[2]->sendSignal();
    QCOMPARE(detail.currentIndex(), 2);
    detail.setBigImg(noisePicture(QSize(400, 500)));
    detail.show();
    QVERIFY(QTest::qWaitForWindowExposed(&detail));
    QCOMPARE(detail.getImageView()->picture().size(), QSize(400, 500));

    mouse(thumbs[1], QEvent::MouseButtonPress, QPoint(5, 5));
    QCOMPARE(detail.currentIndex(), 1);
    QVERIFY(thumbs[1]->isSelected());
    QVERIFY(!thumbs[2]->isSelected());
    QVERIFY(detail.grab().toImage().save(QStringLiteral(VEXA_SCREENSHOT_DIR "/detail-window.png")));

    detail.form()->scaleUp->click();
    detail.form()->scaleUp->click();
    QVERIFY(std::abs(detail.getImageView()->scale() - 1.4) < 1e-9);
    detail.form()->scalDown->click();
    QVERIFY(std::abs(detail.getImageView()->scale() - 1.2) < 1e-9);
    // setBigImg swaps the picture and keeps the zoom, while changeBGImg below starts the new one
    // at 1.0. Only a scale other than 1.0 can tell them apart.
    detail.setBigImg(noisePicture(QSize(10, 10)));
    QVERIFY(std::abs(detail.getImageView()->scale() - 1.2) < 1e-9);
    detail.changeBGImg(noisePicture(QSize(20, 20)));
    QCOMPARE(detail.getImageView()->scale(), 1.0);

    detail.form()->roat90->click();
    QCOMPARE(rotate.count(), 1);
    // The button does not turn the picture by itself in this check; the window passes the request
    // on as a signal with the value 1.
    QCOMPARE(rotate.at(0).at(0).toInt(), 1);
    detail.setRoatState(false);
    QVERIFY(detail.form()->roat90->isHidden());
    detail.setRoatState(true);
    QVERIFY(!detail.form()->roat90->isHidden());
}

// The macro writes a main() that creates the QApplication the widgets need. The moc output is
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestClientWidgets)
#include "TestClientWidgets.moc"
