/*
 * Runs the libusb helpers against emulated printers. A test describes its devices as DeviceSpec
 * values, whose responder answers each bulk OUT transfer, adds them to a UsbPrinterEmu and calls
 * the helper. It then compares the result with the emulator's Record of opens, claims, transfers
 * and releases. Three paths are covered: one request with one reply, a file fetch in many packets
 * to a local file, and the separate search, claim and release steps the firmware updater uses.
 * Those steps need init_libusb first and libusb_exit last.
 */
#include "UtilLibusb.h"
#include "usbprinteremu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using usbemu::ClaimBehaviour;
using usbemu::DeviceSpec;
using usbemu::Reply;

// Lets QTest::addColumn and QFETCH carry whole device lists as test data.
Q_DECLARE_METATYPE(std::vector<usbemu::DeviceSpec>)

namespace {

// The model name stands percent-encoded before the question mark and the serial wanted after
// "serial=". It fits the device made by Printer("SN0001").
const QString kPort = QStringLiteral("KR8850%20Pro?serial=SN0001");
// Ten bytes, so the reply from EchoWithPrefix is 13 bytes long.
const QByteArray kRequest = QByteArray::fromHex("a5010203040506070809");

// The default product id is the one the tests search for; a row passes another to get a device
// that must not match.
DeviceSpec Printer(const std::string &serial, uint16_t pid = 0x30A1)
{
    return DeviceSpec::Printer(0x300E, pid, serial);
}

// A printer whose printer interface sits behind another interface or in an
// alternate setting.
DeviceSpec WithConfiguration(const usbemu::Configuration &cfg)
{
    // The default configuration is replaced, not extended, so the device offers just the
    // interfaces in cfg.
    DeviceSpec spec = Printer("SN0001");
    spec.configurations = {cfg};
    return spec;
}

usbemu::AltSetting Alt(uint8_t cls, std::vector<usbemu::Endpoint> eps)
{
    usbemu::AltSetting alt;
    alt.interfaceClass = cls;
    alt.endpoints = std::move(eps);
    return alt;
}

// The fields are address, attributes and packet size. Bit 7 of the address marks the IN direction,
// so 0x81 is endpoint 1 towards the host. Attribute 2 means bulk and 3 interrupt.
const usbemu::Endpoint kBulkOut{0x01, 0x02, 512};
const usbemu::Endpoint kBulkIn{0x81, 0x02, 512};

// The reply is built from the request, so a correct reply also proves that the request arrived
// unchanged.
Reply EchoWithPrefix(const usbemu::OutTransfer &out)
{
    return Reply::With("re:" + out.data);
}

// The device keeps every file-data packet to itself until the fetch asks.
QByteArray Content(int n)
{
    // A repeating alphabet instead of one repeated byte, so that swapped or shifted pieces show in
    // a comparison.
    QByteArray c(n, '\0');
    for (int i = 0; i < n; ++i)
        c[i] = char('a' + i % 26);
    return c;
}

// Counts whole packets with their headers, which is what the fetch reports as its total; the file
// it writes is smaller.
int TotalSize(const std::vector<QByteArray> &packets)
{
    int n = 0;
    for (const QByteArray &p : packets)
        n += int(p.size());
    return n;
}

// The target the firmware updater fills before its direct search.
userDevice PrinterTarget()
{
    // Only the search criteria are filled in. get_device_descriptor then sets dev and devList, and
    // get_device_endpoint the interface number and the endpoints.
    userDevice device;
    device.vid = 0x300E;
    device.pid = 0x30A1;
    device.interfaceClass = kUSBPrinterClass;
    device.transferType = kUSBBulkTransfer;
    return device;
}

bool WriteFile(const QString &path, const QByteArray &content)
{
    // WriteOnly alone truncates, so earlier content does not survive under the new.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // An absent file gives a marker text, because an empty array would equal the expected content
    // of an empty fetched file.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

}  // namespace

class TestUtilLibusb : public QObject
{
    Q_OBJECT
private slots:
    // When this fails QTest runs none of the tests below, which all depend on the emulated bus.
    void initTestCase()
    {
        QVERIFY2(usbemu::UsbPrinterEmu::InMockEnvironment(), "run under umockdev-wrapper");
    }

