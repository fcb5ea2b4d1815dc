/*
 * Paints a picture, two frames and a size label beneath a PaintingWidget child that holds the
 * selection. The picture, size and scale setters store their values and request a repaint;
 * paintEvent then derives the label's text. That text is empty while the overlay is hidden, and
 * otherwise shows either the caller's size or, when the overlay's signal has switched it on, the
 * selection in millimetres.
 */
#include "bgwidget.h"

#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>

#include "paintingwidget.h"

namespace {
const char* const kPlaceholder = ":/new/resource/preview_bg.png";
}

BgWidget::BgWidget(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setGeometry(172, 370, 88, 18);
    m_captionLabel = new QLabel(tr("preview"), this);
    m_captionLabel->setGeometry(5, 370, 80, 18);
    m_painting = new PaintingWidget(this);
    m_painting->setGeometry(0, 0, 268, 371);
    m_painting->hide();
    loadPlaceholder();
    connect(m_painting, &PaintingWidget::sigChangeSizeFlag, this, &BgWidget::changeSizeFlage);
}

void BgWidget::loadPlaceholder()
{
    setBgImg(QImage(QString::fromLatin1(kPlaceholder)));
    // Must follow setBgImg, which clears the flag; a double click requests a preview scan only
    // while it is set.
    m_isPlaceholder = true;
}

void BgWidget::setBgImg(const QImage& image)
{
    if (image.isNull()) {
        qDebug() << "img is null";
        return;
    }
    m_isPlaceholder = false;
    m_bgImg = image;
    update();
}

void BgWidget::setShownSize(int width, int height)
{
    m_showWidth = width;
    m_showHeight = height;
    update();
}

void BgWidget::setScale(double horizontal, double vertical)
{
    m_scaleX = horizontal;
    m_scaleY = vertical;
    update();
}

void BgWidget::initUIdata(int)
{
    m_painting->hide();
    m_painting->resetRect();
    loadPlaceholder();
    m_sizeLabel->clear();
}

void BgWidget::changeSizeFlage(bool follows)
{
    // No repaint is requested here; the new mode shows at the next paint.
    m_sizeFollowsSelection = follows;
}

void BgWidget::setDrawzone(QSize size)
{
    m_painting->rectWithBorder().rect().setSize(size);
}

void BgWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    qDebug() << "mouseDoubleClickEvent";
    if (m_isPlaceholder) {
        qDebug() << "bgimg is null scan preview";
        emit scanPreview();
    }
}

void BgWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Lets the style sheet's border rule for the canvas apply.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    if (m_painting->isHidden()) {
        m_sizeLabel->clear();
    } else {
        if (m_sizeFollowsSelection) {
            const QRect sel = m_painting->selection();
            // Rounds to the nearest millimetre: at the initial scale of 216/268, a selection 134
            // pixels wide gives 108. This overwrites what setShownSize stored.
            m_showWidth = int(sel.width() * m_scaleX + 0.5);
            m_showHeight = int(sel.height() * m_scaleY + 0.5);
        }
        const QString text = QStringLiteral("%1x%2").arg(m_showWidth).arg(m_showHeight);
        // Setting a label's text schedules another repaint, so an unchanged text is left alone to
        // keep painting from triggering itself.
        if (m_sizeLabel->text() != text)
            m_sizeLabel->setText(text);
    }
    // Stretched to the overlay's rectangle whatever the picture's proportions, so selection and
    // picture share one coordinate range.
    if (!m_bgImg.isNull())
        painter.drawImage(m_painting->geometry(), m_bgImg);
    painter.drawRect(1, 1, 268, 387);
    painter.drawRect(1, 1, 268, 368);
}
