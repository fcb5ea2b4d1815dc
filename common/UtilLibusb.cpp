/*
 * Exchanges data with a USB printer through libusb bulk transfers: either one request and one
 * reply, or one request and a stream of packets saved as a local file. Both ways start libusb, let
 * Exchange::Connect find the device, pick its interface and claim it, do their transfers and end
 * in Exchange::Finish. A userDevice carries the result of each step to the next, so the steps must
 * keep that order. Its device pointer comes from libusb's device list, which therefore has to live
 * until the interface has been opened.
 */
#include "UtilLibusb.h"

#include "NPACmd.h"
#include "UtilLog.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A macro, not a function, so that the file, line and function logged are those of the caller.
#define USB_LOG(...) WriteStringLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

namespace {

const char *kPermissionText =
    "*** Permission denied or Can not find the USB board (Maybe the USB driver has not been "
    "installed correctly), quit!\n";

// The port is a URL whose query may name a serial, as in "?serial=AB12". Without one the result is
// empty, and SerialMatches then accepts any device whose serial can be read.
QString WantedSerial(const QString &port)
{
    const QUrl url(port, QUrl::TolerantMode);
    return QUrlQuery(url).queryItemValue(QStringLiteral("serial"), QUrl::FullyDecoded);
}

// Whether the opened device's serial begins with `wanted` (letter case
// ignored). A serial that cannot be read never matches.
bool SerialMatches(libusb_device_handle *handle, const libusb_device_descriptor &desc,
                   const QString &wanted, SerialMatch how)
{
    unsigned char serial[64] = {0};
    // libusb ends the text with a zero byte within the 64.
    const int n = libusb_get_string_descriptor_ascii(handle, desc.iSerialNumber, serial,
                                                     sizeof serial);
    // This comes before the comparisons, so a device with an unreadable serial is refused even
    // when no serial is wanted.
    if (n < 0)
        return false;
    const QString have = QString::fromLatin1(reinterpret_cast<const char *>(serial));
    // An exact match with nothing wanted falls through to the prefix test, which an empty text
    // passes. In the prefix test "AB12" accepts "ab1234"; here it does not.
    if (how == SerialMatch::Exact && !wanted.isEmpty())
        return have.compare(wanted, Qt::CaseInsensitive) == 0;
    return have.left(wanted.size()).compare(wanted, Qt::CaseInsensitive) == 0;
}

// What one exchange holds, released in one place whatever step failed.
struct Exchange
{
    // The handle is non-null only after open_and_claim succeeded, and Finish relies on that to
    // know whether there is an interface to release.
    userDevice device;
    libusb_device_handle *handle = nullptr;
    bool detachedDriver = false;
    int lastLibusbError = 0;   // libusb's code of the step that failed, 0 when none

    Exchange(int vid, int pid)
    {
        device.vid = uint16_t(vid);
        device.pid = uint16_t(pid);
        device.interfaceClass = kUSBPrinterClass;
        device.transferType = kUSBBulkTransfer;
    }

    // Search, interface choice, open and claim: 0 or the exchange's code.
    enLibUSBError Connect(const QString &port, bool logEndpointCode)
    {
        // Each step needs the one before: the search sets device.dev, the endpoint step reads that
        // device's configurations, and the claim uses the interface number found there. Nothing is
        // released here on failure; the caller still has to run Finish.
        libusb_device_descriptor desc{};
        int rv = get_device_descriptor(&desc, &device, port);
        if (rv < 0) {
            USB_LOG("*** get_device_descriptor failed! \n");
            lastLibusbError = rv;
            return USB_ERROR_SEARCH;
        }
        rv = get_device_endpoint(&desc, &device);
        if (rv < 0) {
            if (logEndpointCode)
                USB_LOG("*** get_device_endpoint failed! rv:%d \n", rv);
            else
                USB_LOG("*** get_device_endpoint failed! \n");
            lastLibusbError = rv;
            return USB_ERROR_ENDPOINT;
        }
        int err = 0;
        rv = open_and_claim(device, handle, detachedDriver, err);
        // Only a failed claim brings a libusb code along; a failed open reports its own result and
        // leaves this at 0.
        lastLibusbError = rv == USB_ERROR_CLAIM ? err : 0;
        return enLibUSBError(rv);
    }

