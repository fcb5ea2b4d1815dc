/*
 * Sends a firmware image over USB in one attempt: start libusb, find the device and its endpoint,
 * open and claim it, then send block after block. The first stage that fails sets the return code
 * and the later ones are skipped, but the clean-up at the end still runs once libusb has started.
 */
#include "fwupdatetask.h"

#include "UtilLibusb.h"
#include "UtilLog.h"

#include <algorithm>

#define FW_LOG(...) WriteStringLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

int FWUpdateTask(int vid, int pid, const QString &port, const char *data, int length,
                 long long *sent, unsigned int blockTimeoutMs)
{
    if (sent)
        *sent = 0;
    userDevice target;
    target.vid = uint16_t(vid);
    target.pid = uint16_t(pid);
    target.interfaceClass = kUSBPrinterClass;
    target.transferType = kUSBBulkTransfer;

    if (init_libusb() < 0) {
        FW_LOG("*** init_libusb failed! \n");
        return -1;
    }

    int code = 0;
    int lastCall = 0;   // the negative result of the call that ended the attempt
    libusb_device_handle *handle = nullptr;
    bool detachedDriver = false;
    libusb_device_descriptor desc{};
    int rv = get_device_descriptor(&desc, &target, port, SerialMatch::Exact);
    if (rv < 0) {
        FW_LOG("*** get_device_descriptor failed! \n");
        code = -2;
        lastCall = rv;
    } else if ((rv = get_device_endpoint(&desc, &target)) < 0) {
        FW_LOG("*** get_device_endpoint failed! rv:%d \n", rv);
        code = -3;
        lastCall = rv;
    } else {
        // The helper's result becomes the return code unchanged, while the libusb error goes to
        // lastCall, which serves only the log.
        int libusbError = 0;
        rv = open_and_claim(target, handle, detachedDriver, libusbError);
        if (rv != 0) {
            code = rv;
            lastCall = libusbError;
        }
    }

    if (code == 0) {
        long long offset = 0;
        int remaining = length;
        int moved = 0;
        while (remaining > 0) {
            // The last block takes what is left: 2621440 bytes go out as 1048576, 1048576 and
            // 524288.
            const int block = std::min(remaining, kFWBlockSize);
            moved = 0;
            // The endpoint is the fixed printer OUT endpoint the search insisted on.
            rv = libusb_bulk_transfer(handle, target.epOut,
                                      reinterpret_cast<unsigned char *>(const_cast<char *>(data + offset)),
                                      block, &moved, blockTimeoutMs);
            // Counted before the failure check, because a transfer that timed out may still have
            // moved part of its block and the caller decides on a retry by this number.
            if (moved > 0) {
                offset += moved;
                if (sent)
                    *sent = offset;
            }
            // A short block counts as a failure even when rv is 0.
            if (rv != 0 || moved != block) {
                FW_LOG("*** bulk_transfer failed! \n");
                code = -7;
                lastCall = rv;
                break;
            }
            remaining -= block;
        }
        FW_LOG("*** length = %d \n", moved);
    }

    if (lastCall < 0)
        FW_LOG("*** error=%s \n", libusb_error_name(lastCall));
    free_device_list(target);
    // Unlike a bare close, this attaches a kernel driver we detached again,
    // so the printer's usual print device comes back after the update.
    if (handle)
        release_and_close(target, handle, detachedDriver);
    libusb_exit(nullptr);
    FW_LOG("*** success! \n");
    return code;
}
