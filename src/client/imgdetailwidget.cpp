/*
 * Forwards pictures and zoom clicks to the embedded image view, and remembers the page index of
 * the last thumbnail given to manageScrollstuff so that a rotate click can name its page.
 */
#include "imgdetailwidget.h"

#include <QGridLayout>

#include "imageview.h"
#include "previewwidget.h"
#include "ui_imgdetailwidget.h"

ImgDetailWidget::ImgDetailWidget(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ImgDetailWidget>())
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window);
    m_listLayout = new QGridLayout(m_ui->scrollAreaWidgetContents);
    m_listLayout->setAlignment(Qt::AlignTop);
    m_listLayout->setContentsMargins(0, 5, 0, 0);
}

// Defined here, where the generated form class is complete, because unique_ptr needs the full type
// to delete it.
ImgDetailWidget::~ImgDetailWidget() = default;

ImageView* ImgDetailWidget::getImageView() const
{
    return m_ui->imageView;
}

void ImgDetailWidget::setBigImg(QImage image)
{
    m_ui->imageView->setPicture(image);
}

void ImgDetailWidget::manageScrollstuff(PreviewWidget* w)
{
    // Emitted before the index changes, so a directly connected slot still reads the previous page
    // from currentIndex(). A null widget is passed on but leaves the index alone.
    emit previewWidgetChanged(w);
    if (w)
        m_currentIndex = w->pageIndex();
}

void ImgDetailWidget::changeBGImg(QImage image)
{
    m_ui->imageView->changeBGImg(std::move(image));
}

void ImgDetailWidget::setRoatState(bool shown)
{
    m_ui->roat90->setVisible(shown);
}

void ImgDetailWidget::on_scaleUp_clicked()
{
    m_ui->imageView->onZoomInImage(false);
}

void ImgDetailWidget::on_scalDown_clicked()
{
    m_ui->imageView->onZoomOutImage(false);
}

void ImgDetailWidget::on_roat90_clicked()
{
    emit roat90(m_currentIndex);
}
