#ifndef TESTS_SUPPORT_USBPRINTEREMU_H
#define TESTS_SUPPORT_USBPRINTEREMU_H

// Emulated USB printers for tests, on umockdev: the real libusb talks to them
// through the usbfs ioctls that umockdev redirects into this process.
//
// How to use it
//   - Register the test with `vexa_add_test(... UMOCKDEV)` so it runs under
//     umockdev-wrapper, and link `usbprinteremu`.
//   - Create one `usbemu::UsbPrinterEmu` per test function (it owns the testbed;
//     destroying it removes every device). Create it before the code under
//     test starts libusb, which enumerates devices at libusb_init.
//   - Describe each device with a `usbemu::DeviceSpec` (ids, serial, interfaces,
//     endpoints, claim behaviour) and `AddDevice()` it; several devices may
//     exist at once (up to 80) and libusb lists them in the order they were
//     added.
//   - A device answers each bulk OUT transfer through its `Responder`, which
//     sees the OUT data and returns a `Reply`: how the OUT completes (whole,
//     short, stalled, never) and the packets the device then offers on bulk IN,
//     in order (or a `stream` that makes them one by one: endless streams).
//     A bulk IN with no packet waiting never completes, so the caller runs
//     into its own time-out. Responders run on umockdev's thread: compute,
//     never block. Scripted faults: `Reply::out` (short, stall, no
//     completion), `Reply::stallIn`, `DeviceSpec::claim` (kernel driver to
//     detach, busy without one, busy after the detach), `serialReadable`,
//     `hasSerialIndex`, `openable`.
//   - `RecordOf()` tells what the device saw: opens and closes of its node,
//     interfaces claimed, released, detached, re-attached, alternate settings
//     chosen, every bulk OUT (endpoint and data) and every bulk IN endpoint.
//     Closing is reported asynchronously; `WaitUntilClosed()` waits for it.
//   - Helpers build the usual replies: `NpaReply()` answers a command frame
//     (echoes its serial, CRC over bytes 8..min(n,255)-1), `FilePackets()`
//     cuts a file into file-data packets with or without the final 'Q'.
//
// Example: a printer with serial "SN42" that answers every command frame
// with return code 0 and the data "ok":
//   usbemu::UsbPrinterEmu emu;
//   usbemu::DeviceSpec spec = usbemu::DeviceSpec::Printer(0x300E, 0x30A1, "SN42");
//   spec.responder = [](const usbemu::OutTransfer &out) {
//       return usbemu::Reply::With(usbemu::NpaReply(out.data, 0, "ok"));
//   };
//   int dev = emu.AddDevice(spec);
//   ... run the code under test ...
//   QVERIFY(emu.WaitUntilClosed(dev));
//   QCOMPARE(emu.RecordOf(dev).claimed, std::vector<int>{0});
//
// A firmware download is bulk OUT blocks to 0x01 with no IN: leave the
// responder empty (the default accepts every OUT and offers nothing) and read
// the blocks from `RecordOf().outs`.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace usbemu {

struct Endpoint
{
    uint8_t address = 0x01;       // bit 7 set: IN
    uint8_t attributes = 0x02;    // low two bits: transfer type (2 bulk, 3 interrupt)
    uint16_t maxPacketSize = 512;
};

struct AltSetting
{
    uint8_t interfaceClass = 7;   // printer
    uint8_t interfaceSubClass = 1;
    uint8_t interfaceProtocol = 2;
    std::vector<Endpoint> endpoints;
};

// bInterfaceNumber is the interface's index in its configuration,
// bAlternateSetting the altsetting's index in the interface.
struct Interface
{
    std::vector<AltSetting> altSettings;
};

// bConfigurationValue is the configuration's index + 1.
struct Configuration
{
    std::vector<Interface> interfaces;
};

// What a claim of an interface meets.
enum class ClaimBehaviour {
    Free,                // the claim succeeds
    KernelDriver,        // a kernel driver holds it: EBUSY until it is detached
    BusyNoDriver,        // EBUSY and there is no kernel driver to detach
    BusyAfterDetach,     // a kernel driver detaches, but the interface stays busy
};

