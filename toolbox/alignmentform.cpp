/*
 * Walks the user through a calibration in two steps: one request makes the printer print a sheet,
 * the next sends back the seven numbers read off it. SetAlignmentEnable carries the state of the
 * page, showing the widgets of one step and hiding those of the other. A button moves the page on
 * only after SendMaintenanceRequest has reported success, so a failed or cancelled action can be
 * repeated from where it stands. The frames come from two static functions that touch no widget.
 */
#include "alignmentform.h"
#include "ui_alignmentform.h"

#include "toolboxutil.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>

namespace {

const unsigned char kSheetRequest[10] = {0xA5, 0x00, 0x07, 0x50, 0xE0, 0x2E, 0x02, 0x01, 0x01, 0x43};
const unsigned char kFinishHeader[11] = {0xA5, 0x00, 0x24, 0x50, 0xE0, 0x2E,
                                         0x11, 0x00, 0x00, 0x00, 0x0D};
// 11 header bytes and seven values of 4 bytes: 11 + 28 = 39. A change to kRows or to the header
// has to be carried over here by hand.
constexpr int kFinishLength = 39;

constexpr int kPictureWidth = 64;
constexpr int kPictureHeightFallback = 22;   // what the shipped samples give
// Counted from the left edge of the number, the value box starts at 128 and is 50 wide, so a row
// takes 178, which is 64 + 114. Offsets changed in the constructor must be matched here or the
// rows leave the centre.
constexpr int kRowsLeftWidth = 114;          // number, gaps and value box around the picture

void PutBE32(unsigned char *p, int32_t value)
{
    // The unsigned copy keeps the two's complement bits, so a negative value shifts cleanly: -48
    // goes out as FF FF FF D0.
    const uint32_t v = uint32_t(value);
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

}  // namespace

AlignmentForm::AlignmentForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::AlignmentForm)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("AlignmentForm"));   // the base's form named the page first
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("校准"));

    m_labelIntro = new QLabel(QStringLiteral("校准前请确认打印机电源已打开并与计算机已连接，\r\n"
                                             "在纸盒放入A4或Letter尺寸的普通纸，然后单击“打印校准页”。"),
                              this);
    m_labelIntro->setObjectName(QStringLiteral("labelIntro"));
    m_labelIntro->setGeometry(0, 75, width(), 52);
    m_labelIntro->setAlignment(Qt::AlignCenter);

    m_labelHint = new QLabel(QStringLiteral("对照打印校准页面，选择校准样本中最符合图示图形的号码"), this);
    m_labelHint->setObjectName(QStringLiteral("labelHint"));
    // Takes the same place as the introduction, since the two are not shown together.
    m_labelHint->setGeometry(0, 75, width(), 26);
    m_labelHint->setAlignment(Qt::AlignCenter);

    for (int row = 0; row < kRows; ++row) {
        const int k = row + 1;
        const QPixmap picture(QStringLiteral(":/Resource/alignment_%1.png").arg(k));
        const int pictureHeight = PictureHeightForWidth(picture.size(), kPictureWidth, kPictureHeightFallback);
        // On the 400 wide page x0 is (400 - 64 - 114) / 2 = 111, and the same 111 remains to the
        // right of the value box.
        const int x0 = (width() - kPictureWidth - kRowsLeftWidth) / 2;
        const int y = 110 + 35 * row;

        m_labelNumbers[row] = new QLabel(QStringLiteral("#%1").arg(k), this);
        m_labelNumbers[row]->setObjectName(QStringLiteral("labelNumber%1").arg(k));
        m_labelNumbers[row]->setGeometry(x0, y, 16, 18);

        m_labelPictures[row] = new QLabel(this);
        m_labelPictures[row]->setObjectName(QStringLiteral("labelPicture%1").arg(k));
        m_labelPictures[row]->setGeometry(x0 + 32, y - 2, kPictureWidth, pictureHeight);
        m_labelPictures[row]->setAlignment(Qt::AlignCenter);
        m_labelPictures[row]->setScaledContents(true);
        m_labelPictures[row]->setPixmap(picture);

        m_spinValues[row] = new QSpinBox(this);
        m_spinValues[row]->setObjectName(QStringLiteral("spinValue%1").arg(k));
        m_spinValues[row]->setGeometry(x0 + kPictureWidth + 64, y, 50, 18);
        // These limits are the only check on the numbers; FinishRequest scales whatever it is
        // given.
        m_spinValues[row]->setRange(-6, 6);
        m_spinValues[row]->setSingleStep(1);
    }

    const QSize buttonSize = m_buttonBack->size();
    // Makes both margins and the gap between the buttons equal. With buttons 80 wide, the left one
    // goes to (400 - 160) / 3 = 80 and the right one to 400 - 80 - 80 = 240.
    m_buttonBack->move((width() - 2 * buttonSize.width()) / 3, m_buttonBack->y());
    const QPoint actionPos(width() - buttonSize.width() - m_buttonBack->x(), m_buttonBack->y());
    m_buttonPrint = new QPushButton(QStringLiteral("打印校准页"), this);
    m_buttonPrint->setObjectName(QStringLiteral("buttonPrint"));
    m_buttonPrint->setGeometry(QRect(actionPos, buttonSize));
    m_buttonFinish = new QPushButton(QStringLiteral("完成校准"), this);
    m_buttonFinish->setObjectName(QStringLiteral("buttonFinish"));
    m_buttonFinish->setGeometry(QRect(actionPos, buttonSize));

    connect(m_buttonPrint, &QPushButton::clicked, this, &AlignmentForm::OnButtonPrintClicked);
    connect(m_buttonFinish, &QPushButton::clicked, this, &AlignmentForm::OnButtonFinishClicked);
    // Has to come last, because it touches the labels, boxes and buttons made above.
    SetAlignmentEnable(false);
}

