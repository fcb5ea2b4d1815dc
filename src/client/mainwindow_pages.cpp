// Page review and editing: selecting a page in the strip, the editing slots,
// deletion, the crop dialog, the all-pages actions and the detail dialog.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "addfunctiondialog.h"
#include "bgwidget.h"
#include "paintingwidget.h"
#include "imgdetailwidget.h"
#include "previewwidget.h"

#include <QDebug>
#include <QGridLayout>
#include <QMessageBox>
#include <QRectF>
#include <QScrollBar>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr int kStripWidth = 158;
constexpr int kStripHeight = 224;
// Half the strip size in both directions, so the two thumbnail kinds share one shape.
constexpr int kDetailThumbWidth = 79;
constexpr int kDetailThumbHeight = 112;

// The crop dialog shows the page as turned, while the page list cuts the page
// before it turns it: a rectangle passes between the two frames by the page's
// quarter turn (90 is a turn to the right). `size` is the unturned page.
QRect turnCropRect(const QRect &rect, const QSize &size, int angle)
{
    // Brings negative angles into 0 to 359, as % keeps the sign in C++: -90 becomes 270. Callers
    // can therefore undo a turn by passing the negated angle.
    const int a = ((angle % 360) + 360) % 360;
    if (a == 0 || size.width() <= 0 || size.height() <= 0)
        return rect;
    const double w = size.width();
    const double h = size.height();
    // Works in fractions of the page, so that a turn only swaps and mirrors the sides. On a 200 x
    // 100 page, (20, 30, 40, 10) becomes (0.1, 0.3, 0.2, 0.1); at 90 that gives (0.3, 0.7, 0.1,
    // 0.2), and 270 leads back to the start.
    const QRectF r(rect.x() / w, rect.y() / h, rect.width() / w, rect.height() / h);
    QRectF t = r;
    if (a == 90)
        t = QRectF(r.top(), 1 - r.right(), r.height(), r.width());
    else if (a == 180)
        t = QRectF(1 - r.right(), 1 - r.bottom(), r.width(), r.height());
    else if (a == 270)
        t = QRectF(1 - r.bottom(), r.left(), r.height(), r.width());
    // Both frames are scaled by the unturned size, also after a quarter turn: the example above
    // ends as (60, 70, 20, 20). The crop dialog's rates are built from the same size, so the
    // fractions survive the trip.
    return QRect(qRound(t.x() * w), qRound(t.y() * h), qRound(t.width() * w), qRound(t.height() * h));
}

}  // namespace

// The picture can be null, and the caller gives it back with endImage once it has finished reading
// it.
QImage *MainWindow::getShowImage(int index)
{
    return m_imageProcess.getShowImage(index, kStripWidth, kStripHeight, vexa::vexa_color_color);
}

// Renders one page again after an edit and sends it to the strip. The cached thumbnail is replaced
// as well, or the next rebuild of the strip would bring back the old look.
void MainWindow::redisplayPage(int index)
{
    QImage *picture = getShowImage(index);
    if (!picture)
        return;
    if (index >= 0 && index < m_thumbnails.size())
        m_thumbnails[index] = *picture;
    emit previewImageChanged(*picture, index);
    m_imageProcess.endImage(picture);
}

// No dialog is opened: the wait cursor alone marks the work. hideDealingDialog also hides the
// cover widget, whatever text it carries.
void MainWindow::showDealingDialog()
{
    qDebug() << "showDealingDialog()";
    setCursor(Qt::WaitCursor);
}

void MainWindow::hideDealingDialog()
{
    qDebug() << "hideDealingDialog()";
    setCursor(Qt::ArrowCursor);
    ui->cover_widget->hide();
}