struct OutTransfer
{
    uint8_t endpoint = 0;
    QByteArray data;
};

struct Reply
{
    enum class Out {
        Accept,          // the whole OUT transfer is taken
        Short,           // `shortBy` bytes fewer than asked are taken
        Stall,           // the endpoint stalls (EPIPE)
        NoCompletion,    // the OUT never completes: the caller times out
    };
    Out out = Out::Accept;
    int shortBy = 1;
    std::vector<QByteArray> in;   // offered on bulk IN, one packet per IN transfer
    // Once `in` is used up, each further bulk IN asks this for its packet
    // (endless or long streams); false: nothing more, later INs time out.
    std::function<bool(QByteArray &packet)> stream;
    bool stallIn = false;         // the next bulk IN stalls instead

    static Reply With(const QByteArray &packet) { Reply r; r.in.push_back(packet); return r; }
    static Reply WithPackets(std::vector<QByteArray> packets) { Reply r; r.in = std::move(packets); return r; }
    static Reply Silent() { return Reply(); }
    static Reply OutFault(Out kind) { Reply r; r.out = kind; return r; }
};

using Responder = std::function<Reply(const OutTransfer &)>;

struct DeviceSpec
{
    uint16_t vid = 0x300E;
    uint16_t pid = 0x30A1;
    std::string serial = "SN0001";
    bool serialReadable = true;   // false: the serial's string descriptor request stalls
    bool hasSerialIndex = true;   // false: iSerialNumber is 0
    bool openable = true;         // false: no device node, libusb_open fails
    std::vector<Configuration> configurations;
    ClaimBehaviour claim = ClaimBehaviour::Free;
    Responder responder;          // empty: accept every OUT, offer nothing

    // One configuration, one printer interface (class 7) with bulk OUT 0x01
    // and bulk IN 0x81.
    static DeviceSpec Printer(uint16_t vid, uint16_t pid, const std::string &serial);
    static Configuration PrinterConfiguration(uint8_t outEp = 0x01, uint8_t inEp = 0x81);
};

struct Record
{
    int opens = 0;
    int closes = 0;
    std::vector<int> claimed;
    std::vector<int> released;
    std::vector<int> detached;
    std::vector<int> attached;
    std::vector<std::pair<int, int>> altSettingsSet;   // (interface, altsetting)
    std::vector<OutTransfer> outs;
    std::vector<uint8_t> inEndpoints;
    int discarded = 0;                                 // URBs cancelled by the caller
};

class UsbPrinterEmu
{
public:
    UsbPrinterEmu();
    ~UsbPrinterEmu();
    UsbPrinterEmu(const UsbPrinterEmu &) = delete;
    UsbPrinterEmu &operator=(const UsbPrinterEmu &) = delete;

    // True when the process runs under umockdev-wrapper.
    static bool InMockEnvironment();

    // Adds a device and returns its index (0, 1, ... in order of adding).
    int AddDevice(const DeviceSpec &spec);
    void SetResponder(int device, Responder responder);
    Record RecordOf(int device) const;
    // Waits until every open of the device's node has been closed again.
    bool WaitUntilClosed(int device, int timeoutMs = 2000) const;
    // Whether a kernel driver is bound to the interface now.
    bool KernelDriverBound(int device, int interfaceNumber) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// A reply frame of the printer command protocol answering `request`: magic,
// CRC-32 big-endian over bytes 8..min(n,255)-1, the request's serial, length
// field n-18, kind `kind`, return code at byte 28 and `data` from byte 29.
QByteArray NpaReply(const QByteArray &request, uint8_t returnCode, const QByteArray &data,
                    char kind = 'Q');

// `content` as file-data packets of at most `payloadPerPacket` bytes each
// (28-byte header, return code, little-endian payload length at 29..30, two
// unused bytes, payload from 33); the last one is marked 'Q' when `endWithQ`.
// An empty content gives one packet without payload.
std::vector<QByteArray> FilePackets(const QByteArray &content, int payloadPerPacket,
                                    bool endWithQ);

}  // namespace usbemu

#endif
