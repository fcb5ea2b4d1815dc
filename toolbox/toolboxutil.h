#ifndef TOOLBOX_TOOLBOXUTIL_H
#define TOOLBOX_TOOLBOXUTIL_H

#include "CommonDef.h"
#include "UtilLibusb.h"

#include <QSize>

// What the toolbox pages share beyond BaseForm.

// Requests and replies live in zero-filled areas of this size.
inline constexpr int kExchangeBufferSize = 1024;
// Command frames are built with room for this many bytes.
inline constexpr unsigned long kCmdCapacity = 512;

// Height of a picture shown `width` pixels wide: width divided by the
// picture's width-to-height ratio, truncated. A picture without size gives
// `fallback`, so a missing resource never divides by zero.
inline int PictureHeightForWidth(const QSize &picture, int width, int fallback)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return fallback;
    const double ratio = double(picture.width()) / double(picture.height());
    return int(double(width) / ratio);
}

// Gates of the pages that reach a printer only over USB: a printer is
// selected and it is connected by USB. Shows the text of the first gate that
// fails and returns false.
bool PassUsbPrinterGates(bool selected, const stPrinterInfo &printer);

// The text of a failed read exchange; a success that brought back too few
// bytes shows "未知错误！".
void ShowUSBReadError(enLibUSBError error);

namespace NPA {
class CCmd;
}

// Results of ExchangeCmdFrame.
enum enCmdExchange { CMD_EXCHANGE_OK = 0, CMD_EXCHANGE_USB = 1, CMD_EXCHANGE_CHECK = 2, CMD_EXCHANGE_DATA = 3 };

// Sends a built command frame over USB and takes the reply's data part into
// `data` (room for kExchangeBufferSize bytes). A failed exchange or a reply
// of 7 bytes or fewer shows its USB text (CMD_EXCHANGE_USB); a reply that
// fails the frame check gives CMD_EXCHANGE_CHECK, one whose data part cannot
// be taken or is longer than the reply or the area CMD_EXCHANGE_DATA.
int ExchangeCmdFrame(int vid, int pid, const QString &port, const NPA::CCmd &cmd, unsigned char *data,
                     int *length);

// Sends one plain request of the cleaning and alignment pages: by USB to a
// USB printer of the model table, by UDP to port 9300 of any other. True
// when it went out (a USB request without a reply and a UDP request without
// an answer count as sent); otherwise the failure's text has been shown.
bool SendMaintenanceRequest(const stPrinterInfo &printer, const unsigned char *request, int length);

#endif