void MainWindow::manageScrollstuff(PreviewWidget *widget)
{
    const int index = widget->pageIndex();
    if (index != m_selectedIndex) {
        m_selectedIndex = index;
        m_imageProcess.setSelectedIndex(index);
    }
    // The controls take the page's values without re-applying them to it.
    m_loadingPage = true;
    ui->jiupianCheckBox->setChecked(m_imageProcess.getDeskew(index));
    ui->jiupianSlider->setValue(m_imageProcess.getFineAngle(index));
    ui->constractSlider->setValue(m_imageProcess.getContract(index));
    ui->lightnessSlider->setValue(m_imageProcess.getBrightness(index));
    ui->sldr_gamma->setValue(m_imageProcess.getGamma(index));
    ui->ckb_ElimBorder->setChecked(m_imageProcess.getElimBorder(index));
    ui->changeBgColorCheck->setChecked(m_imageProcess.getResetBGColor(index));
    qDebug() << "current index is :" << index << "jiupianCheckBox value is :" << ui->jiupianCheckBox->isChecked()
             << "jiupianSlider value is :" << ui->jiupianSlider->value();
    qDebug() << "brightness:" << m_imageProcess.getBrightness(index) << ",constract:" << m_imageProcess.getContract(index)
             << ",jiupian:" << m_imageProcess.getFineAngle(index);
    emit previewWidgetChanged(widget);
    const int count = m_imageProcess.getImageCount();
    // Scrolls in proportion to the page's place: page index 2 of 8 in a strip 2000 pixels high
    // goes to 500. The test also keeps the division away from an empty list.
    if (count > 0)
        ui->previewArea->verticalScrollBar()->setValue(
            int(double(index) / count * ui->scrollAreaWidgetContents->height()));
    m_loadingPage = false;
}

void MainWindow::on_turnLeftBtn_clicked()
{
    if (m_selectedIndex < 0)
        return;
    m_imageProcess.rote90Left(m_selectedIndex);
    // Moving the slider to 0 makes its slot clear the page's fine angle. A slider already at 0
    // emits nothing, so the explicit redisplay below is still needed to show the turn.
    ui->jiupianSlider->setValue(0);
    redisplayPage(m_selectedIndex);
}

void MainWindow::on_turnRightBtn_clicked()
{
    if (m_selectedIndex < 0)
        return;
    m_imageProcess.rote90Right(m_selectedIndex);
    ui->jiupianSlider->setValue(0);
    redisplayPage(m_selectedIndex);
}

void MainWindow::on_upperBtn_clicked()
{
    if (m_selectedIndex <= 0)
        return;
    // A result of 0 means the pages were exchanged. The cached thumbnails are then exchanged too,
    // since they are matched to pages by position alone.
    if (m_imageProcess.moveImage(m_selectedIndex, m_selectedIndex - 1) == 0 && m_selectedIndex < m_thumbnails.size())
        m_thumbnails.swapItemsAt(m_selectedIndex, m_selectedIndex - 1);
    // The selection moves along, so repeated clicks carry the same page upwards.
    --m_selectedIndex;
    showScanResultSlot();
}

void MainWindow::on_downBtn_clicked()
{
    if (m_selectedIndex < 0)
        return;
    if (m_imageProcess.moveImage(m_selectedIndex, m_selectedIndex + 1) == 0 &&
        m_selectedIndex + 1 < m_thumbnails.size())
        m_thumbnails.swapItemsAt(m_selectedIndex, m_selectedIndex + 1);
    // The selection stops at the last page: with three pages, index 2 stays 2.
    if (m_selectedIndex < m_imageProcess.getImageCount() - 1)
        ++m_selectedIndex;
    showScanResultSlot();
}

