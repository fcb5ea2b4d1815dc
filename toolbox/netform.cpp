/*
 * Builds a page with one row of four number fields per network setting and moves the values
 * between those fields and a USB printer. A read passes PassGates, forks on the product id into
 * ReadNetInfoZQ or ReadNetInfoPlain and ends in SetSheetInfo. A write collects the fields through
 * GetSheetInfo and sends the frame form that fits the model. Both directions share m_ifaceFlags: a
 * successful read stores the flag under the queue name and GetSheetInfo copies it into the next
 * write, so a write with no earlier read carries flag 0.
 */
#include "netform.h"
#include "ui_netform.h"

#include "NPACmd.h"
#include "toolboxutil.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

namespace {

// Indexed by the ROW_ constants, like kRowNames, m_labelRows and m_edits, so a change of row order
// has to be made in all of them together.
const char *const kRowTexts[NetForm::ROW_COUNT] = {
    "IP地址", "子网掩码", "网关地址", "主DNS服务器", "辅助DNS服务器", "主WINS服务器", "辅助WINS服务器",
};
const char *const kRowNames[NetForm::ROW_COUNT] = {"ip", "mask", "gateway", "dns1",
                                                   "dns2", "wins1", "wins2"};

}  // namespace

NetForm::NetForm(QWidget *parent) : BaseForm(parent), m_ui(new Ui::NetForm)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("NetForm"));   // the base's form named the page first
    resize(400, 400);
    m_labelTitle->setText(QStringLiteral("网络配置"));

    // The base form's label and device box give the two columns, so the rows added here line up
    // with the printer row above them.
    const int labelX = m_labelPrinterName->x();
    const QSize labelSize = m_labelPrinterName->size();
    const int fieldX = m_comboBoxDevice->x();

    m_labelSource = new QLabel(QStringLiteral("IP获取方式"), this);
    m_labelSource->setObjectName(QStringLiteral("labelSource"));
    m_labelSource->setGeometry(QRect(QPoint(labelX, 80), labelSize));

    for (int row = 0; row < ROW_COUNT; ++row) {
        m_labelRows[row] = new QLabel(QString::fromUtf8(kRowTexts[row]), this);
        m_labelRows[row]->setGeometry(QRect(QPoint(labelX, 110 + 30 * row), labelSize));
    }

    m_comboBoxSource = new QComboBox(this);
    m_comboBoxSource->setObjectName(QStringLiteral("comboBoxSource"));
    m_comboBoxSource->setGeometry(fieldX, 80, 120, 20);
    m_comboBoxSource->addItem(QStringLiteral("DHCP"));
    m_comboBoxSource->addItem(QStringLiteral("静态"));

    auto *validator = new QIntValidator(0, 255, this);
    for (int row = 0; row < ROW_COUNT; ++row) {
        // Rows are 30 apart: row 0 sits at 110 and row 6 at 290, which leaves the buttons at 320
        // free.
        const int y = 110 + 30 * row;
        for (int part = 0; part < 4; ++part) {
            QLineEdit *edit = new QLineEdit(this);
            // Row 3, part 2 becomes "edit_dns1_2".
            edit->setObjectName(QStringLiteral("edit_%1_%2").arg(QLatin1String(kRowNames[row])).arg(part));
            // A field is 50 wide and its dot 10, hence the step of 60: part 2 starts at fieldX +
            // 120 and its dot at fieldX + 170.
            edit->setGeometry(fieldX + 60 * part, y, 50, 20);
            edit->setValidator(validator);
            m_edits[row][part] = edit;
            if (part < 3) {
                auto *dot = new QLabel(QStringLiteral("."), this);
                dot->setGeometry(fieldX + 50 + 60 * part, y, 10, 18);
                dot->setAlignment(Qt::AlignHCenter);
            }
        }
    }

    const QSize buttonSize = m_buttonBack->size();
    // Splits the free width into three equal gaps, left, middle and right. With buttons 100 wide
    // on the 400 wide page the gap is 66, so they start at 66 and 234. The resize above must come
    // first, because width() is read here.
    const int gap = (width() - 2 * buttonSize.width()) / 3;
    m_buttonGet = new QPushButton(QStringLiteral("读取"), this);
    m_buttonGet->setObjectName(QStringLiteral("buttonGet"));
    m_buttonGet->setGeometry(QRect(QPoint(gap, 320), buttonSize));
    m_buttonSet = new QPushButton(QStringLiteral("设置"), this);
    m_buttonSet->setObjectName(QStringLiteral("buttonSet"));
    m_buttonSet->setGeometry(QRect(QPoint(width() - buttonSize.width() - gap, 320), buttonSize));

    QWidget *previous = m_comboBoxDevice;
    // Holds previous by reference, so each call links the next widget to the one passed before it
    // and the calls below read as the tab order.
    auto chain = [&previous](QWidget *next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    chain(m_comboBoxSource);
    for (auto &row : m_edits)
        for (QLineEdit *edit : row)
            chain(edit);
    chain(m_buttonGet);
    chain(m_buttonSet);
    chain(m_buttonBack);

    // Connected only now because adding the first item to the empty box already changes its index
    // from -1 to 0; a slot run at that moment would walk through m_edits before it is filled.
    connect(m_comboBoxSource, &QComboBox::currentIndexChanged, this,
            &NetForm::OnComboBoxSourceChanged);
    connect(m_buttonGet, &QPushButton::clicked, this, &NetForm::OnButtonGetClicked);
    connect(m_buttonSet, &QPushButton::clicked, this, &NetForm::OnButtonSetClicked);

    InitEdit();
}

