/*
 * Gathers the printer checks, message texts and exchanges that the toolbox pages share.
 * PassUsbPrinterGates is meant to run before a USB exchange, and ExchangeCmdFrame then sends a
 * command frame and returns the checked data part of the reply. SendMaintenanceRequest picks USB
 * or UDP by itself and cares only whether the request went out.
 */
#include "toolboxutil.h"

#include "NPACmd.h"
#include "baseform.h"

#include <cstring>

#include <vector>

// The selection is tested first, so printer isn't read when none was chosen.
bool PassUsbPrinterGates(bool selected, const stPrinterInfo &printer)
{
    if (!selected) {
        BaseForm::ShowMessageBoxOk(QStringLiteral("请选择一个打印机进行操作！"));
        return false;
    }
    if (printer.iConnectType != 1) {
        BaseForm::ShowMessageBoxOk(QStringLiteral("请选择通过USB连接的打印机进行操作！"));
        return false;
    }
    return true;
}

void ShowUSBReadError(enLibUSBError error)
{
    // USB_SUCCESS gets here when the transfer worked but the reply was too short, as in
    // ExchangeCmdFrame; it has no error text of its own.
    BaseForm::ShowMessageBoxOk(error == USB_SUCCESS ? QStringLiteral("未知错误！")
                                                    : LibUSBErrorText(error));
}

bool SendMaintenanceRequest(const stPrinterInfo &printer, const unsigned char *request, int length)
{
    unsigned char reply[kExchangeBufferSize] = {};
    int received = 0;
    if (printer.iConnectType == 1) {
        int vid = 0, pid = 0;
        if (!BaseForm::GetPrinterVidPid(printer.strPort, vid, pid)) {
            BaseForm::ShowMessageBoxOk(QStringLiteral("不支持该打印机型号！"));
            return false;
        }
        const enLibUSBError result = USBSendRecvData(vid, pid, printer.strPort, request, length,
                                                     reply, int(sizeof reply), &received);
        // The printer may take the request without answering: it went out.
        if (result == USB_SUCCESS || result == USB_ERROR_RECV)
            return true;
        BaseForm::ShowMessageBoxOk(LibUSBErrorText(result));
        return false;
    }
    // A missing answer within the time-out is no failure.
    std::vector<unsigned char> copy(request, request + length);
    if (BaseForm::UDPSendRecvData(printer.strPort, copy.data(), length, reply, int(sizeof reply),
                                  &received) == 0)
        return true;
    BaseForm::ShowMessageBoxOk(QStringLiteral("连接打印机失败，请检查连接状态！"));
    return false;
}

int ExchangeCmdFrame(int vid, int pid, const QString &port, const NPA::CCmd &cmd, unsigned char *data,
                     int *length)
{
    unsigned char area[kExchangeBufferSize] = {};
    int received = 0;
    const enLibUSBError result = USBSendRecvData(vid, pid, port, cmd.buf, int(cmd.length), area,
                                                 int(sizeof area), &received);
    // A reply of up to 7 bytes is handled like a failed transfer. This is the one failure reported
    // to the user here; for the other codes the caller chooses the text.
    if (result != USB_SUCCESS || received <= 7) {
        ShowUSBReadError(result);
        return CMD_EXCHANGE_USB;
    }
    NPA::CParse parse(cmd, (unsigned long)received);
    // CheckResult and GetData work on the parser's own buffer, so the bytes must be in it first.
    std::memcpy(parse.recvBuf, area, size_t(received));
    if (!parse.CheckResult((unsigned long)received))
        return CMD_EXCHANGE_CHECK;
    unsigned char *part = nullptr;
    unsigned long partLength = 0;
    // Bounds the length reported by the parser before the copy; data must have room for
    // kExchangeBufferSize bytes. On failure, data and length stay untouched.
    if (!parse.GetData(part, partLength) || partLength > (unsigned long)received ||
        partLength > (unsigned long)kExchangeBufferSize)
        return CMD_EXCHANGE_DATA;
    std::memcpy(data, part, partLength);
    if (length)
        *length = int(partLength);
    return CMD_EXCHANGE_OK;
}
