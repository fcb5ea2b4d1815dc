/*
 * Shows a two-way switch and reads or sets it on a ZQ family printer over USB. Both buttons check
 * the selection, the connection and the model before any traffic, and stNetSec carries the state
 * between the box and the frames. The read goes through ExchangeCmdFrame, which checks the reply
 * and extracts its data part. The set sends its frame directly and has CheckRecData judge the raw
 * reply. Both frames come from BuildSwitchFrame and differ in their last command number, 1 to read
 * and 2 to set, and in the data byte.
 */
#include "netsecurityform.h"
#include "ui_netsecurityform.h"

#include "NPACmd.h"
#include "toolboxutil.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <cstring>

namespace {

// These values must match the order in which the constructor adds the items.
constexpr int kSwitchOff = 0;   // combo index of "关闭"
constexpr int kSwitchOn = 1;    // combo index of "开启"
// Offset of the result byte in a raw set reply, so a usable reply has at least 29 bytes.
constexpr int kReturnCodeAt = 28;

// Builds a (5, 0, 11, d) frame with one data byte.
void BuildSwitchFrame(NPA::CCmd &cmd, unsigned char last, unsigned char value)
{
    // The steps build on each other: capacity is set before the frame is generated, the data goes
    // in before the length is set, and the CRC follows when nothing else will change.
    cmd.capacity = kCmdCapacity;
    cmd.GenerateCmd(5, 0, 11, last);
    cmd.SetCmdData(&value, 1);
    cmd.SetCmdLength();
    cmd.SetCmdCRC();
}

}  // namespace

NetSecurityForm::NetSecurityForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::NetSecurityForm)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("NetSecurityForm"));   // the base's form named the page first
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("网络安全防护"));

    m_labelSwitch = new QLabel(QStringLiteral("网络安全防护"), this);
    m_labelSwitch->setObjectName(QStringLiteral("labelSwitch"));
    m_labelSwitch->setGeometry(QRect(QPoint(m_labelPrinterName->x(), 80), m_labelPrinterName->size()));

    m_comboBoxSwitch = new QComboBox(this);
    m_comboBoxSwitch->setObjectName(QStringLiteral("comboBoxSwitch"));
    m_comboBoxSwitch->setGeometry(m_comboBoxDevice->x(), 80, 120, 20);
    m_comboBoxSwitch->addItem(QStringLiteral("关闭"));
    m_comboBoxSwitch->addItem(QStringLiteral("开启"));
    m_comboBoxSwitch->setCurrentIndex(kSwitchOff);

    const QSize buttonSize = m_buttonBack->size();
    // Three equal gaps around two buttons: with buttons 100 wide on the 400 wide page, 66 each,
    // rounded down.
    const int gap = (width() - 2 * buttonSize.width()) / 3;
    const int y = m_labelPrinterName->y() + 60;
    m_buttonGet = new QPushButton(QStringLiteral("读取"), this);
    m_buttonGet->setObjectName(QStringLiteral("buttonGet"));
    m_buttonGet->setGeometry(QRect(QPoint(gap, y), buttonSize));
    m_buttonSet = new QPushButton(QStringLiteral("设置"), this);
    m_buttonSet->setObjectName(QStringLiteral("buttonSet"));
    m_buttonSet->setGeometry(QRect(QPoint(width() - buttonSize.width() - gap, y), buttonSize));

    connect(m_buttonGet, &QPushButton::clicked, this, &NetSecurityForm::OnButtonGetClicked);
    connect(m_buttonSet, &QPushButton::clicked, this, &NetSecurityForm::OnButtonSetClicked);
}

NetSecurityForm::~NetSecurityForm()
{
    // Not a QObject child, so Qt's parent ownership doesn't cover it.
    delete m_ui;
}

// Shows "off" as a starting value without asking the printer; the real state appears only after a
// read.
void NetSecurityForm::InitForm()
{
    RefreshDeviceCombobox();
    m_comboBoxSwitch->setCurrentIndex(kSwitchOff);
}

// Another selection leaves the switch as it stands; a read, InitForm or the user changes it.
void NetSecurityForm::OnComboBoxDeviceChanged(int)
{
}

bool NetSecurityForm::CheckIsT47ZQPrinter(int pid) const
{
    return IsZQFamilyPid(pid);
}

int NetSecurityForm::CheckNetSecStatusUSB(int vid, int pid, const QString &port, unsigned char *data,
                                          int *length)
{
    NPA::CCmd cmd;
    // Reading sends a data byte too, a zero; the 1 before it is what makes this the read frame.
    BuildSwitchFrame(cmd, 1, 0x00);
    // The frame codes are this page's codes.
    return ExchangeCmdFrame(vid, pid, port, cmd, data, length);
}

bool NetSecurityForm::ParseRecvData_NetSec(const unsigned char *data, int length, stNetSec &netSec)
{
    // An empty data part reads the zero of the caller's zero-filled area.
    const unsigned char value = data[0];
    // 1 and 0 are kept and anything else becomes 2, so a byte of 7 gives state 2.
    netSec.state = value == 1 ? 1 : value == 0 ? 0 : 2;
    return length > 0;
}