    // Each row gives the bus, the port, the expected return value, the index of the device that
    // must receive the request and the interface to be claimed. -2 means no device was chosen, -3
    // that the chosen one has no suitable interface, and -5 that its interface could not be
    // claimed.
    void exchangeFindsDeviceAndInterface_data()
    {
        QTest::addColumn<std::vector<DeviceSpec>>("devices");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("usedDevice");     // -1: no exchange reached a device
        QTest::addColumn<int>("interfaceNo");

        QTest::newRow("one printer, serial matches")
            << std::vector<DeviceSpec>{Printer("SN0001")} << kPort << 0 << 0 << 0;
        QTest::newRow("no device with the ids")
            << std::vector<DeviceSpec>{Printer("SN0001", 0x30A2)} << kPort << -2 << -1 << 0;
        QTest::newRow("no devices at all") << std::vector<DeviceSpec>{} << kPort << -2 << -1 << 0;
        // With no serial to compare, the first device is taken and the second must stay without
        // traffic.
        QTest::newRow("port without serial takes the first that opens")
            << std::vector<DeviceSpec>{Printer("X1"), Printer("X2")}
            << QStringLiteral("KR8850%20Pro?") << 0 << 0 << 0;
        // The wanted serial needs to match only the start of the device's, without regard to case:
        // "abc123" fits "ABC123XYZ".
        QTest::newRow("serial prefix in other case matches")
            << std::vector<DeviceSpec>{Printer("ABC123XYZ")}
            << QStringLiteral("KR8850%20Pro?serial=abc123") << 0 << 0 << 0;
        // "%43" is the letter C, so the port asks for "ABC".
        QTest::newRow("percent-encoded serial is decoded")
            << std::vector<DeviceSpec>{Printer("ABC")}
            << QStringLiteral("KR8850%20Pro?serial=AB%43") << 0 << 0 << 0;
        // The prefix rule works one way only: "SN00" is the start of the wanted "SN0001", but the
        // device must have all of the wanted characters.
        QTest::newRow("device serial shorter than wanted")
            << std::vector<DeviceSpec>{Printer("SN00")} << kPort << -2 << -1 << 0;
        QTest::newRow("second printer reached when first serial differs")
            << std::vector<DeviceSpec>{Printer("OTHER"), Printer("SN0001")} << kPort << 0 << 1 << 0;
        // A device that cannot be opened does not end the search; the next one with the same ids
        // is tried.
        DeviceSpec closed = Printer("SN0001");
        closed.openable = false;
        QTest::newRow("second printer reached when first does not open")
            << std::vector<DeviceSpec>{closed, Printer("SN0001")} << kPort << 0 << 1 << 0;
        // Here the device opens but its serial cannot be read, which also counts as no match and
        // moves the search on.
        DeviceSpec unreadable = Printer("SN0001");
        unreadable.serialReadable = false;
        QTest::newRow("second printer reached when first serial unreadable")
            << std::vector<DeviceSpec>{unreadable, Printer("SN0001")} << kPort << 0 << 1 << 0;
        // The port names a serial and this device declares none, so it is not taken as a fallback
        // even though its ids fit.
        DeviceSpec noIndex = Printer("SN0001");
        noIndex.hasSerialIndex = false;
        QTest::newRow("printer without serial descriptor is passed over")
            << std::vector<DeviceSpec>{noIndex} << kPort << -2 << -1 << 0;
        QTest::newRow("no printer matches the serial")
            << std::vector<DeviceSpec>{Printer("A"), Printer("B")} << kPort << -2 << -1 << 0;
        // The class and the transfer type are right, yet the OUT address has to be 0x01. The
        // device itself was found, hence -3 and not -2.
        QTest::newRow("bulk OUT not 0x01")
            << std::vector<DeviceSpec>{WithConfiguration(DeviceSpec::PrinterConfiguration(0x02, 0x81))}
            << kPort << -3 << -1 << 0;
        // Class 8 is mass storage. Its endpoints are the right ones, so the class alone must rule
        // it out.
        usbemu::Configuration storage;
        storage.interfaces = {usbemu::Interface{{Alt(8, {kBulkOut, kBulkIn})}}};
        QTest::newRow("no printer-class interface")
            << std::vector<DeviceSpec>{WithConfiguration(storage)} << kPort << -3 << -1 << 0;
        // The class is 7, printer, and the addresses fit, but attribute 3 is interrupt and the
        // exchange needs bulk.
        usbemu::Configuration interruptOnly;
        interruptOnly.interfaces = {usbemu::Interface{{Alt(7, {{0x01, 0x03, 64}, {0x81, 0x03, 64}})}}};
        QTest::newRow("printer interface with interrupt endpoints only")
            << std::vector<DeviceSpec>{WithConfiguration(interruptOnly)} << kPort << -3 << -1 << 0;
        // Interface 0 has the same endpoints under the storage class, so a search by endpoints
        // alone would claim the wrong interface.
        usbemu::Configuration second;
        second.interfaces = {usbemu::Interface{{Alt(8, {kBulkOut, kBulkIn})}},
                             usbemu::Interface{{Alt(7, {kBulkOut, kBulkIn})}}};
        QTest::newRow("printer interface is interface 1")
            << std::vector<DeviceSpec>{WithConfiguration(second)} << kPort << 0 << 0 << 1;
        // Setting 0 offers bulk OUT at 0x02 and only setting 1 has it at 0x01, so the search must
        // look past the first setting. The interface number stays 0.
        usbemu::Configuration alt;
        alt.interfaces = {usbemu::Interface{{Alt(7, {{0x02, 0x02, 512}, kBulkIn}),
                                             Alt(7, {kBulkOut, kBulkIn})}}};
        QTest::newRow("printer endpoints in alternate setting 1")
            << std::vector<DeviceSpec>{WithConfiguration(alt)} << kPort << 0 << 0 << 0;
        // A bound kernel driver has to be detached before the claim and bound again after the
        // release.
        DeviceSpec driver = Printer("SN0001");
        driver.claim = ClaimBehaviour::KernelDriver;
        QTest::newRow("kernel driver detached and re-attached")
            << std::vector<DeviceSpec>{driver} << kPort << 0 << 0 << 0;
        DeviceSpec busy = Printer("SN0001");
        busy.claim = ClaimBehaviour::BusyNoDriver;
        QTest::newRow("busy interface without a driver to detach")
            << std::vector<DeviceSpec>{busy} << kPort << -5 << -1 << 0;
        // The detach works but the claim still fails. The driver must be bound again on this error
        // path too.
        DeviceSpec stubborn = Printer("SN0001");
        stubborn.claim = ClaimBehaviour::BusyAfterDetach;
        QTest::newRow("interface busy after the detach")
            << std::vector<DeviceSpec>{stubborn} << kPort << -5 << -1 << 0;
    }

