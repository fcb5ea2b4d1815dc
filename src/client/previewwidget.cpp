/*
 * Shows one page image above its number and reports clicks on it. addPicLabel ties the widget to a
 * page; images sent later through setImage are taken only if they carry the same index. A press
 * does not select anything by itself: it emits the widget's own pointer, and the red border
 * appears when someoneGotClicked receives that pointer.
 */
#include "previewwidget.h"

#include <QDebug>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

PreviewWidget::PreviewWidget(QWidget* parent) : QFrame(parent)
{
    initUI();
}

void PreviewWidget::initUI()
{
    setMouseTracking(true);
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    m_picLabel = new QLabel(this);
    m_numLabel = new QLabel(this);
    m_numLabel->setStyleSheet(QStringLiteral("border:none"));
    layout->addWidget(m_picLabel);
    // Keeps the column at least 50 pixels wide without adding height.
    layout->addStrut(50);
    layout->addWidget(m_numLabel);
}

void PreviewWidget::showPicture(const QImage& image)
{
    m_picLabel->setPixmap(QPixmap::fromImage(image));
    // Equal minimum and maximum fix the label at the image's size.
    m_picLabel->setMinimumSize(image.size());
    m_picLabel->setMaximumSize(image.size());
}

void PreviewWidget::addPicLabel(QImage image, int index)
{
    showPicture(image);
    const QString number = QString::number(index + 1);
    m_numLabel->setText(number);
    m_numLabel->setAlignment(Qt::AlignCenter);
    qDebug() << number;
    m_index = index;
}

void PreviewWidget::setImage(QImage image, int index)
{
    if (index == m_index)
        showPicture(image);
}

// Given the same pointer, one thumbnail selects itself and the others clear their border.
void PreviewWidget::someoneGotClicked(PreviewWidget* w)
{
    if (w == this) {
        m_picLabel->setStyleSheet(QStringLiteral("border:1px solid red;"));
        m_selected = true;
        qDebug() << "current index is:" << m_index << size() << m_picLabel->geometry();
    } else {
        m_picLabel->setStyleSheet(QStringLiteral("border:none;"));
        m_selected = false;
    }
}

void PreviewWidget::sendSignal()
{
    emit iGotClicked(this);
}

void PreviewWidget::mousePressEvent(QMouseEvent*)
{
    sendSignal();
}

// The first press of a double click has already sent iGotClicked.
void PreviewWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    emit iGotDClicked(m_index);
}

void PreviewWidget::setBrightness(int value)
{
    m_brightness = value;
}

void PreviewWidget::setContract(int value)
{
    m_contrast = value;
}

void PreviewWidget::setJiupian(int value)
{
    m_jiupian = value;
}