bool NetSecurityForm::GenCmd_SetNetSec(const stNetSec &netSec, unsigned char *frame, int *length)
{
    NPA::CCmd cmd;
    BuildSwitchFrame(cmd, 2, netSec.state == 1 ? 1 : 0);
    if (!cmd.buf)
        return false;
    std::memcpy(frame, cmd.buf, cmd.length);
    if (length)
        *length = int(cmd.length);
    return true;
}

// Checks in the order the bytes may be touched: the length test comes first, so both the four-byte
// mark and the byte at 28 lie within the reply. A reply of 28 bytes gives SETREPLY_LENGTH, one of
// 29 goes on to the mark.
int NetSecurityForm::CheckRecData(const unsigned char *reply, int length)
{
    if (length <= kReturnCodeAt)
        return SETREPLY_LENGTH;
    if (std::memcmp(reply, "KPMV", 4) != 0)
        return SETREPLY_MAGIC;
    if (reply[kReturnCodeAt] != 0)
        return SETREPLY_CODE;
    return SETREPLY_OK;
}

void NetSecurityForm::SetSheetInfo(const stNetSec &netSec)
{
    // The box has just two entries, so state 2 is shown as off.
    m_comboBoxSwitch->setCurrentIndex(netSec.state == 1 ? kSwitchOn : kSwitchOff);
}

bool NetSecurityForm::GetSheetInfo(stNetSec *netSec) const
{
    switch (m_comboBoxSwitch->currentIndex()) {
    case kSwitchOff:
        netSec->state = 0;
        return true;
    case kSwitchOn:
        netSec->state = 1;
        return true;
    // Reached when the box has no selection, where Qt reports index -1.
    default:
        std::fputs("未知选项\n", stdout);
        return false;
    }
}

void NetSecurityForm::OnButtonGetClicked()
{
    stPrinterInfo printer;
    if (!PassUsbPrinterGates(CurrentPrinter(printer), printer))
        return;
    int vid = 0, pid = 0;
    // The family test runs only once the lookup has filled pid; both failures give the same
    // message.
    if (!GetPrinterVidPid(printer.strPort, vid, pid) || !CheckIsT47ZQPrinter(pid)) {
        ShowMessageBoxOk(QStringLiteral("不支持该打印机型号！"));
        return;
    }

    unsigned char data[kExchangeBufferSize] = {};
    int length = 0;
    // Only the check and data failures need a text here, because ExchangeCmdFrame reports USB
    // failures itself.
    switch (CheckNetSecStatusUSB(vid, pid, printer.strPort, data, &length)) {
    case NETSEC_OK: {
        stNetSec netSec;
        ParseRecvData_NetSec(data, length, netSec);
        SetSheetInfo(netSec);
        break;
    }
    case NETSEC_CHECK:
        ShowMessageBoxOk(QStringLiteral("获取状态失败: 返回消息格式校验不通过!"));
        break;
    case NETSEC_DATA:
        ShowMessageBoxOk(QStringLiteral("获取状态失败: NPA指令返回消息数据获取失败!"));
        break;
    default:
        break;   // the USB text has been shown
    }
}

void NetSecurityForm::OnButtonSetClicked()
{
    stPrinterInfo printer;
    if (!PassUsbPrinterGates(CurrentPrinter(printer), printer))
        return;
    int vid = 0, pid = 0;
    if (!GetPrinterVidPid(printer.strPort, vid, pid)) {
        ShowMessageBoxOk(QStringLiteral("不支持该打印机型号！"));
        return;
    }
    // The wanted state is taken before the exchange and also picks the success text afterwards, so
    // that text names what was sent, not what the box shows by then.
    stNetSec wanted;
    if (!GetSheetInfo(&wanted)) {
        ShowMessageBoxOk(QStringLiteral("未知选项"));
        return;
    }
    if (!CheckIsT47ZQPrinter(pid)) {
        ShowMessageBoxOk(QStringLiteral("不支持该打印机型号！"));
        return;
    }

    unsigned char request[kExchangeBufferSize] = {};
    int requestLength = 0;
    if (!GenCmd_SetNetSec(wanted, request, &requestLength))
        return;
    unsigned char reply[kExchangeBufferSize] = {};
    int received = 0;
    const enLibUSBError result = USBSendRecvData(vid, pid, printer.strPort, request, requestLength,
                                                 reply, int(sizeof reply), &received);
    if (result != USB_SUCCESS) {
        ShowMessageBoxOk(LibUSBErrorText(result));
        return;
    }
    switch (CheckRecData(reply, received)) {
    case SETREPLY_OK:
        ShowMessageBoxOk(wanted.state == 1 ? QStringLiteral("网络安全防护开启成功，打印机网络已关闭!")
                                           : QStringLiteral("网络安全防护关闭,打印机网络可开启!"));
        break;
    case SETREPLY_MAGIC:
        ShowMessageBoxOk(QStringLiteral("返回消息格式校验不通过!"));
        break;
    case SETREPLY_LENGTH:
        ShowMessageBoxOk(QStringLiteral("返回消息长度错误!"));
        break;
    default:
        // Reading this byte is within the reply: the one result left for this branch is
        // SETREPLY_CODE, given only after the length test. toUpper covers the whole text, so a
        // code of 31 shows as 0X1F.
        ShowMessageBoxOk(QStringLiteral("设置失败！返回数据：0x%1")
                             .arg(reply[kReturnCodeAt], 0, 16)
                             .toUpper());
        break;
    }
}
