#ifndef COMMON_UTILLIBUSB_H
#define COMMON_UTILLIBUSB_H

#include <libusb.h>

#include <QString>

#include <cstdint>
#include <string>

// USB bulk transport to a printer through libusb-1.0. Every call starts the
// default libusb context and ends it again, keeps no state between calls and
// blocks its thread; each bulk transfer times out after kUSBTimeoutMs.

inline constexpr unsigned int kUSBTimeoutMs = 3000;
inline constexpr uint8_t kUSBPrinterClass = 7;
inline constexpr uint8_t kUSBBulkTransfer = 2;
inline constexpr uint8_t kUSBPrinterEpOut = 0x01;

// The file fetch receives in transfers of this size.
inline constexpr int kUSBFileFetchChunk = 65536;
// The file fetch gives up (-7) once the printer has sent more than this many
// bytes, headers included, without its end packet: a device that never marks
// its last packet cannot fill the disk.
inline constexpr long long kUSBFileFetchMaxTotal = 64LL * 1024 * 1024;

// The USB target of one exchange. The caller fills vid, pid, interfaceClass
// and transferType; get_device_descriptor sets dev and devList (the caller
// frees the list, unreferencing its devices, see free_device_list);
// get_device_endpoint sets epIn, epOut, interfaceNumber and altSetting.
struct userDevice
{
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;   // not read
    uint8_t transferType = 0;
    libusb_device *dev = nullptr;
    libusb_device **devList = nullptr;
    uint8_t epIn = 0;
    uint8_t epOut = 0;
    uint8_t interfaceNumber = 0;
    uint8_t altSetting = 0;          // alternate setting of the chosen interface
};

enum enLibUSBError {
    USB_SUCCESS = 0,
    USB_ERROR_INIT = -1,        // the library did not start
    USB_ERROR_SEARCH = -2,      // no device with the ids and the serial
    USB_ERROR_ENDPOINT = -3,    // no printer interface with bulk IN and bulk OUT 0x01
    USB_ERROR_OPEN = -4,
    USB_ERROR_CLAIM = -5,       // also after detaching the kernel driver
    USB_ERROR_SEND = -6,        // bulk OUT failed or short
    USB_ERROR_RECV = -7,        // bulk IN failed or timed out; a firmware download's failed OUT
    USB_ERROR_FILE = -9,        // the local file of a file fetch
};

// The text a page shows for a result code ("" for success).
QString LibUSBErrorText(int code);

// Starts libusb's default context: its non-negative result, or -1.
int init_libusb();

// Finds the device with device.vid/device.pid whose serial begins with the
// value of the "serial" query item of `port` (letter case ignored; no item:
// any serial). Devices with the ids that do not open, whose serial cannot be
// read or differs are passed over. 0 with dev and devList set and `descriptor`
// holding the device descriptor; otherwise negative (-2 when no device
// matches, -1 when a descriptor read fails) with the list already freed.
// Prefix: the device's serial cut to the wanted one's length (the printer
// exchanges). Exact: the whole serial, for the firmware download, so that a
// printer whose serial merely begins with the wanted one never gets another
// printer's firmware.
enum class SerialMatch { Prefix, Exact };
int get_device_descriptor(libusb_device_descriptor *descriptor, userDevice *device,
                          const QString &port, SerialMatch how = SerialMatch::Prefix);

// Records the altsetting's endpoints of device->transferType (bit 7 set: epIn,
// else epOut; a later one replaces an earlier one). True when both were seen.
bool match_with_endpoint(const libusb_interface_descriptor *altsetting, userDevice *device);

// Chooses the first altsetting of class device->interfaceClass with endpoints
// of both directions and epOut exactly 0x01: 0, -1 (no device, or a
// configuration descriptor read failed), -2 (none).
int get_device_endpoint(libusb_device_descriptor *descriptor, userDevice *device);

// Opens device.dev and claims device.interfaceNumber; when the claim fails the
// kernel driver is detached and the claim tried once more. A non-zero
// altSetting is then selected. 0, -4 or -5; on failure nothing stays open or
// detached. `libusbError` receives libusb's code of the failing call (0 for
// none), `detachedDriver` whether a kernel driver was detached.
int open_and_claim(userDevice &device, libusb_device_handle *&handle, bool &detachedDriver,
                   int &libusbError);

// Releases the interface, re-attaches a kernel driver that open_and_claim
// detached, so the printer's usual device comes back, and closes the handle.
void release_and_close(const userDevice &device, libusb_device_handle *handle, bool detachedDriver);

// Frees device.devList, unreferencing its devices, and clears dev and devList.
void free_device_list(userDevice &device);

// One request and reply: the whole request in one bulk OUT transfer, then one
// bulk IN transfer of at most replyCapacity bytes, whose count goes to
// *received (0 on failure).
enLibUSBError USBSendRecvData(int vid, int pid, const QString &port, const unsigned char *request,
                              int requestLength, unsigned char *reply, int replyCapacity,
                              int *received);

// Fetches the file `devicePath` from the printer into `localPath`: sends the
// file-read command frame and writes the payload of every file-data packet
// until the packet marked 'Q'. The data goes to a temporary file in the same
// folder that replaces `localPath` only when the fetch succeeds, so a failed
// fetch leaves an earlier file in place. A `localPath` that is a symbolic
// link or not a regular file is refused (-9), as is a folder that does not
// exist. *total receives every byte received, headers included.
enLibUSBError USBSendRecvDataLoop(int vid, int pid, const QString &port, int *total,
                                  const std::string &localPath, const std::string &devicePath);

inline int get_device_descriptor(libusb_device_descriptor &descriptor, userDevice &device,
                                 const QString &port, SerialMatch how = SerialMatch::Prefix)
{
    return get_device_descriptor(&descriptor, &device, port, how);
}
inline int get_device_endpoint(libusb_device_descriptor &descriptor, userDevice &device)
{
    return get_device_endpoint(&descriptor, &device);
}
inline enLibUSBError USBSendRecvData(int vid, int pid, const QString &port,
                                     const unsigned char *request, int requestLength,
                                     unsigned char *reply, int replyCapacity, int &received)
{
    return USBSendRecvData(vid, pid, port, request, requestLength, reply, replyCapacity, &received);
}
inline enLibUSBError USBSendRecvDataLoop(int vid, int pid, const QString &port, int &total,
                                         const std::string &localPath,
                                         const std::string &devicePath)
{
    return USBSendRecvDataLoop(vid, pid, port, &total, localPath, devicePath);
}

#endif