NetForm::~NetForm()
{
    // The form object from uic is no QObject child, so it needs this delete; the widgets created
    // with this as parent are deleted by Qt.
    delete m_ui;
}

// The device list is refreshed first, since InitEdit asks for the current printer when it decides
// about the WINS rows.
void NetForm::InitForm()
{
    RefreshDeviceCombobox();
    InitEdit();
}

// Puts the page back to DHCP and zeros, so values read from one printer don't stay on show for the
// next. The remembered flags are kept.
void NetForm::OnComboBoxDeviceChanged(int)
{
    InitEdit();
}

bool NetForm::CheckIsT47ZQPrinter(int pid) const
{
    return IsZQFamilyPid(pid);
}

bool NetForm::CheckIsTaviZQPrinter(int pid) const
{
    return pid == 0;
}

int NetForm::RememberedIfaceFlag(const QString &queueName) const
{
    return m_ifaceFlags.value(queueName, 0);
}

void NetForm::InitEdit()
{
    for (auto &row : m_edits)
        for (QLineEdit *edit : row)
            edit->setText(QStringLiteral("0"));
    m_comboBoxSource->setCurrentIndex(0);
    // Also when the box showed "DHCP" already: the edits must end disabled.
    OnComboBoxSourceChanged(0);
}

void NetForm::OnComboBoxSourceChanged(int index)
{
    // Index 0 is DHCP, where the printer gets its addresses itself, so the fields are locked.
    const bool editable = index != 0;
    for (auto &row : m_edits)
        for (QLineEdit *edit : row)
            edit->setEnabled(editable);

    // The family has no WINS servers to set.
    stPrinterInfo printer;
    int vid = 0, pid = 0;
    // The order of the conditions matters: pid starts at 0, which CheckIsTaviZQPrinter accepts, so
    // it may be tested only after GetPrinterVidPid has succeeded. This block also has to follow
    // the loop above, which would otherwise enable the WINS fields again.
    if (CurrentPrinter(printer) && GetPrinterVidPid(printer.strPort, vid, pid) &&
        (CheckIsT47ZQPrinter(pid) || CheckIsTaviZQPrinter(pid))) {
        for (int row : {ROW_WINS1, ROW_WINS2})
            for (QLineEdit *edit : m_edits[row])
                edit->setEnabled(false);
    }
}