    void exchangeFindsDeviceAndInterface()
    {
        QFETCH(std::vector<DeviceSpec>, devices);
        QFETCH(QString, port);
        QFETCH(int, result);
        QFETCH(int, usedDevice);
        QFETCH(int, interfaceNo);

        usbemu::UsbPrinterEmu emu;
        // Each spec is copied so that the responder can be set; the fetched list stays as it was
        // for the checks below.
        for (DeviceSpec spec : devices) {
            spec.responder = EchoWithPrefix;
            QVERIFY(emu.AddDevice(spec) >= 0);
        }
        unsigned char reply[1024] = {0};
        // Starts at -1, so the 0 expected on failure must have been written by the call.
        int received = -1;
        const int rv = USBSendRecvData(0x300E, 0x30A1, port,
                                       reinterpret_cast<const unsigned char *>(kRequest.constData()),
                                       int(kRequest.size()), reply, sizeof reply, received);
        QCOMPARE(rv, result);

        for (int i = 0; i < int(devices.size()); ++i) {
            // Waits until the emulator has seen the close, since the record is compared only once
            // it is complete.
            QVERIFY(emu.WaitUntilClosed(i));
            const usbemu::Record rec = emu.RecordOf(i);
            // Holds for every device on the bus, also those opened just to read the serial and
            // then passed over: each open is closed and each claim released.
            QCOMPARE(rec.closes, rec.opens);
            QCOMPARE(rec.released, rec.claimed);
            // A driver that was bound before is bound again afterwards.
            QCOMPARE(emu.KernelDriverBound(i, interfaceNo),
                     devices[size_t(i)].claim == ClaimBehaviour::KernelDriver ||
                         devices[size_t(i)].claim == ClaimBehaviour::BusyAfterDetach);
            // In failing rows usedDevice is -1 and equals no index, so no device at all may have
            // received data.
            if (i != usedDevice) {
                QVERIFY(rec.outs.empty());
                continue;
            }
            QCOMPARE(rec.claimed, std::vector<int>{interfaceNo});
            QCOMPARE(rec.outs.size(), size_t(1));
            QCOMPARE(rec.outs[0].endpoint, uint8_t(0x01));
            QCOMPARE(rec.outs[0].data, kRequest);
            // One reply takes exactly one bulk IN transfer.
            QCOMPARE(rec.inEndpoints, std::vector<uint8_t>{0x81});
        }
        if (result == 0) {
            QCOMPARE(received, int(kRequest.size()) + 3);
            QCOMPARE(QByteArray(reinterpret_cast<char *>(reply), received), "re:" + kRequest);
        } else {
            QCOMPARE(received, 0);
        }
    }

