/*
 * Builds a page that sends one of two fixed request frames to the printer chosen in the base
 * form's box. A click passes through CurrentPrinter, a confirmation, CleanRequest and
 * SendMaintenanceRequest, in that order. Only a successful send sets m_bCleanSent, which makes the
 * next click use the longer frame, and a change of the device box clears it again. The button
 * caption is changed together with the flag, so the two have to stay in step.
 */
#include "cleanform.h"
#include "ui_cleanform.h"

#include "toolboxutil.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <cstring>

namespace {

const unsigned char kCleanRequest[10] = {0xA5, 0x00, 0x07, 0x50, 0xE0, 0x2E, 0x02, 0x01, 0x01, 0x01};
const unsigned char kCleanAgainRequest[11] = {0xA5, 0x00, 0x08, 0x50, 0xE0, 0x2E,
                                              0x02, 0x01, 0x01, 0x12, 0x02};

constexpr int kPictureWidth = 270;
// 270 * 224 / 300 is 201.6, cut to 201.
constexpr int kPictureHeightFallback = 201;   // what the shipped 300 x 224 picture gives

}  // namespace

CleanForm::CleanForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::CleanForm)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("CleanForm"));   // the base's form named the page first
    // Sized before the widgets are placed, because their positions come from width(): the picture
    // lands at x = (400 - 270) / 2 = 65.
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("清洁模式"));

    const QPixmap picture(QStringLiteral("://Resource/clean_1.png"));
    const int pictureHeight = PictureHeightForWidth(picture.size(), kPictureWidth, kPictureHeightFallback);
    m_labelPicture = new QLabel(this);
    m_labelPicture->setObjectName(QStringLiteral("labelPicture"));
    m_labelPicture->setGeometry((width() - kPictureWidth) / 2, 70, kPictureWidth, pictureHeight);
    m_labelPicture->setAlignment(Qt::AlignCenter);
    m_labelPicture->setScaledContents(true);
    m_labelPicture->setPixmap(picture);

    m_labelText = new QLabel(QStringLiteral("点击“清洗”按钮，发送清洗任务。\r\n"
                                            "若检测页面与此图页面更接近，图案较为完整，则清洁完成；\r\n"
                                            "若图案出现残缺，请单击“重新清洗”，直至检测图案与此图页面相似。"),
                             this);
    m_labelText->setObjectName(QStringLiteral("labelText"));
    // QRect::bottom() is top + height - 1, so the + 1 starts the text right under the picture: 70
    // + 201 gives y = 271 with the fallback height.
    m_labelText->setGeometry(0, m_labelPicture->geometry().bottom() + 1, width(),
                             3 * m_labelPrinterName->height());
    m_labelText->setAlignment(Qt::AlignCenter);

    m_buttonClean = new QPushButton(QStringLiteral("清洗"), this);
    m_buttonClean->setObjectName(QStringLiteral("buttonClean"));
    const QSize buttonSize = m_buttonBack->size();
    m_buttonClean->setGeometry(QRect(QPoint((width() - buttonSize.width()) / 2, 325), buttonSize));
    connect(m_buttonClean, &QPushButton::clicked, this, &CleanForm::OnButtonCleanClicked);
}

CleanForm::~CleanForm()
{
    // The widgets are children of the form and go with it; the Ui object is no QObject and has no
    // parent to free it.
    delete m_ui;
}

void CleanForm::InitForm()
{
    RefreshDeviceCombobox();
}

void CleanForm::OnComboBoxDeviceChanged(int)
{
    // The index is not looked at, so returning to a printer that has already had a request starts
    // with the short frame again.
    m_buttonClean->setText(QStringLiteral("清洗"));
    m_bCleanSent = false;
}

int CleanForm::CleanRequest(bool again, unsigned char *frame)
{
    // `frame` comes without a size, so the caller must provide at least 11 bytes.
    if (again) {
        std::memcpy(frame, kCleanAgainRequest, sizeof kCleanAgainRequest);
        return int(sizeof kCleanAgainRequest);
    }
    std::memcpy(frame, kCleanRequest, sizeof kCleanRequest);
    return int(sizeof kCleanRequest);
}

void CleanForm::OnButtonCleanClicked()
{
    stPrinterInfo printer;
    if (!CurrentPrinter(printer)) {
        ShowMessageBoxOk(QStringLiteral("请选择一个打印机进行操作！"));
        return;
    }
    if (ShowMessageBoxOkCancel(QStringLiteral("清洁前请确认打印机电源已打开并与计算机已连接，"
                                              "在纸盒放入A4或Letter尺寸的普通纸")) != QMessageBox::Ok)
        return;

    unsigned char request[kExchangeBufferSize] = {};
    const int length = CleanRequest(m_bCleanSent, request);
    // A failed send leaves flag and caption as they were, so another click sends the same frame
    // again.
    if (!SendMaintenanceRequest(printer, request, length))
        return;
    m_bCleanSent = true;
    m_buttonClean->setText(QStringLiteral("重新清洗"));
    ShowMessageBoxOk(QStringLiteral("清洁任务已发送，请查看打印机，在清洁完成前，请勿执行其他动作。"));
}