bool NetForm::GetIPFromEdit(QString &text, QLineEdit *const *edits) const
{
    QStringList parts;
    for (int part = 0; part < 4; ++part)
        parts << edits[part]->text();
    const QString joined = parts.join(QLatin1Char('.'));
    if (!IsIPValid(joined))
        return false;
    text = joined;
    return true;
}

// Fills a row only when the whole address is valid, so a bad one never leaves it half changed. The
// at(part) calls rely on IsIPValid accepting nothing with fewer than four parts.
bool NetForm::SetIPToEdit(const QString &text, QLineEdit *const *edits)
{
    if (!IsIPValid(text))
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int part = 0; part < 4; ++part)
        edits[part]->setText(parts.at(part));
    return true;
}

bool NetForm::GetSheetInfo(stIPInfo &info) const
{
    stPrinterInfo printer;
    // The flag isn't shown on the page; it comes from the last successful read of the selected
    // queue.
    info.ifaceFlag = CurrentPrinter(printer) ? RememberedIfaceFlag(printer.strName) : 0;
    info.source = m_comboBoxSource->currentIndex();
    bool ok = true;
    for (int row = 0; row < ROW_COUNT; ++row)
        ok = GetIPFromEdit(RowField(info, row), m_edits[row]) && ok;
    return ok;
}

void NetForm::SetSheetInfo(const stIPInfo &info)
{
    // When this changes the index, OnComboBoxSourceChanged runs and sets which fields are enabled.
    // setText works on disabled fields too, so addresses obtained by DHCP are shown as well.
    m_comboBoxSource->setCurrentIndex(info.source);
    for (int row = 0; row < ROW_COUNT; ++row)
        SetIPToEdit(RowField(info, row), m_edits[row]);
}

void NetForm::showErrorMsg(enLibUSBError error)
{
    ShowUSBReadError(error);
}

// Returns false only after a message has been shown, so callers just return. On true, printer, vid
// and pid are all filled.
bool NetForm::PassGates(stPrinterInfo &printer, int &vid, int &pid)
{
    // CurrentPrinter fills printer while the arguments are evaluated; the second argument is bound
    // by reference, so the gate sees the filled record.
    if (!PassUsbPrinterGates(CurrentPrinter(printer), printer))
        return false;
    if (!GetPrinterVidPid(printer.strPort, vid, pid)) {
        ShowMessageBoxOk(QStringLiteral("不支持该打印机型号！"));
        return false;
    }
    return true;
}

void NetForm::OnButtonGetClicked()
{
    stPrinterInfo printer;
    int vid = 0, pid = 0;
    if (!PassGates(printer, vid, pid))
        return;
    if (!isNetworkSupported(printer.enType)) {
        ShowMessageBoxOk(QStringLiteral("该机型不支持网络设置！"));
        return;
    }
    if (CheckIsT47ZQPrinter(pid))
        ReadNetInfoZQ(printer, vid, pid);
    else
        ReadNetInfoPlain(printer, vid, pid);
}

void NetForm::ReadNetInfoZQ(const stPrinterInfo &printer, int vid, int pid)
{
    unsigned char data[kExchangeBufferSize] = {};
    int length = 0;
    if (!CheckPrinterIPStatusUSB_ZQ(vid, pid, printer.strPort, data, &length)) {
        ShowMessageBoxOk(QStringLiteral("获取打印机网络信息失败！"));
        return;
    }
    // Rows the printer left empty or sent malformed keep what they showed.
    stIPInfo info;
    ParseRecvData_NetInfo_ZQ(data, length, info);
    SetSheetInfo(info);
    m_ifaceFlags.insert(printer.strName, info.ifaceFlag);
}