    // Covers the choice of alternate setting in both directions. When the endpoints are in setting
    // 1 it must be selected after the claim; when setting 0 fits, no selection request may be
    // sent.
    void alternateSettingIsSelectedWhenNotZero()
    {
        usbemu::UsbPrinterEmu emu;
        usbemu::Configuration cfg;
        cfg.interfaces = {usbemu::Interface{{Alt(7, {{0x02, 0x02, 512}, kBulkIn}),
                                             Alt(7, {kBulkOut, kBulkIn})}}};
        const int dev = emu.AddDevice(WithConfiguration(cfg));
        unsigned char reply[64];
        int received = 0;
        USBSendRecvData(0x300E, 0x30A1, kPort, reinterpret_cast<const unsigned char *>("x"), 1,
                        reply, sizeof reply, received);
        // The pair is interface number and setting: interface 0, setting 1.
        const std::vector<std::pair<int, int>> expected{{0, 1}};
        QCOMPARE(emu.RecordOf(dev).altSettingsSet, expected);

        usbemu::UsbPrinterEmu plain;
        const int dev0 = plain.AddDevice(Printer("SN0001"));
        USBSendRecvData(0x300E, 0x30A1, kPort, reinterpret_cast<const unsigned char *>("x"), 1,
                        reply, sizeof reply, received);
        QVERIFY(plain.RecordOf(dev0).altSettingsSet.empty());
    }