void MainWindow::on_delete_current_page_btn_clicked()
{
    if (m_selectedIndex < 0) {
        QMessageBox::information(this, tr("tip"), tr("not_item_selected"), QMessageBox::Ok);
        return;
    }
    if (QMessageBox::warning(this, tr("tip"), tr("confirm_operation"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    m_imageProcess.removeImage(m_selectedIndex);
    // Closes the gap in the cache, so that the pages behind the deleted one keep their own
    // thumbnails.
    if (m_selectedIndex < m_thumbnails.size())
        m_thumbnails.removeAt(m_selectedIndex);
    // The old index would now name the following page, or none at all. With -1 the editing slots
    // do nothing until a page is selected again.
    m_selectedIndex = -1;
    showScanResultSlot();
}

void MainWindow::on_lightnessSlider_valueChanged(int value)
{
    // The value is stored only when the user moves the slider; while manageScrollstuff loads a
    // page, the page already has it. The other editing slots test the flag for the same reason.
    if (m_selectedIndex < 0 || m_loadingPage)
        return;
    m_imageProcess.setBrightness(m_selectedIndex, value);
    redisplayPage(m_selectedIndex);
}

void MainWindow::on_constractSlider_valueChanged(int value)
{
    if (m_selectedIndex < 0 || m_loadingPage)
        return;
    m_imageProcess.setContract(m_selectedIndex, value);
    redisplayPage(m_selectedIndex);
}

void MainWindow::on_jiupianSlider_valueChanged(int value)
{
    if (m_selectedIndex < 0 || m_loadingPage)
        return;
    m_imageProcess.setFineAngle(m_selectedIndex, value);
    redisplayPage(m_selectedIndex);
}

void MainWindow::on_jiupianCheckBox_stateChanged(int state)
{
    if (m_selectedIndex < 0 || m_loadingPage)
        return;
    emit sigShowDealingDialog();
    // Switching automatic deskew on or off drops the manual angle first, so the page starts from
    // the deskew result alone. The slider is then set to match.
    m_imageProcess.setFineAngle(m_selectedIndex, 0);
    m_loadingPage = true;  // the slider's own slot would run the pipeline once more
    ui->jiupianSlider->setValue(0);
    m_loadingPage = false;
    m_imageProcess.setDeskew(m_selectedIndex, state != 0);
    qDebug() << "setDeskew to " << m_selectedIndex << ",set state " << state << m_imageProcess.getDeskew(m_selectedIndex);
    emit sigHideDealingDialog();
    redisplayPage(m_selectedIndex);
}

void MainWindow::on_changeBgColorCheck_stateChanged(int state)
{
    if (m_selectedIndex < 0 || m_loadingPage)
        return;
    emit sigShowDealingDialog();
    m_imageProcess.setResetBGColor(m_selectedIndex, state != 0, kWhite);
    redisplayPage(m_selectedIndex);
    emit sigHideDealingDialog();
}

void MainWindow::on_sldr_gamma_valueChanged(int value)
{
    // Slider and spin box drive each other: this sets the box, whose slot sets the slider and
    // stores the gamma. The loop ends when a value no longer changes.
    ui->spx_gamma->setValue(valueToDouble(value));
}

void MainWindow::on_spx_gamma_valueChanged(double value)
{
    // Comes before the guard on purpose, so the two controls also stay in step while a page is
    // being loaded.
    ui->sldr_gamma->setValue(valueToInt(value));
    if (m_selectedIndex < 0 || m_loadingPage)
        return;
    emit sigShowDealingDialog();
    // The page list takes gamma in tenths: 1.5 becomes 15. The small addition keeps a product that
    // lands just under a whole number, such as 14.9999999999, from being cut to 14.
    m_imageProcess.setGamma(m_selectedIndex, int(value * 10 + 1e-9));
    redisplayPage(m_selectedIndex);
    emit sigHideDealingDialog();
}

void MainWindow::on_ckb_ElimBorder_stateChanged(int state)
{
    qDebug() << "on_ckb_ElimBorder_stateChanged";
    if (m_selectedIndex < 0 || m_loadingPage)
        return;
    emit sigShowDealingDialog();
    // Held in a local so that the whole slot works on one page, even if the selection changes
    // while the dialog is open.
    const int index = m_selectedIndex;
    if (state == Qt::Checked) {
        // The dialog opens only for a page without the crop. Its two outcomes come back as
        // signals: a saved rectangle goes to setElimBorderRect, a close without saving to
        // setElimBorderCheakstats.
        if (!m_imageProcess.getElimBorder(index)) {
            m_imageProcess.setElimBorder(index, false);
            auto *dialog = new AddFunctionDialog(this);
            connect(dialog, &AddFunctionDialog::addFunctionDialogSaved, this, &MainWindow::setElimBorderRect);
            connect(dialog, &AddFunctionDialog::closeWithoutSave, this, &MainWindow::setElimBorderCheakstats);
            BgWidget *canvas = dialog->canvas();
            const QSize area = canvas->paintingWidget()->size();
            QImage *picture = m_imageProcess.getShowImage(index, area.width(), area.height(), vexa::vexa_color_color);
            if (picture)
                canvas->setBgImg(*picture);
            canvas->sizeLabel()->hide();
            const QSize source = m_imageProcess.getImageSize(index);
            // The stored rectangle belongs to the unturned page, so the negated angle takes it
            // into the turned view the dialog shows.
            const QRect stored = turnCropRect(m_imageProcess.getElimBorderRect(index), source,
                                              -m_imageProcess.getRightAngle(index));
            qDebug() << "ElimBorderRect" << stored << "ImageSize" << source;
            if (source.width() > 0 && source.height() > 0) {
                // Canvas pixels per page pixel, for a canvas of 268 x 371. A page of 2680 x 3710
                // gives 0.1 both ways, so a stored (500, 1000, 1000, 2000) is drawn as (50, 100,
                // 100, 200).
                const double widthRate = 268.0 / source.width();
                const double heightRate = 371.0 / source.height();
                qDebug() << "widthRate:" << widthRate << "<heightRate:" << heightRate;
                dialog->setRates(widthRate, heightRate);
                // An empty rectangle means no crop was stored, and the canvas keeps the selection
                // it already has.
                if (stored.width() != 0 && stored.height() != 0)
                    canvas->paintingWidget()->rectWithBorder().setRect(QRect(int(stored.x() * widthRate), int(stored.y() * heightRate),
                                               int(stored.width() * widthRate), int(stored.height() * heightRate)));
            }
            m_imageProcess.endImage(picture);
            dialog->exec();
            // Destroyed here, so its "closed without save" arrives while
            // this slot still holds the busy state.
            delete dialog;
        }
    } else {
        qDebug() << "unchecked";
        m_imageProcess.setElimBorder(index, false);
        redisplayPage(index);
    }
    emit sigHideDealingDialog();
}

void MainWindow::setElimBorderRect(QRect rect)
{
    if (m_selectedIndex < 0)
        return;
    // The way back from the dialog: the positive angle takes the rectangle from the turned view to
    // the unturned page, which is what the page list cuts.
    m_imageProcess.setElimBorderRect(m_selectedIndex,
                                     turnCropRect(rect, m_imageProcess.getImageSize(m_selectedIndex),
                                                  m_imageProcess.getRightAngle(m_selectedIndex)));
    redisplayPage(m_selectedIndex);
}

void MainWindow::setElimBorderCheakstats(int state)
{
    // A change of state enters on_ckb_ElimBorder_stateChanged again; for an unchecked box that
    // switches the crop off and redraws the page.
    ui->ckb_ElimBorder->setCheckState(Qt::CheckState(state));
}

void MainWindow::on_pb_changeBGAll_clicked(bool)
{
    if (m_imageProcess.getImageCount() <= 0)
        return;
    emit sigShowDealingDialog();
    // Flips the setting of the whole page list. The button's own checked value is ignored, so the
    // list alone decides the new state.
    m_imageProcess.setResetBGColor(!m_imageProcess.getResetBGColor(), kWhite);
    qDebug() << "pb_changeBGAll is clicked:" << m_imageProcess.getResetBGColor();
    // The setting can alter every page, so no cached thumbnail may be reused by the rebuild that
    // follows.
    m_thumbnails.clear();
    showScanResultSlot();
    emit sigHideDealingDialog();
}

void MainWindow::on_pb_ElimBorder_clicked()
{
    // Asks for a selected page as well, although the call below names no index and flips the
    // setting of the whole list.
    if (m_selectedIndex < 0 || m_imageProcess.getImageCount() <= 0)
        return;
    emit sigShowDealingDialog();
    m_imageProcess.setElimBorder(!m_imageProcess.getElimBorder());
    m_thumbnails.clear();
    showScanResultSlot();
    emit sigHideDealingDialog();
}

void MainWindow::on_pb_viewDetail_clicked()
{
    if (m_selectedIndex >= 0)
        showImgDetailWidget(m_selectedIndex);
}

void MainWindow::showImgDetailWidget(int index)
{
    qDebug() << "into showImgDetailWidget";
    auto *dialog = new ImgDetailWidget(this);
    connect(this, &MainWindow::hideRoateButton, dialog, &ImgDetailWidget::setRoatState);
    // Keyed to the resolution itself: the row of 1200 dpi depends on the list shown.
    emit hideRoateButton(m_settingInfo.resolution != 1200);
    connect(this, &MainWindow::changeBGImage, dialog, &ImgDetailWidget::changeBGImg);
    connect(dialog, &ImgDetailWidget::previewWidgetChanged, this, &MainWindow::changeImageView);
    connect(dialog, &ImgDetailWidget::roat90, this, &MainWindow::roatBigPic);
    const int count = m_imageProcess.getImageCount();
    PreviewWidget *chosen = nullptr;
    for (int i = 0; i < count; ++i) {
        QImage *picture = m_imageProcess.getShowImage(i, kDetailThumbWidth, kDetailThumbHeight, vexa::vexa_color_color);
        auto *thumb = new PreviewWidget(dialog);
        connect(thumb, &PreviewWidget::iGotClicked, dialog, &ImgDetailWidget::manageScrollstuff);
        connect(dialog, &ImgDetailWidget::previewWidgetChanged, thumb, &PreviewWidget::someoneGotClicked);
        connect(this, &MainWindow::bigImageChanged, thumb, &PreviewWidget::setImage);
        // A page that cannot be rendered still gets a thumbnail, with an empty image, so that rows
        // and page indexes stay equal.
        thumb->addPicLabel(picture ? *picture : QImage(), i);
        dialog->getListLayout()->addWidget(thumb, i, 0);
        qDebug() << "previewArea widget rect" << thumb->rect();
        m_imageProcess.endImage(picture);
        if (i == index)
            chosen = thumb;
    }
    // Waits for the end of the loop, so that all thumbnails exist and are connected when the
    // chosen one signals. An index outside the list chooses none.
    if (chosen)
        chosen->sendSignal();
    QImage *big = m_imageProcess.getSaveImage(index, vexa::vexa_color_color);
    if (big)
        dialog->setBigImg(*big);
    m_imageProcess.endImage(big);
    dialog->exec();
    // Also deletes the thumbnails, which are its children, and ends the connections to this
    // window; they would otherwise pile up with each opening.
    delete dialog;
}

void MainWindow::changeImageView(PreviewWidget *widget)
{
    // The large view takes the picture used for saving, not an enlarged thumbnail.
    QImage *big = m_imageProcess.getSaveImage(widget->pageIndex(), vexa::vexa_color_color);
    if (big)
        emit changeBGImage(*big);
    m_imageProcess.endImage(big);
}

// Turns a page from within the detail dialog and refreshes the three places that show it: the
// strip, the dialog's thumbnail and the large view. Each has its own size, so the page is rendered
// once for each, and a rendering that fails leaves the other two to be updated.
void MainWindow::roatBigPic(int index)
{
    m_imageProcess.rote90Left(index);
    QImage *strip = getShowImage(index);
    QImage *thumb = m_imageProcess.getShowImage(index, kDetailThumbWidth, kDetailThumbHeight, vexa::vexa_color_color);
    QImage *big = m_imageProcess.getSaveImage(index, vexa::vexa_color_color);
    if (strip) {
        // Keeps the cache in step with the turn, as redisplayPage does for the other edits.
        if (index >= 0 && index < m_thumbnails.size())
            m_thumbnails[index] = *strip;
        emit previewImageChanged(*strip, index);
    }
    if (thumb)
        emit bigImageChanged(*thumb, index);
    if (big)
        emit changeBGImage(*big);
    m_imageProcess.endImage(strip);
    m_imageProcess.endImage(thumb);
    m_imageProcess.endImage(big);
}

void MainWindow::on_btn_widget_imageprocess_cancel_clicked()
{
    initUIData();
}