    // Clean-up of every exchange, whatever its result.
    void Finish()
    {
        // The list may go first because an open handle keeps its own reference to the device, and
        // the release below needs just the interface number. libusb_exit has to follow the close.
        free_device_list(device);
        if (handle)
            release_and_close(device, handle, detachedDriver);
        handle = nullptr;
        libusb_exit(nullptr);
        USB_LOG("*** success! \n");
    }
};

// Refuses a local path that is a link or not a regular file (as opening it
// without following links would), then creates the temporary file beside it.
int CreateTempBeside(const std::string &localPath, std::string &tempPath)
{
    // A path that does not exist yet passes, since lstat fails on it; a link is seen as itself and
    // refused.
    struct stat st {};
    if (lstat(localPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return -1;
    // The same directory means the same file system, which the later rename needs. mkostemp
    // overwrites the X's in place, so the caller gets the real name back.
    tempPath = localPath + ".XXXXXX";
    int fd = mkostemp(&tempPath[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    // mkostemp creates the file for its owner only; a fetched log is an
    // ordinary file like the one it replaces.
    fchmod(fd, 0644);
    return fd;
}

// Keeps writing until all n bytes are out, as write may take fewer than asked. An interrupted call
// is repeated; any other error gives false, with part of the data possibly written.
bool WriteAll(int fd, const unsigned char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

// Groups the codes into a few texts for the user: every step from search to claim reads as a
// connection problem, send and receive as a communication problem. A code without a case of its
// own, such as USB_ERROR_FILE, gets the default text.
QString LibUSBErrorText(int code)
{
    switch (code) {
    case USB_SUCCESS:
        return QString();
    case USB_ERROR_INIT:
        return QStringLiteral("设备接口初始化失败！");
    case USB_ERROR_SEARCH:
    case USB_ERROR_ENDPOINT:
    case USB_ERROR_OPEN:
    case USB_ERROR_CLAIM:
        return QStringLiteral("连接打印机失败，请检查连接状态！");
    case USB_ERROR_SEND:
    case USB_ERROR_RECV:
        return QStringLiteral("与打印机通信失败，请检查打印机状态并重新尝试！");
    default:
        return QStringLiteral("未知错误！");
    }
}

// Uses libusb's default context, as do the other calls here that take nullptr. Each success must
// be paired with one libusb_exit; after a failure there is nothing to undo.
int init_libusb()
{
    const int rv = libusb_init(nullptr);
    if (rv < 0) {
        USB_LOG("*** initial USB lib failed! \n");
        return -1;
    }
    return rv;
}

// Takes the first device with the vid and pid set in `device` and a matching serial. Returns 0
// when found, -2 when none fits, and another negative value when the list or a descriptor cannot
// be read. On success the list passes to `device`, and free_device_list must release it; on
// failure it is already freed.
int get_device_descriptor(libusb_device_descriptor *descriptor, userDevice *device,
                          const QString &port, SerialMatch how)
{
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 0)
        return int(count);

    const QString wanted = WantedSerial(port);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) < 0) {
            USB_LOG("*** libusb_get_device_descriptor failed! i:%d \n", int(i + 1));
            libusb_free_device_list(list, 1);
            return -1;
        }
        if (desc.idVendor != device->vid || desc.idProduct != device->pid)
            continue;
        libusb_device_handle *handle = nullptr;
        // A device that cannot be opened, for instance for lack of rights, is passed over; if no
        // other fits, the search ends in -2.
        if (libusb_open(list[i], &handle) != 0)
            continue;
        // A second printer of the same model is reached when the first one's
        // serial differs or cannot be read.
        const bool match = SerialMatches(handle, desc, wanted, how);
        // The handle served only to read the serial; open_and_claim opens the chosen device again.
        libusb_close(handle);
        if (!match)
            continue;
        *descriptor = desc;
        device->dev = list[i];
        device->devList = list;
        return 0;
    }
    libusb_free_device_list(list, 1);
    return -2;
}

// Looks for one endpoint in each direction with the wanted transfer type. The low two bits of the
// attributes are the type, and the top bit of the address is the direction: 0x81 goes to epIn,
// 0x01 to epOut. A refused setting may leave one address behind, but a true result means both were
// written from this setting.
bool match_with_endpoint(const libusb_interface_descriptor *altsetting, userDevice *device)
{
    bool in = false, out = false;
    for (int i = 0; i < altsetting->bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor &ep = altsetting->endpoint[i];
        if ((ep.bmAttributes & 0x03) != device->transferType)
            continue;
        if (ep.bEndpointAddress & 0x80) {
            device->epIn = ep.bEndpointAddress;
            in = true;
        } else {
            device->epOut = ep.bEndpointAddress;
            out = true;
        }
    }
    return in && out;
}

// Picks the first alternate setting of the right class that has both endpoints and the expected
// OUT address. Returns 0, -1 when a configuration cannot be read, or -2 when nothing fits;
// get_device_descriptor must have set device->dev.
int get_device_endpoint(libusb_device_descriptor *descriptor, userDevice *device)
{
    for (int c = 0; c < descriptor->bNumConfigurations; ++c) {
        libusb_config_descriptor *config = nullptr;
        if (!device->dev || libusb_get_config_descriptor(device->dev, uint8_t(c), &config) != 0) {
            USB_LOG("*** libusb_get_config_descriptor failed! \n");
            return -1;
        }
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface &itf = config->interface[i];
            for (int a = 0; a < itf.num_altsetting; ++a) {
                const libusb_interface_descriptor &alt = itf.altsetting[a];
                if (alt.bInterfaceClass != device->interfaceClass)
                    continue;
                // The order of the two tests matters, since match_with_endpoint is what fills in
                // epOut.
                if (match_with_endpoint(&alt, device) && device->epOut == kUSBPrinterEpOut) {
                    // Copied before the configuration is freed, because `alt` points into it.
                    device->interfaceNumber = alt.bInterfaceNumber;
                    device->altSetting = alt.bAlternateSetting;
                    libusb_free_config_descriptor(config);
                    return 0;
                }
            }
        }
        libusb_free_config_descriptor(config);
    }
    return -2;
}

// On success the caller owns an open handle with the interface claimed, and must pass
// detachedDriver on to release_and_close so that the kernel driver comes back. On failure
// everything is undone here and the handle is null.
int open_and_claim(userDevice &device, libusb_device_handle *&handle, bool &detachedDriver,
                   int &libusbError)
{
    handle = nullptr;
    detachedDriver = false;
    libusbError = 0;
    if (!device.dev || libusb_open(device.dev, &handle) != 0) {
        handle = nullptr;
        USB_LOG(kPermissionText);
        return USB_ERROR_OPEN;
    }
    int rv = libusb_claim_interface(handle, device.interfaceNumber);
    if (rv != 0) {
        // A refused claim often means that a kernel driver holds the interface, so that driver is
        // detached and the claim tried once more. From here rv is the detach or second claim
        // result; the first claim's code is dropped.
        rv = libusb_detach_kernel_driver(handle, device.interfaceNumber);
        if (rv != 0) {
            USB_LOG("*** libusb_detach_kernel_driver failed! rv%d\n", rv);
        } else {
            detachedDriver = true;
            rv = libusb_claim_interface(handle, device.interfaceNumber);
            if (rv != 0)
                USB_LOG("*** libusb_claim_interface failed! rv%d\n", rv);
        }
        if (rv != 0) {
            libusbError = rv;
            // The interface was never claimed on this path, so the driver is put back and the
            // handle closed without a release.
            if (detachedDriver)
                libusb_attach_kernel_driver(handle, device.interfaceNumber);
            libusb_close(handle);
            handle = nullptr;
            detachedDriver = false;
            return USB_ERROR_CLAIM;
        }
    }
    // Setting 0 is the default of an interface and needs no request. By now the interface is
    // claimed, so a failure has to go through release_and_close.
    if (device.altSetting != 0) {
        rv = libusb_set_interface_alt_setting(handle, device.interfaceNumber, device.altSetting);
        if (rv != 0) {
            USB_LOG("*** libusb_set_interface_alt_setting failed! rv%d\n", rv);
            libusbError = rv;
            release_and_close(device, handle, detachedDriver);
            handle = nullptr;
            detachedDriver = false;
            return USB_ERROR_CLAIM;
        }
    }
    return USB_SUCCESS;
}

void release_and_close(const userDevice &device, libusb_device_handle *handle, bool detachedDriver)
{
    if (!handle)
        return;
    // The release comes before the attach, as the kernel driver cannot bind to an interface that
    // is still claimed; both need the handle, so the close is last.
    libusb_release_interface(handle, device.interfaceNumber);
    if (detachedDriver)
        libusb_attach_kernel_driver(handle, device.interfaceNumber);
    libusb_close(handle);
}

// Freeing with 1 also drops the list's references to its devices, so `dev` may dangle and is
// cleared too. A second call then does nothing.
void free_device_list(userDevice &device)
{
    if (device.devList)
        libusb_free_device_list(device.devList, 1);
    device.devList = nullptr;
    device.dev = nullptr;
}

// Sends the request and reads one reply with a single transfer of at most replyCapacity bytes. The
// reply's content is not checked here, and `received` stays 0 unless the whole exchange succeeds.
enLibUSBError USBSendRecvData(int vid, int pid, const QString &port, const unsigned char *request,
                              int requestLength, unsigned char *reply, int replyCapacity,
                              int *received)
{
    if (received)
        *received = 0;
    Exchange ex(vid, pid);
    if (init_libusb() < 0) {
        USB_LOG("*** init_libusb failed! \n");
        return USB_ERROR_INIT;
    }
    enLibUSBError result = ex.Connect(port, true);
    if (result == USB_SUCCESS) {
        int sent = 0;
        // libusb takes a non-const buffer for both directions; an OUT
        // transfer only reads it.
        int rv = libusb_bulk_transfer(ex.handle, ex.device.epOut, const_cast<unsigned char *>(request),
                                      requestLength, &sent, kUSBTimeoutMs);
        // A short send counts as a failure even when libusb reports none; rv is then 0 and no
        // libusb error name is logged.
        if (rv != 0 || sent < requestLength) {
            USB_LOG("*** bulk_transfer failed! \n");
            ex.lastLibusbError = rv;
            result = USB_ERROR_SEND;
        } else {
            int got = 0;
            rv = libusb_bulk_transfer(ex.handle, ex.device.epIn, reply, replyCapacity, &got,
                                      kUSBTimeoutMs);
            if (rv != 0) {
                USB_LOG("*** bulk_transfer failed! \n");
                ex.lastLibusbError = rv;
                result = USB_ERROR_RECV;
            } else {
                USB_LOG("*** iRecvSize = %d \n", got);
                if (received)
                    *received = got;
            }
        }
    }
    if (ex.lastLibusbError != 0)
        USB_LOG("*** error=%s \n", libusb_error_name(ex.lastLibusbError));
    ex.Finish();
    return result;
}

// Asks the printer for the file at devicePath and stores the payloads in a temporary file, which
// takes the place of localPath only at the end. A failed fetch leaves an existing local file as it
// was.
enLibUSBError USBSendRecvDataLoop(int vid, int pid, const QString &port, int *total,
                                  const std::string &localPath, const std::string &devicePath)
{
    Exchange ex(vid, pid);
    if (init_libusb() < 0) {
        USB_LOG("*** init_libusb failed! \n");
        return USB_ERROR_INIT;
    }
    std::string tempPath;
    // Created before the device is touched, so a local path that cannot be used costs no request.
    // The failure exit below needs just libusb_exit, as no device list or handle exists yet.
    const int fd = CreateTempBeside(localPath, tempPath);
    if (fd < 0) {
        USB_LOG("*** Failed to open file: %s \n", localPath.c_str());
        libusb_exit(nullptr);
        return USB_ERROR_FILE;
    }

    enLibUSBError result = ex.Connect(port, false);
    bool loopRan = false;
    long long sum = 0;
    if (result == USB_SUCCESS) {
        NPA::CCmd cmd;
        cmd.capacity = 512;
        cmd.GenerateCmd(7, 0, 13, 1);
        cmd.SetCmdProtocolType(2);
        cmd.SetCmdPathLength(devicePath);
        cmd.SetCmdPath(devicePath);
        cmd.SetCmdLength();
        cmd.SetCmdCRC();
        int sent = 0;
        int rv = libusb_bulk_transfer(ex.handle, ex.device.epOut, cmd.buf, int(cmd.length), &sent,
                                      kUSBTimeoutMs);
        if (rv != 0 || sent < int(cmd.length)) {
            USB_LOG("*** libusb_bulk_transfer failed!\n");
            ex.lastLibusbError = rv;
            result = USB_ERROR_SEND;
        } else {
            loopRan = true;
            std::vector<unsigned char> packet(kUSBFileFetchChunk);
            for (;;) {
                int got = 0;
                rv = libusb_bulk_transfer(ex.handle, ex.device.epIn, packet.data(),
                                          int(packet.size()), &got, kUSBTimeoutMs);
                if (rv != 0) {
                    USB_LOG("*** libusb_bulk_transfer failed!\n");
                    ex.lastLibusbError = rv;
                    result = USB_ERROR_RECV;
                    break;
                }
                // Counts whole packets, headers included, so the total reported is larger than the
                // file written.
                sum += got;
                const unsigned char *payload = nullptr;
                unsigned long n = 0;
                // A packet without payload is no error: the write is skipped and the tests below
                // still run.
                if (NPA::GetFilePacketPayload(packet.data(), (unsigned long)got, payload, n) &&
                    !WriteAll(fd, payload, n)) {
                    USB_LOG("*** Failed to write file: %s \n", tempPath.c_str());
                    result = USB_ERROR_FILE;
                    break;
                }
                // Tested after the write because the last packet can carry payload too, and before
                // the size limit, so a file that ends with the packet crossing the limit is still
                // accepted.
                if (NPA::IsLastFilePacket(packet.data(), (unsigned long)got)) {
                    USB_LOG("*** Last packet received. Total received size = %d \n", int(sum));
                    break;
                }
                if (sum > kUSBFileFetchMaxTotal) {
                    USB_LOG("*** File larger than %lld bytes, fetch abandoned \n",
                            kUSBFileFetchMaxTotal);
                    result = USB_ERROR_RECV;
                    break;
                }
            }
        }
    }
    // Reported after a broken fetch as well, with the bytes that had arrived; if the request never
    // went out, the caller's value is left alone.
    if (loopRan && total)
        *total = int(sum);

    // Only a complete fetch replaces the local file.
    bool written = result == USB_SUCCESS && fsync(fd) == 0;
    // The close runs whatever happened before, and its own error counts, since a delayed write
    // failure may show up only here.
    if (close(fd) != 0)
        written = false;
    if (written && rename(tempPath.c_str(), localPath.c_str()) != 0)
        written = false;
    // The temporary file still exists on each of these paths and is removed. An earlier transfer
    // error keeps its code; only a success turns into a file error.
    if (!written) {
        unlink(tempPath.c_str());
        if (result == USB_SUCCESS) {
            USB_LOG("*** Failed to open file: %s \n", localPath.c_str());
            result = USB_ERROR_FILE;
        }
    }

    if (ex.lastLibusbError != 0)
        USB_LOG("*** error =%s \n", libusb_error_name(ex.lastLibusbError));
    ex.Finish();
    return result;
}