AlignmentForm::~AlignmentForm()
{
    delete m_ui;
}

void AlignmentForm::InitForm()
{
    RefreshDeviceCombobox();
    SetAlignmentEnable(false);
}

void AlignmentForm::OnComboBoxDeviceChanged(int)
{
    SetAlignmentEnable(false);
}

void AlignmentForm::SetAlignmentEnable(bool enable)
{
    for (int row = 0; row < kRows; ++row) {
        m_labelNumbers[row]->setVisible(enable);
        m_labelPictures[row]->setVisible(enable);
        m_spinValues[row]->setVisible(enable);
        // Numbers from an earlier sheet must not be sent for a new one.
        if (enable)
            m_spinValues[row]->setValue(0);
    }
    m_labelHint->setVisible(enable);
    m_buttonFinish->setVisible(enable);
    m_labelIntro->setVisible(!enable);
    m_buttonPrint->setVisible(!enable);
    m_comboBoxDevice->setEnabled(!enable);
}

int AlignmentForm::SheetRequest(unsigned char *frame)
{
    std::memcpy(frame, kSheetRequest, sizeof kSheetRequest);
    return int(sizeof kSheetRequest);
}

int AlignmentForm::FinishRequest(const int values[kRows], unsigned char *frame)
{
    std::memcpy(frame, kFinishHeader, sizeof kFinishHeader);
    for (int row = 0; row < kRows; ++row) {
        // The last row has a scale of its own. A 6 in the first row is sent as 48, a 6 in the
        // seventh as 3072, or 00 00 0C 00.
        const int scale = row == kRows - 1 ? 512 : 8;
        PutBE32(frame + int(sizeof kFinishHeader) + 4 * row, int32_t(values[row] * scale));
    }
    return kFinishLength;
}

void AlignmentForm::OnButtonPrintClicked()
{
    stPrinterInfo printer;
    if (!CurrentPrinter(printer)) {
        ShowMessageBoxOk(QStringLiteral("请选择一个打印机进行操作！"));
        return;
    }
    if (ShowMessageBoxOkCancel(QStringLiteral("校准前请确认打印机电源已打开并与计算机已连接，"
                                              "在纸盒放入A4或Letter尺寸的普通纸")) != QMessageBox::Ok)
        return;
    unsigned char request[kExchangeBufferSize] = {};
    const int length = SheetRequest(request);
    if (!SendMaintenanceRequest(printer, request, length))
        return;
    ShowMessageBoxOk(QStringLiteral("校准任务已发送，请查看打印机，在校准完成前，请勿执行其他动作。"));
    // Reached only when the request went out; each return above leaves the page in the print
    // phase.
    SetAlignmentEnable(true);
}

void AlignmentForm::OnButtonFinishClicked()
{
    int values[kRows] = {};
    for (int row = 0; row < kRows; ++row)
        values[row] = m_spinValues[row]->value();
    unsigned char request[kExchangeBufferSize] = {};
    const int length = FinishRequest(values, request);

    // The printer box is locked in this phase, so the printer is the one the
    // sheet went to.
    stPrinterInfo printer;
    if (!CurrentPrinter(printer)) {
        ShowMessageBoxOk(QStringLiteral("请选择一个打印机进行操作！"));
        return;
    }
    // After a failed send the value phase stays, with the user's numbers still in the boxes for
    // another try.
    if (!SendMaintenanceRequest(printer, request, length))
        return;
    ShowMessageBoxOk(QStringLiteral("已完成校准。"));
    SetAlignmentEnable(false);
}