    // Sends a command frame instead of free bytes. The frame has the mark in bytes 0 to 3 and four
    // recognisable bytes from 8 on, which must come back at the same place in the reply.
    void commandFrameReplyComesBack()
    {
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = Printer("SN0001");
        spec.responder = [](const usbemu::OutTransfer &out) {
            return Reply::With(usbemu::NpaReply(out.data, 0, "net"));
        };
        emu.AddDevice(spec);
        QByteArray request(28, '\0');
        request.replace(0, 4, "KPMV");
        request.replace(8, 4, "\x11\x22\x33\x44");
        unsigned char reply[1024];
        int received = 0;
        // This call passes the count by pointer, while the tests above use the overload that takes
        // a reference.
        QCOMPARE(USBSendRecvData(0x300E, 0x30A1, kPort,
                                 reinterpret_cast<const unsigned char *>(request.constData()), 28,
                                 reply, sizeof reply, &received),
                 USB_SUCCESS);
        // 29 bytes come before the payload and "net" adds three.
        QCOMPARE(received, 32);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(reply) + 8, 4), QByteArray("\x11\x22\x33\x44"));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(reply) + 29, 3), QByteArray("net"));
    }

    // -6 stands for a failed bulk OUT and -7 for a failed bulk IN. The kind is kept as an int and
    // turned back into Reply::Out in the test.
    void transferFaults_data()
    {
        QTest::addColumn<int>("outKind");
        QTest::addColumn<bool>("stallIn");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("result");

        QTest::newRow("short bulk OUT") << int(Reply::Out::Short) << false << false << -6;
        QTest::newRow("stalled bulk OUT") << int(Reply::Out::Stall) << false << false << -6;
        QTest::newRow("stalled bulk IN") << int(Reply::Out::Accept) << true << false << -7;
        // The two time-outs take 3 s each.
        QTest::newRow("bulk OUT never completes") << int(Reply::Out::NoCompletion) << false << true << -6;
        QTest::newRow("no reply: bulk IN times out") << int(Reply::Out::Accept) << false << true << -7;
    }

    void transferFaults()
    {
        QFETCH(int, outKind);
        QFETCH(bool, stallIn);
        QFETCH(bool, silent);
        QFETCH(int, result);

        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = Printer("SN0001");
        spec.responder = [=](const usbemu::OutTransfer &) {
            // The text is offered even where OUT fails or IN stalls, so a reply that was read by
            // mistake would show in the count.
            Reply r = silent ? Reply::Silent() : Reply::With("never read");
            r.out = Reply::Out(outKind);
            r.stallIn = stallIn;
            return r;
        };
        const int dev = emu.AddDevice(spec);
        unsigned char reply[1024];
        int received = -1;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(USBSendRecvData(0x300E, 0x30A1, kPort,
                                 reinterpret_cast<const unsigned char *>(kRequest.constData()),
                                 int(kRequest.size()), reply, sizeof reply, &received),
                 result);
        // The time-out is 3 s; 100 ms are allowed for timer inaccuracy.
        if (silent)
            QVERIFY(timer.elapsed() >= 2900);
        QCOMPARE(received, 0);
        QVERIFY(emu.WaitUntilClosed(dev));
        const usbemu::Record rec = emu.RecordOf(dev);
        // The claim happened before the fault in every row, so the release must follow in every
        // row as well.
        QCOMPARE(rec.claimed, std::vector<int>{0});
        QCOMPARE(rec.released, std::vector<int>{0});
        // After a failed OUT no read may be tried, so only the -7 rows have one IN transfer.
        QCOMPARE(rec.inEndpoints.size(), size_t(result == -7 ? 1 : 0));
    }

    // Codes -2 to -5 share the connection text, and -6 and -7 share the communication text. Any
    // code outside 0 to -7, a positive one included, gets the text for an unknown error, and 0
    // gives an empty string.
    void errorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const QString connect = QStringLiteral("连接打印机失败，请检查连接状态！");
        const QString comm = QStringLiteral("与打印机通信失败，请检查打印机状态并重新尝试！");
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("-1") << -1 << QStringLiteral("设备接口初始化失败！");
        for (int c : {-2, -3, -4, -5})
            QTest::addRow("%d", c) << c << connect;
        QTest::newRow("-6") << -6 << comm;
        QTest::newRow("-7") << -7 << comm;
        for (int c : {-8, -9, -10, 1})
            QTest::addRow("%d", c) << c << QStringLiteral("未知错误！");
    }

    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(LibUSBErrorText(code), text);
    }

    // The firmware updater calls the search directly: a failed search leaves
    // nothing for it to free.
    void directSearchFreesTheListWhenNothingMatches()
    {
        usbemu::UsbPrinterEmu emu;
        emu.AddDevice(Printer("OTHER"));
        QCOMPARE(init_libusb(), 0);
        userDevice device = PrinterTarget();
        libusb_device_descriptor desc{};
        QCOMPARE(get_device_descriptor(&desc, &device, kPort), -2);
        // Both pointers are null after the failed search, so a caller that frees only what is set
        // has nothing left to do.
        QVERIFY(device.dev == nullptr);
        QVERIFY(device.devList == nullptr);

        emu.AddDevice(Printer("SN0001"));
        // The printer was added while libusb was running, so a new session is started and reads
        // the bus afresh.
        libusb_exit(nullptr);
        QCOMPARE(init_libusb(), 0);
        QCOMPARE(get_device_descriptor(desc, device, kPort), 0);
        // The device belongs to the list kept in devList, so the list must stay allocated while
        // dev is in use.
        QVERIFY(device.dev != nullptr);
        QCOMPARE(desc.idProduct, uint16_t(0x30A1));
        QCOMPARE(get_device_endpoint(desc, device), 0);
        QCOMPARE(device.epOut, uint8_t(0x01));
        QCOMPARE(device.epIn, uint8_t(0x81));
        QCOMPARE(device.interfaceNumber, uint8_t(0));
        // Frees the list and clears the pointer. This comes before libusb_exit, which ends the
        // session the devices belong to.
        free_device_list(device);
        QVERIFY(device.devList == nullptr);
        libusb_exit(nullptr);
    }

    // What the firmware updater does with the search: blocks of up to 1 MiB
    // to 0x01 and no bulk IN.
    void firmwareBlocksReachTheDevice()
    {
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = Printer("SN0001");
        // With a driver bound, open_and_claim must report detached as true, and that flag later
        // tells release_and_close to bind the driver again.
        spec.claim = ClaimBehaviour::KernelDriver;
        const int dev = emu.AddDevice(spec);
        QCOMPARE(init_libusb(), 0);
        userDevice device = PrinterTarget();
        libusb_device_descriptor desc{};
        QCOMPARE(get_device_descriptor(&desc, &device, kPort), 0);
        QCOMPARE(get_device_endpoint(&desc, &device), 0);
        libusb_device_handle *handle = nullptr;
        bool detached = false;
        int err = 0;
        QCOMPARE(open_and_claim(device, handle, detached, err), 0);
        QVERIFY(detached);
        // 2.5 MiB with blocks of 1 MiB gives three transfers: two full ones and a last one of 512
        // KiB.
        const QByteArray firmware = Content(2 * 1024 * 1024 + 512 * 1024);
        const int block = 1024 * 1024;
        for (int off = 0; off < firmware.size(); off += block) {
            // mid copies the block, which supplies the writable buffer libusb_bulk_transfer asks
            // for. Near the end it returns only the bytes that are left.
            QByteArray chunk = firmware.mid(off, block);
            int sent = 0;
            QCOMPARE(libusb_bulk_transfer(handle, device.epOut,
                                          reinterpret_cast<unsigned char *>(chunk.data()),
                                          int(chunk.size()), &sent, kUSBTimeoutMs),
                     0);
            QCOMPARE(sent, int(chunk.size()));
        }
        // The order matters: the handle is closed first, then the device list freed, and the
        // session ended last.
        release_and_close(device, handle, detached);
        free_device_list(device);
        libusb_exit(nullptr);

        const usbemu::Record rec = emu.RecordOf(dev);
        QCOMPARE(rec.outs.size(), size_t(3));
        QByteArray received;
        for (const usbemu::OutTransfer &out : rec.outs) {
            QCOMPARE(out.endpoint, uint8_t(0x01));
            received += out.data;
        }
        QCOMPARE(rec.outs[0].data.size(), block);
        QCOMPARE(received, firmware);
        // The updater only sends, so a bulk IN here would be a read nobody asked for.
        QVERIFY(rec.inEndpoints.empty());
        // The driver was bound again once, on interface 0.
        QCOMPARE(rec.attached, std::vector<int>{0});
        QVERIFY(emu.KernelDriverBound(dev, 0));
        QVERIFY(emu.WaitUntilClosed(dev));
    }

    // Each pair of hex bytes is one endpoint, address first: "01028102" is bulk 0x01 followed by
    // bulk 0x81.
    void endpointMatch_data()
    {
        QTest::addColumn<QByteArray>("endpoints");   // address, attributes pairs
        QTest::addColumn<bool>("matches");
        QTest::addColumn<int>("epIn");
        QTest::addColumn<int>("epOut");
        QTest::newRow("bulk pair") << QByteArray::fromHex("01028102") << true << 0x81 << 0x01;
        // Both directions occur twice, and the last of each counts: OUT goes from 0x01 to 0x03 and
        // IN from 0x81 to 0x82.
        QTest::newRow("later replaces earlier")
            << QByteArray::fromHex("0102810203028202") << true << 0x82 << 0x03;
        // Without a bulk IN there is no match, yet the OUT address found on the way stays in the
        // target. A caller must go by the return value and not by epOut.
        QTest::newRow("interrupt ignored") << QByteArray::fromHex("01028303") << false << 0 << 0x01;
        QTest::newRow("none") << QByteArray() << false << 0 << 0;
    }

    void endpointMatch()
    {
        QFETCH(QByteArray, endpoints);
        QFETCH(bool, matches);
        QFETCH(int, epIn);
        QFETCH(int, epOut);
        std::vector<libusb_endpoint_descriptor> eps(size_t(endpoints.size() / 2));
        for (size_t i = 0; i < eps.size(); ++i) {
            eps[i] = {};
            eps[i].bEndpointAddress = uint8_t(endpoints[int(2 * i)]);
            eps[i].bmAttributes = uint8_t(endpoints[int(2 * i + 1)]);
        }
        libusb_interface_descriptor alt{};
        alt.bNumEndpoints = uint8_t(eps.size());
        // The descriptor only points into the vector, so eps must live until the match is done.
        // For the row without endpoints the count is 0 and nothing is read.
        alt.endpoint = eps.data();
        userDevice device;
        // 2 is the bulk transfer type that the attributes are compared with; the interface class
        // is not set because this function is tested on endpoints alone.
        device.transferType = 2;
        QCOMPARE(match_with_endpoint(&alt, &device), matches);
        QCOMPARE(int(device.epIn), epIn);
        QCOMPARE(int(device.epOut), epOut);
    }

    // Pairs the packets a printer sends with the file that must result from them.
    void fileFetch_data()
    {
        QTest::addColumn<std::vector<QByteArray>>("packets");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray content = Content(150000);
        QTest::newRow("several packets") << usbemu::FilePackets(content, 60000, true) << content;
        QTest::newRow("empty file") << usbemu::FilePackets(QByteArray(), 100, true) << QByteArray();
        // This packet stops right after the 'Q' at offset 18, which marks the last one. It carries
        // no payload, so it must end the fetch without adding bytes to "abc".
        QByteArray bare(19, '\0');
        bare[18] = 'Q';
        QTest::newRow("19-byte last packet adds nothing")
            << std::vector<QByteArray>{usbemu::FilePackets("abc", 10, false)[0], bare} << QByteArray("abc");
        QByteArray overlong = usbemu::FilePackets("hello", 10, true)[0];
        // Only the five bytes of "hello" are there, so the fetch must go by the received size and
        // not copy up to the claimed length.
        overlong[29] = char(200);   // claims more payload than it carries
        QTest::newRow("payload length beyond the packet") << std::vector<QByteArray>{overlong}
                                                          << QByteArray("hello");
    }

    void fileFetch()
    {
        QFETCH(std::vector<QByteArray>, packets);
        QFETCH(QByteArray, expected);

        QTemporaryDir tmp;
        const QString local = tmp.filePath("print.log.lz5");
        // The old text is longer than the three short results, so a tail left from it would show
        // in the comparison.
        QVERIFY(WriteFile(local, "an older, longer file that must be replaced entirely"));

        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = Printer("SN0001");
        spec.responder = [packets](const usbemu::OutTransfer &) { return Reply::WithPackets(packets); };
        const int dev = emu.AddDevice(spec);
        int total = -1;
        QCOMPARE(USBSendRecvDataLoop(0x300E, 0x30A1, kPort, total, local.toStdString(),
                                     "/logs/print.log.lz5"),
                 USB_SUCCESS);
        // The total is what came over the bus, headers included, and so differs from the size of
        // the file.
        QCOMPARE(total, TotalSize(packets));
        QCOMPARE(ReadAll(local), expected);
        // A temporary file left beside the result would appear in this listing.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{"print.log.lz5"});

        const usbemu::Record rec = emu.RecordOf(dev);
        QCOMPARE(rec.outs.size(), size_t(1));
        const QByteArray frame = rec.outs[0].data;
        // 48 is the 29 bytes before the path plus the 19 characters of the remote path. Byte 28
        // holds that length.
        QCOMPARE(frame.size(), 48);
        QCOMPARE(frame.left(4), QByteArray("KPMV"));
        QCOMPARE(frame.mid(20, 5), QByteArray::fromHex("020700" "0d01"));
        QCOMPARE(int(frame[28]), 19);
        QCOMPARE(frame.mid(29), QByteArray("/logs/print.log.lz5"));
        // One read for each packet and none after the last, as a further read would have to wait
        // for the time-out.
        QCOMPARE(rec.inEndpoints.size(), packets.size());
        QVERIFY(emu.WaitUntilClosed(dev));
        QCOMPARE(rec.released, std::vector<int>{0});
    }

    // Takes 3 s: the printer stops without its end packet.
    void fileFetchWithoutEndPacketKeepsTheEarlierFile()
    {
        QTemporaryDir tmp;
        const QString local = tmp.filePath("error.log.lz5");
        QVERIFY(WriteFile(local, "complete earlier fetch"));

        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = Printer("SN0001");
        // The third argument is false, so all the data arrives but nothing marks its end.
        const std::vector<QByteArray> packets = usbemu::FilePackets(Content(5000), 1000, false);
        spec.responder = [packets](const usbemu::OutTransfer &) { return Reply::WithPackets(packets); };
        const int dev = emu.AddDevice(spec);
        int total = -1;
        // Running out of packets is a receive error, however complete the data looks. The local
        // file is replaced only after the end packet, so the earlier fetch survives.
        QCOMPARE(USBSendRecvDataLoop(0x300E, 0x30A1, kPort, &total, local.toStdString(),
                                     "/logs/error.log.lz5"),
                 USB_ERROR_RECV);
        // The bytes received before the time-out are still reported.
        QCOMPARE(total, TotalSize(packets));
        QCOMPARE(ReadAll(local), QByteArray("complete earlier fetch"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{"error.log.lz5"});
        QVERIFY(emu.WaitUntilClosed(dev));
        QCOMPARE(emu.RecordOf(dev).released, std::vector<int>{0});
    }

    void fileFetchStopsAtTheSizeCap()
    {
        QTemporaryDir tmp;
        const QString local = tmp.filePath("print.log.lz5");
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = Printer("SN0001");
        const QByteArray packet = usbemu::FilePackets(Content(65000), 65000, false)[0];
        spec.responder = [packet](const usbemu::OutTransfer &) {
            Reply r;
            // Returns true each time and so supplies the same packet without end; only the cap in
            // the fetch can stop it.
            r.stream = [packet](QByteArray &p) { p = packet; return true; };
            return r;
        };
        emu.AddDevice(spec);
        int total = 0;
        QCOMPARE(USBSendRecvDataLoop(0x300E, 0x30A1, kPort, &total, local.toStdString(), "/x"),
                 USB_ERROR_RECV);
        // The total may pass the cap by at most one packet, because a packet is counted before the
        // cap is checked.
        QVERIFY(total > kUSBFileFetchMaxTotal);
        QVERIFY(total <= kUSBFileFetchMaxTotal + packet.size());
        // No file existed before, so neither a partial result nor a temporary file may be there
        // now.
        QVERIFY(QDir(tmp.path()).entryList(QDir::Files).isEmpty());
    }

    // The request is accepted and the first read stalls. The total becomes 0 instead of staying at
    // -1, since the transfer had begun by then.
    void fileFetchStalledInLeavesNoFile()
    {
        QTemporaryDir tmp;
        const QString local = tmp.filePath("print.log.lz5");
        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = Printer("SN0001");
        spec.responder = [](const usbemu::OutTransfer &) {
            Reply r = Reply::Silent();
            r.stallIn = true;
            return r;
        };
        emu.AddDevice(spec);
        int total = -1;
        QCOMPARE(USBSendRecvDataLoop(0x300E, 0x30A1, kPort, &total, local.toStdString(), "/x"),
                 USB_ERROR_RECV);
        QCOMPARE(total, 0);
        QVERIFY(QDir(tmp.path()).entryList(QDir::Files).isEmpty());
    }

    void fileFetchRefusesBadLocalPaths_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("folder in place of the file") << "folder";
        QTest::newRow("symbolic link") << "link";
    }

    // The local path is checked before the device is touched: the printer is never opened and
    // total keeps its -1. Nothing is repaired on the way either, so no folder is created, no
    // folder removed and no link followed or replaced.
    void fileFetchRefusesBadLocalPaths()
    {
        QFETCH(QString, kind);
        QTemporaryDir tmp;
        QString local = tmp.filePath("print.log.lz5");
        const QString target = tmp.filePath("target");
        QVERIFY(WriteFile(target, "untouched"));
        if (kind == "missing")
            local = tmp.filePath("no/such/folder/print.log.lz5");
        else if (kind == "folder")
            QVERIFY(QDir(tmp.path()).mkdir("print.log.lz5"));
        else
            QVERIFY(QFile::link(target, local));

        usbemu::UsbPrinterEmu emu;
        DeviceSpec spec = Printer("SN0001");
        // The printer would answer with a complete file, so the refusal can come only from the
        // local path.
        spec.responder = [](const usbemu::OutTransfer &) {
            return Reply::WithPackets(usbemu::FilePackets("new", 10, true));
        };
        const int dev = emu.AddDevice(spec);
        int total = -1;
        QCOMPARE(USBSendRecvDataLoop(0x300E, 0x30A1, kPort, &total, local.toStdString(), "/x"),
                 USB_ERROR_FILE);
        QCOMPARE(total, -1);
        QCOMPARE(emu.RecordOf(dev).opens, 0);
        QCOMPARE(ReadAll(target), QByteArray("untouched"));
        // For "missing" only "target" is there. In the other two rows the folder or link at the
        // local name is still there as well, which makes two.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(),
                 kind == "missing" ? 1 : 2);
    }

    // The only printer has another serial, so the fetch ends in the search. total keeps its -1,
    // the earlier file its content, and no second file may lie beside it.
    void fileFetchDeviceFailuresKeepTheEarlierFile()
    {
        QTemporaryDir tmp;
        const QString local = tmp.filePath("print.log.lz5");
        QVERIFY(WriteFile(local, "earlier"));
        usbemu::UsbPrinterEmu emu;
        emu.AddDevice(Printer("OTHER"));
        int total = -1;
        QCOMPARE(USBSendRecvDataLoop(0x300E, 0x30A1, kPort, &total, local.toStdString(), "/x"),
                 USB_ERROR_SEARCH);
        QCOMPARE(total, -1);
        QCOMPARE(ReadAll(local), QByteArray("earlier"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 1);
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The .moc file
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestUtilLibusb)
#include "TestUtilLibusb.moc"