// Takes two exchanges: the first reply tells which item bank the printer uses, the second reads
// the settings from that bank.
void NetForm::ReadNetInfoPlain(const stPrinterInfo &printer, int vid, int pid)
{
    unsigned char reply[kExchangeBufferSize] = {};
    int received = 0;
    if (!CheckPrinterIPStatusUSB(vid, pid, printer.strPort, reply, &received)) {
        ShowMessageBoxOk(QStringLiteral("获取打印机联网方式失败！"));
        return;
    }
    stIPInfo status;
    ParseRecvData(reply, received, status);   // only its flag counts

    unsigned char request[kExchangeBufferSize] = {};
    const int requestLength = ReadRequest(status.ifaceFlag, request);
    // The buffer still holds the status reply, and the parser expects the unused part of its area
    // to be zero.
    std::memset(reply, 0, sizeof reply);
    received = 0;
    const enLibUSBError result = USBSendRecvData(vid, pid, printer.strPort, request, requestLength,
                                                 reply, int(sizeof reply), &received);
    if (result != USB_SUCCESS) {
        showErrorMsg(result);
        return;
    }
    stIPInfo info;
    if (!ParseRecvData(reply, received, info)) {
        ShowMessageBoxOk(QStringLiteral("获取数据失败，请稍后重试！"));
        return;
    }
    SetSheetInfo(info);
    // Stores the flag of the status exchange, the one that chose the bank just read. It comes
    // after the checks, so a failed read leaves the earlier flag in place.
    m_ifaceFlags.insert(printer.strName, status.ifaceFlag);
}

void NetForm::OnButtonSetClicked()
{
    stPrinterInfo printer;
    int vid = 0, pid = 0;
    if (!PassGates(printer, vid, pid))
        return;
    WriteNetInfo(printer, vid, pid, CheckIsT47ZQPrinter(pid));
}

void NetForm::WriteNetInfo(const stPrinterInfo &printer, int vid, int pid, bool zqFamily)
{
    stIPInfo info;
    // Checked before anything is sent: one malformed row stops the whole write.
    if (!GetSheetInfo(info)) {
        ShowMessageBoxOk(QStringLiteral("不正确的地址格式！"));
        return;
    }
    unsigned char request[kExchangeBufferSize] = {};
    int requestLength = 0;
    const bool built = zqFamily ? WriteSendData_ZQ(info, request, &requestLength)
                                : WriteSendData(info, request, &requestLength);
    if (!built)
        return;
    unsigned char reply[kExchangeBufferSize] = {};
    int received = 0;
    const enLibUSBError result = USBSendRecvData(vid, pid, printer.strPort, request, requestLength,
                                                 reply, int(sizeof reply), &received);
    if (result == USB_SUCCESS)
        ShowMessageBoxOk(QStringLiteral("设置成功，请等待打印机完成重连！"));
    else
        ShowMessageBoxOk(LibUSBErrorText(result));
}

bool NetForm::CheckPrinterIPStatusUSB(int vid, int pid, const QString &port, unsigned char *reply,
                                      int *received)
{
    unsigned char request[kExchangeBufferSize] = {};
    const int requestLength = StatusRequest(request);
    unsigned char area[kExchangeBufferSize] = {};
    int count = 0;
    const enLibUSBError result = USBSendRecvData(vid, pid, port, request, requestLength, area,
                                                 int(sizeof area), &count);
    // Copies the full area whatever the result, so reply must have room for kExchangeBufferSize
    // bytes, not just for the bytes received. The count is optional and may be null.
    std::memcpy(reply, area, sizeof area);
    if (received)
        *received = count;
    // A reply of 7 bytes counts as failure, one of 8 as success; ExchangeCmdFrame draws the same
    // line.
    return result == USB_SUCCESS && count > 7;
}

bool NetForm::CheckPrinterIPStatusUSB_ZQ(int vid, int pid, const QString &port, unsigned char *data,
                                         int *length)
{
    NPA::CCmd cmd;
    cmd.capacity = kCmdCapacity;
    if (!cmd.GenerateCmd(5, 0, 3, 1))
        return false;
    cmd.SetCmdLength();
    // The CRC comes last, so that no later step alters the frame it was computed for.
    cmd.SetCmdCRC();

    return ExchangeCmdFrame(vid, pid, port, cmd, data, length) == CMD_EXCHANGE_OK;
}
