// glib names a struct member "signals", which Qt defines as a macro: glib first.
#include <umockdev.h>

#include "usbprinteremu.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace usbemu {

namespace {

constexpr uint8_t kUsbDirIn = 0x80;
constexpr uint8_t kReqGetDescriptor = 0x06;
constexpr uint8_t kDtString = 0x03;
constexpr uint16_t kLangEnUs = 0x0409;

void Put16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(uint8_t(x & 0xff));
    v.push_back(uint8_t(x >> 8));
}

// Device descriptor followed by every configuration with its interface and
// endpoint descriptors: the layout of the sysfs "descriptors" attribute.
std::vector<uint8_t> BuildDescriptors(const DeviceSpec &spec)
{
    std::vector<uint8_t> out = {18, 1};
    Put16(out, 0x0200);
    out.insert(out.end(), {0, 0, 0, 64});
    Put16(out, spec.vid);
    Put16(out, spec.pid);
    Put16(out, 0x0100);
    // String indexes 1, 2 and 3 name the manufacturer, product and serial; AnswerControl must
    // serve the same numbers. Index 0 tells the host that there is no serial string.
    out.insert(out.end(), {1, 2, uint8_t(spec.hasSerialIndex ? 3 : 0),
                           uint8_t(spec.configurations.size())});
    for (size_t c = 0; c < spec.configurations.size(); ++c) {
        const Configuration &cfg = spec.configurations[c];
        std::vector<uint8_t> body;
        for (size_t i = 0; i < cfg.interfaces.size(); ++i) {
            const Interface &itf = cfg.interfaces[i];
            for (size_t a = 0; a < itf.altSettings.size(); ++a) {
                const AltSetting &alt = itf.altSettings[a];
                body.insert(body.end(), {9, 4, uint8_t(i), uint8_t(a), uint8_t(alt.endpoints.size()),
                                         alt.interfaceClass, alt.interfaceSubClass,
                                         alt.interfaceProtocol, 0});
                for (const Endpoint &ep : alt.endpoints) {
                    body.insert(body.end(), {7, 5, ep.address, ep.attributes});
                    Put16(body, ep.maxPacketSize);
                    body.push_back(0);
                }
            }
        }
        out.insert(out.end(), {9, 2});
        // The total length covers the 9-byte configuration header and all that follows it, which
        // is why the body is built first. One interface with two endpoints has a body of 9 + 7 + 7
        // = 23 bytes, so 32 is written.
        Put16(out, uint16_t(9 + body.size()));
        // Configuration values start at 1 because USB uses 0 for the unconfigured state.
        out.insert(out.end(), {uint8_t(cfg.interfaces.size()), uint8_t(c + 1), 0, 0xC0, 50});
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::string Hex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char b[3];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

// One submitted transfer, from submit until reap. Its outcome is worked out at submit and only
// kept here; the caller's own structure is updated when HandleReap hands the URB back.
struct Urb
{
    UMockdevIoctlClient *client = nullptr;   // not owned; dropped when it vanishes
    UMockdevIoctlData *data = nullptr;        // owned reference
    int status = 0;
    int actualLength = 0;
};

}  // namespace

struct Device
{
    UsbPrinterEmu::Impl *owner = nullptr;
    DeviceSpec spec;
    std::string devnode;
    UMockdevIoctlBase *handler = nullptr;

    // Guarded by Impl::mutex.
    Record record;
    // Claims are kept per open handle, so closing one handle drops its claims alone and a second
    // handle meets EBUSY on an interface the first one holds.
    std::map<UMockdevIoctlClient *, std::set<int>> claimedNow;   // per open
    // Interface numbers with a kernel driver on them. A detach removes the number and an attach
    // puts it back, independently of the claims above.
    std::set<int> driverBound;
    std::deque<QByteArray> inQueue;
    std::function<bool(QByteArray &)> inStream;
    bool stallNextIn = false;
    std::deque<Urb> done;       // completed, waiting to be reaped
    std::deque<Urb> pending;    // submitted, never completing unless discarded
    // These references last until the emulator is destroyed. RecordOf can therefore still ask a
    // closed client whether it is connected, and the address of a closed client cannot be reused
    // by a later open while it serves as a key in claimedNow.
    std::vector<UMockdevIoctlClient *> clients;   // one per open, referenced
};

struct UsbPrinterEmu::Impl
{
    UMockdevTestbed *testbed = nullptr;
    // Held by pointer because the signal handlers keep the raw Device address, which must not move
    // when the vector grows.
    std::vector<std::unique_ptr<Device>> devices;
    // One lock for all devices, shared by the test's thread and the thread that runs the ioctl
    // handlers. It is not recursive, so code that holds it must not call a method that takes it.
    mutable std::mutex mutex;
};

namespace {

void Complete(UMockdevIoctlClient *client, long result, int err)
{
    umockdev_ioctl_client_complete(client, result, err);
}

// Writes just the two result fields, which leaves the rest of the caller's URB as it was
// submitted.
void SetUrbResult(UMockdevIoctlData *urb, int status, int actualLength)
{
    umockdev_ioctl_data_update(urb, offsetof(struct usbdevfs_urb, status),
                               reinterpret_cast<guint8 *>(&status), sizeof status);
    umockdev_ioctl_data_update(urb, offsetof(struct usbdevfs_urb, actual_length),
                               reinterpret_cast<guint8 *>(&actualLength), sizeof actualLength);
}

// Answers a control request on endpoint 0: the string descriptors only.
// Returns the data length written after the setup packet, or -EPIPE.
int AnswerControl(const Device &dev, UMockdevIoctlData *buffer, int bufferLength)
{
    // The buffer of a control URB starts with the 8-byte setup packet, and the answer goes behind
    // it. Anything shorter cannot be decoded and is treated as a stall.
    if (bufferLength < 8)
        return -EPIPE;
    const uint8_t *setup = buffer->data;
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    // Setup fields are little-endian. The high byte of the value is the descriptor type and the
    // low byte its index, so 0x0303 asks for string 3.
    const uint16_t value = uint16_t(setup[2] | (setup[3] << 8));
    const uint16_t wLength = uint16_t(setup[6] | (setup[7] << 8));
    if (requestType != kUsbDirIn || request != kReqGetDescriptor || (value >> 8) != kDtString)
        return -EPIPE;
    const uint8_t index = uint8_t(value & 0xff);
    std::vector<uint8_t> desc;
    if (index == 0) {
        // String 0 is the list of supported languages rather than text; a host reads it to learn
        // which language to ask for.
        desc = {4, kDtString, uint8_t(kLangEnUs & 0xff), uint8_t(kLangEnUs >> 8)};
    } else {
        std::string text;
        if (index == 1)
            text = "Telmor";
        else if (index == 2)
            text = "Emulated printer";
        else if (index == 3 && dev.spec.hasSerialIndex && dev.spec.serialReadable)
            text = dev.spec.serial;
        else
            return -EPIPE;
        // USB strings are UTF-16LE behind a 2-byte header, so each character takes two bytes:
        // "SN42" gives a descriptor of 2 + 2 * 4 = 10 bytes. The length has to fit in one byte,
        // which leaves room for 126 characters.
        desc = {uint8_t(2 + 2 * text.size()), kDtString};
        for (char c : text) {
            desc.push_back(uint8_t(c));
            desc.push_back(0);
        }
    }
    // The answer is cut to what the host asked for and to the room behind the setup packet. A
    // request for 4 bytes of a 10-byte string gets 4, while the length byte inside still says 10.
    const int n = std::min<int>({int(desc.size()), int(wLength), bufferLength - 8});
    umockdev_ioctl_data_update(buffer, 8, desc.data(), n);
    return n;
}

// A submitted URB: computes its outcome now. Returns true when it completes
// (status and length set), false when it stays pending.
bool ProcessUrb(Device &dev, UMockdevIoctlData *urbData, int &status, int &actual)
{
    auto *urb = reinterpret_cast<struct usbdevfs_urb *>(urbData->data);
    GError *err = nullptr;
    UMockdevIoctlData *buffer = nullptr;
    if (urb->buffer_length > 0) {
        // Fetches the memory that the URB's buffer field points to. If it cannot be read, the URB
        // still completes and carries -EFAULT, so the caller learns of it when reaping and not
        // from the submit.
        buffer = umockdev_ioctl_data_resolve(urbData, offsetof(struct usbdevfs_urb, buffer),
                                             size_t(urb->buffer_length), &err);
        if (!buffer) {
            g_clear_error(&err);
            status = -EFAULT;
            actual = 0;
            return true;
        }
    }
    bool completes = true;
    status = 0;
    actual = 0;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        const int n = buffer ? AnswerControl(dev, buffer, urb->buffer_length) : -EPIPE;
        if (n < 0)
            status = n;
        else
            actual = n;
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & kUsbDirIn)) {
        std::unique_lock<std::mutex> lock(dev.owner->mutex);
        dev.record.inEndpoints.push_back(urb->endpoint);
        QByteArray packet;
        bool have = false;
        // The order matters: a scripted stall comes before queued packets, and those come before
        // the stream. The stall consumes no packet, so the next IN receives the one that was
        // waiting.
        if (dev.stallNextIn) {
            dev.stallNextIn = false;
            status = -EPIPE;
        } else if (!dev.inQueue.empty()) {
            packet = dev.inQueue.front();
            dev.inQueue.pop_front();
            have = true;
        } else if (dev.inStream) {
            // The stream is called through a copy and without the lock, so it may use emulator
            // methods that take the mutex. Changes to values captured in the copy are lost after
            // the call; a stream that counts its packets must keep the count behind a pointer or
            // reference.
            std::function<bool(QByteArray &)> stream = dev.inStream;
            lock.unlock();
            have = stream(packet);
            lock.lock();
            if (!have)
                dev.inStream = nullptr;
        }
        lock.unlock();
        // Nothing to offer leaves the URB pending. Packets queued later go to later INs and do not
        // wake this one.
        if (status == 0 && !have) {
            completes = false;
        } else if (have) {
            // A packet longer than the caller's buffer is cut and the rest dropped: 100 bytes into
            // a 64-byte buffer deliver 64. An empty packet completes the transfer with length 0,
            // and the check below also covers a URB without a buffer.
            actual = std::min<int>(int(packet.size()), urb->buffer_length);
            if (actual > 0)
                umockdev_ioctl_data_update(buffer, 0, reinterpret_cast<guint8 *>(packet.data()),
                                           actual);
        }
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
        OutTransfer out;
        out.endpoint = urb->endpoint;
        if (buffer)
            out.data = QByteArray(reinterpret_cast<const char *>(buffer->data), urb->buffer_length);
        Responder responder;
        {
            // Copied under the lock because SetResponder can replace it from another thread, then
            // called without the lock so that it may use the emulator itself.
            std::lock_guard<std::mutex> lock(dev.owner->mutex);
            responder = dev.spec.responder;
        }
        const Reply reply = responder ? responder(out) : Reply();
        std::lock_guard<std::mutex> lock(dev.owner->mutex);
        switch (reply.out) {
        case Reply::Out::Accept:
            actual = urb->buffer_length;
            break;
        case Reply::Out::Short:
            // With the default shortBy of 1 a 64-byte OUT reports 63 bytes. The lower bound of 0
            // covers a shortBy larger than the transfer.
            actual = std::max(0, urb->buffer_length - reply.shortBy);
            break;
        case Reply::Out::Stall:
            status = -EPIPE;
            break;
        case Reply::Out::NoCompletion:
            completes = false;
            break;
        }
        // The record keeps only what the device took. A stall leaves actual at 0 and is recorded
        // with empty data, whereas an OUT that never completes is recorded with its full data.
        if (reply.out == Reply::Out::Short || reply.out == Reply::Out::Stall)
            out.data.truncate(actual);
        dev.record.outs.push_back(out);
        // New packets line up behind those left over from earlier replies. They are queued
        // whatever happened to the OUT, so a stalled or pending OUT can still be followed by IN
        // data.
        for (const QByteArray &p : reply.in)
            dev.inQueue.push_back(p);
        // A reply without a stream leaves an earlier one running; a reply with one replaces it.
        if (reply.stream)
            dev.inStream = reply.stream;
        if (reply.stallIn)
            dev.stallNextIn = true;
    } else {
        // Other transfer types, such as interrupt, complete at once with an error.
        status = -EINVAL;
    }
    if (buffer)
        g_object_unref(buffer);
    return completes;
}

// The memory the ioctl argument points to, `len` bytes; null when it
// cannot be read.
UMockdevIoctlData *ResolveArg(UMockdevIoctlClient *client, size_t len)
{
    GError *err = nullptr;
    UMockdevIoctlData *p =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, len, &err);
    // The reason is dropped because callers turn a null result into EFAULT. A non-null result is a
    // reference that the caller must release.
    g_clear_error(&err);
    return p;
}

template <typename T>
bool ReadArg(UMockdevIoctlClient *client, T &value)
{
    UMockdevIoctlData *p = ResolveArg(client, sizeof(T));
    if (!p)
        return false;
    std::memcpy(&value, p->data, sizeof(T));
    g_object_unref(p);
    return true;
}

// Serves both the blocking and the non-blocking reap. Neither waits here: with no finished URB for
// this handle the answer is EAGAIN at once. URBs of the same handle come back in the order they
// finished.
void HandleReap(Device &dev, UMockdevIoctlClient *client)
{
    Urb urb;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(dev.owner->mutex);
        for (auto it = dev.done.begin(); it != dev.done.end(); ++it) {
            if (it->client == client) {
                // Taken out of the queue while locked, so from here on this function alone owns
                // the data reference and must release it on each way out.
                urb = *it;
                dev.done.erase(it);
                found = true;
                break;
            }
        }
    }
    if (!found) {
        Complete(client, -1, EAGAIN);
        return;
    }
    UMockdevIoctlData *slot = ResolveArg(client, sizeof(void *));
    if (!slot) {
        g_object_unref(urb.data);
        Complete(client, -1, EFAULT);
        return;
    }
    // The results and the URB's address must be in the caller's memory before the ioctl is
    // completed, since the caller reads them as soon as it returns.
    SetUrbResult(urb.data, urb.status, urb.actualLength);
    umockdev_ioctl_data_set_ptr(slot, 0, urb.data);
    g_object_unref(slot);
    g_object_unref(urb.data);
    Complete(client, 0, 0);
}

// Cancelling does not end a URB's life. It moves from pending to done with -ENOENT, and the caller
// still has to reap it. A URB that has already completed is no longer in pending, so discarding it
// gives EINVAL.
void HandleDiscard(Device &dev, UMockdevIoctlClient *client)
{
    // The argument is the URB's address in the caller's memory.
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    gulong address = 0;
    std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, size_t(arg->data_len)));
    std::lock_guard<std::mutex> lock(dev.owner->mutex);
    for (auto it = dev.pending.begin(); it != dev.pending.end(); ++it) {
        if (it->client == client && it->data->client_addr == address) {
            // Copied first because the erase invalidates the iterator; the data reference moves
            // along with the copy.
            Urb urb = *it;
            dev.pending.erase(it);
            urb.status = -ENOENT;
            urb.actualLength = 0;
            dev.done.push_back(urb);
            ++dev.record.discarded;
            Complete(client, 0, 0);
            return;
        }
    }
    Complete(client, -1, EINVAL);
}

bool Gone(UMockdevIoctlClient *client)
{
    return !umockdev_ioctl_client_get_connected(client);
}

// umockdev reports no close of a node, so what a closed handle held (claims,
// URBs) is dropped here, as the kernel does at close. Caller holds the mutex.
void DropClosedHandles(Device &dev)
{
    // Claims dropped here are not added to record.released, which lists explicit releases only.
    for (auto it = dev.claimedNow.begin(); it != dev.claimedNow.end();)
        it = Gone(it->first) ? dev.claimedNow.erase(it) : std::next(it);
    for (std::deque<Urb> *urbs : {&dev.done, &dev.pending}) {
        for (auto it = urbs->begin(); it != urbs->end();) {
            if (Gone(it->client)) {
                g_object_unref(it->data);
                it = urbs->erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Counts the asking handle's own claims too. The claim request therefore looks at its own set
// first, while re-attaching a driver is refused even to the handle that holds the interface.
bool ClaimedByAnyone(const Device &dev, int ifno)
{
    for (const auto &c : dev.claimedNow)
        if (c.second.count(ifno))
            return true;
    return false;
}

// Handles one usbfs request on a device's node, with the Device passed as user data by AddDevice.
// Each branch completes the client exactly once, as the calling thread waits in its ioctl until
// then. Returning TRUE tells umockdev that the request was dealt with, including those answered
// with an error.
gboolean OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user)
{
    Device &dev = *static_cast<Device *>(user);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    {
        // Done before every request, so an interface whose last holder has closed its handle is
        // free by the time a new handle tries to claim it.
        std::lock_guard<std::mutex> lock(dev.owner->mutex);
        DropClosedHandles(dev);
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData *p = ResolveArg(client, 4);
        if (!p) {
            Complete(client, -1, EFAULT);
            break;
        }
        // With this capability libusb submits a bulk transfer as one URB instead of splitting it,
        // so a responder sees the whole OUT in a single OutTransfer.
        uint32_t caps = USBDEVFS_CAP_BULK_SCATTER_GATHER;
        umockdev_ioctl_data_update(p, 0, reinterpret_cast<guint8 *>(&caps), sizeof caps);
        Complete(client, 0, 0);
        g_object_unref(p);
        break;
    }
    case USBDEVFS_CLAIMINTERFACE: {
        unsigned int ifno = 0;
        if (!ReadArg(client, ifno)) {
            Complete(client, -1, EFAULT);
            break;
        }
        std::lock_guard<std::mutex> lock(dev.owner->mutex);
        std::set<int> &mine = dev.claimedNow[client];
        // Claiming again through the same handle succeeds. For BusyAfterDetach the detach empties
        // driverBound, yet the behaviour itself keeps the claim failing.
        const bool busy = !mine.count(int(ifno)) &&
                          (dev.driverBound.count(int(ifno)) || ClaimedByAnyone(dev, int(ifno)) ||
                           dev.spec.claim == ClaimBehaviour::BusyNoDriver ||
                           dev.spec.claim == ClaimBehaviour::BusyAfterDetach);
        if (busy) {
            Complete(client, -1, EBUSY);
        } else {
            mine.insert(int(ifno));
            dev.record.claimed.push_back(int(ifno));
            Complete(client, 0, 0);
        }
        break;
    }
    case USBDEVFS_RELEASEINTERFACE: {
        unsigned int ifno = 0;
        if (!ReadArg(client, ifno)) {
            Complete(client, -1, EFAULT);
            break;
        }
        std::lock_guard<std::mutex> lock(dev.owner->mutex);
        // Releasing an interface this handle does not hold gives EINVAL and leaves no trace in the
        // record.
        if (dev.claimedNow[client].erase(int(ifno))) {
            dev.record.released.push_back(int(ifno));
            Complete(client, 0, 0);
        } else {
            Complete(client, -1, EINVAL);
        }
        break;
    }
    case USBDEVFS_SETINTERFACE: {
        struct usbdevfs_setinterface si {};
        if (!ReadArg(client, si)) {
            Complete(client, -1, EFAULT);
            break;
        }
        // The choice is only recorded: neither a claim nor the existence of the alternate setting
        // is checked.
        std::lock_guard<std::mutex> lock(dev.owner->mutex);
        dev.record.altSettingsSet.emplace_back(int(si.interface), int(si.altsetting));
        Complete(client, 0, 0);
        break;
    }
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData *p = ResolveArg(client, sizeof(struct usbdevfs_getdriver));
        if (!p) {
            Complete(client, -1, EFAULT);
            break;
        }
        // The structure carries both directions: the caller fills in the interface number and the
        // driver name is written back.
        auto *gd = reinterpret_cast<struct usbdevfs_getdriver *>(p->data);
        bool bound;
        {
            std::lock_guard<std::mutex> lock(dev.owner->mutex);
            bound = dev.driverBound.count(int(gd->interface)) > 0;
        }
        if (bound) {
            // Sized like the driver field, with the unused tail zeroed. libusb treats any name
            // other than "usbfs" as an active kernel driver, and ENODATA below as none.
            char name[USBDEVFS_MAXDRIVERNAME + 1] = "usblp";
            umockdev_ioctl_data_update(p, offsetof(struct usbdevfs_getdriver, driver),
                                       reinterpret_cast<guint8 *>(name), sizeof name);
            Complete(client, 0, 0);
        } else {
            Complete(client, -1, ENODATA);
        }
        g_object_unref(p);
        break;
    }
    case USBDEVFS_IOCTL: {
        struct usbdevfs_ioctl cmd {};
        if (!ReadArg(client, cmd)) {
            Complete(client, -1, EFAULT);
            break;
        }
        std::lock_guard<std::mutex> lock(dev.owner->mutex);
        // This request wraps a second command aimed at one interface. Once a disconnect has
        // removed the driver, a claim under KernelDriver succeeds; repeating it gives ENODATA.
        if (cmd.ioctl_code == int(USBDEVFS_DISCONNECT)) {
            if (dev.driverBound.erase(cmd.ifno)) {
                dev.record.detached.push_back(cmd.ifno);
                Complete(client, 0, 0);
            } else {
                Complete(client, -1, ENODATA);
            }
        } else if (cmd.ioctl_code == int(USBDEVFS_CONNECT)) {
            // The caller has to release the interface before the driver can return. A device that
            // started without a driver can gain one this way.
            if (ClaimedByAnyone(dev, cmd.ifno)) {
                Complete(client, -1, EBUSY);
            } else {
                dev.driverBound.insert(cmd.ifno);
                dev.record.attached.push_back(cmd.ifno);
                // The kernel answers a successful bind with 1.
                Complete(client, 1, 0);
            }
        } else {
            Complete(client, -1, ENOTTY);
        }
        break;
    }
    case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData *urbData = ResolveArg(client, sizeof(struct usbdevfs_urb));
        if (!urbData) {
            Complete(client, -1, EFAULT);
            break;
        }
        int status = 0, actual = 0;
        // Called without the mutex because ProcessUrb takes it itself. The responder runs inside
        // this call, so the OUT is already recorded when the submit returns.
        const bool completes = ProcessUrb(dev, urbData, status, actual);
        {
            std::lock_guard<std::mutex> lock(dev.owner->mutex);
            // The reference to urbData passes into the queue, so it is not released here.
            // HandleReap, DropClosedHandles or the destructor does that later.
            Urb urb{client, urbData, status, actual};
            (completes ? dev.done : dev.pending).push_back(urb);
        }
        // The submit succeeds whatever the transfer's outcome; stalls and other errors show up
        // only at reap.
        Complete(client, 0, 0);
        break;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        HandleReap(dev, client);
        break;
    case USBDEVFS_DISCARDURB:
        HandleDiscard(dev, client);
        break;
    default:
        Complete(client, -1, ENOTTY);
        break;
    }
    return TRUE;
}

// Each open of the node arrives as a new client. The extra reference taken here is what lets
// RecordOf count closes later.
void OnClientConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user)
{
    Device &dev = *static_cast<Device *>(user);
    std::lock_guard<std::mutex> lock(dev.owner->mutex);
    ++dev.record.opens;
    dev.clients.push_back(UMOCKDEV_IOCTL_CLIENT(g_object_ref(client)));
}

}  // namespace

DeviceSpec DeviceSpec::Printer(uint16_t vid, uint16_t pid, const std::string &serial)
{
    DeviceSpec spec;
    spec.vid = vid;
    spec.pid = pid;
    spec.serial = serial;
    spec.configurations = {PrinterConfiguration()};
    return spec;
}

Configuration DeviceSpec::PrinterConfiguration(uint8_t outEp, uint8_t inEp)
{
    AltSetting alt;
    // Both endpoints are bulk with 512-byte packets, the size USB requires at high speed, which
    // matches the speed of 480 that AddDevice announces.
    alt.endpoints = {Endpoint{outEp, 0x02, 512}, Endpoint{inEp, 0x02, 512}};
    Interface itf;
    itf.altSettings = {alt};
    Configuration cfg;
    cfg.interfaces = {itf};
    return cfg;
}

UsbPrinterEmu::UsbPrinterEmu() : d(new Impl)
{
    d->testbed = umockdev_testbed_new();
}

UsbPrinterEmu::~UsbPrinterEmu()
{
    for (auto &dev : d->devices) {
        if (dev->handler) {
            // The node is detached and the signals disconnected before the queues are released, so
            // that no new ioctl reaches a Device being torn down. The lock is taken only
            // afterwards, since a handler still running may need it to finish.
            umockdev_testbed_detach_ioctl(d->testbed, dev->devnode.c_str(), nullptr);
            g_signal_handlers_disconnect_by_data(dev->handler, dev.get());
            g_object_unref(dev->handler);
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        for (Urb &u : dev->done)
            g_object_unref(u.data);
        for (Urb &u : dev->pending)
            g_object_unref(u.data);
        for (UMockdevIoctlClient *c : dev->clients)
            g_object_unref(c);
    }
    // Released last because detaching each device above still needs the testbed.
    g_object_unref(d->testbed);
}

bool UsbPrinterEmu::InMockEnvironment()
{
    // umockdev_in_mock_environment() answers false under umockdev-wrapper
    // here; the preload library in LD_PRELOAD is what counts.
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload");
}

int UsbPrinterEmu::AddDevice(const DeviceSpec &spec)
{
    constexpr int kFirstPortName = 99;
    const int index = int(d->devices.size());
    // Port names run from 99 down to 20 for indexes 0 to 79. They all keep two digits, so sorting
    // them as text gives the same order as sorting by number.
    if (index >= 80)
        return -1;
    // Address 1 is normally the bus's root hub, so the first device gets 2 and the node
    // /dev/bus/usb/001/002. Its minor number is one less than the address, as in 189:1.
    const int devnum = index + 2;
    auto dev = std::make_unique<Device>();
    dev->owner = d.get();
    dev->spec = spec;
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", devnum);
    dev->devnode = node;
    // Interfaces with the same index in different configurations share one entry, since
    // driverBound knows only interface numbers.
    if (spec.claim == ClaimBehaviour::KernelDriver || spec.claim == ClaimBehaviour::BusyAfterDetach) {
        for (const Configuration &cfg : spec.configurations)
            for (size_t i = 0; i < cfg.interfaces.size(); ++i)
                dev->driverBound.insert(int(i));
    }

    // libusb lists devices in reverse order of their sysfs names, so the
    // names count down: devices are listed in the order they were added.
    char head[512];
    // The "N:" line creates the device node, so leaving it out makes opening fail while the device
    // is still listed. The first 17 characters of node are "/dev/bus/usb/001/", hence node + 17 is
    // just the number, such as "002".
    std::snprintf(head, sizeof head,
                  "P: /devices/pci0000:00/0000:00:14.0/usb1/1-%d\n"
                  "%s"
                  "E: DEVNAME=%s\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n"
                  "E: BUSNUM=001\nE: DEVNUM=%03d\n"
                  "A: busnum=1\nA: devnum=%d\nA: dev=189:%d\nA: speed=480\n"
                  "A: idVendor=%04x\nA: idProduct=%04x\nA: bConfigurationValue=1\n",
                  kFirstPortName - index, spec.openable ? (std::string("N: bus/usb/001/") + (node + 17) + "\n").c_str() : "",
                  node, devnum, devnum, devnum - 1, spec.vid, spec.pid);
    // The serial and the descriptors can be of any length, so they are appended to a string
    // instead of being formatted into the fixed buffer.
    std::string text = head;
    text += "A: serial=" + spec.serial + "\n";
    text += "H: descriptors=" + Hex(BuildDescriptors(spec)) + "\n";

    GError *err = nullptr;
    // On failure the device is not stored, so its index goes to the next one added.
    if (!umockdev_testbed_add_from_string(d->testbed, text.c_str(), &err)) {
        std::fprintf(stderr, "usbemu: cannot add device: %s\n", err ? err->message : "?");
        g_clear_error(&err);
        return -1;
    }
    if (spec.openable) {
        dev->handler = umockdev_ioctl_base_new();
        // Connected before the handler is attached, so that the first open is already counted. The
        // raw pointer stays valid when the unique_ptr is moved into the vector below.
        g_signal_connect(dev->handler, "handle-ioctl", G_CALLBACK(OnIoctl), dev.get());
        g_signal_connect(dev->handler, "client-connected", G_CALLBACK(OnClientConnected), dev.get());
        if (!umockdev_testbed_attach_ioctl(d->testbed, dev->devnode.c_str(), dev->handler, &err)) {
            std::fprintf(stderr, "usbemu: cannot attach handler: %s\n", err ? err->message : "?");
            g_clear_error(&err);
        }
    }
    d->devices.push_back(std::move(dev));
    return index;
}

void UsbPrinterEmu::SetResponder(int device, Responder responder)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Takes effect from the next OUT; one being answered now finishes with the copy of the old
    // responder. An index that was never returned, including the -1 of a failed AddDevice, makes
    // at() throw std::out_of_range.
    d->devices.at(size_t(device))->spec.responder = std::move(responder);
}

Record UsbPrinterEmu::RecordOf(int device) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Device &dev = *d->devices.at(size_t(device));
    Record r = dev.record;
    // Closes are counted afresh on each call from the clients no longer connected. The result is a
    // copy, so it does not change while a test examines it.
    r.closes = 0;
    for (UMockdevIoctlClient *c : dev.clients)
        if (!umockdev_ioctl_client_get_connected(c))
            ++r.closes;
    return r;
}

bool UsbPrinterEmu::WaitUntilClosed(int device, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const Record r = RecordOf(device);
        // Tested before the deadline, so a time-out of 0 still checks once. A device that was
        // never opened has 0 closes for 0 opens and passes immediately; wait only after the code
        // under test has opened it.
        if (r.closes >= r.opens)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool UsbPrinterEmu::KernelDriverBound(int device, int interfaceNumber) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->devices.at(size_t(device))->driverBound.count(interfaceNumber) > 0;
}

QByteArray NpaReply(const QByteArray &request, uint8_t returnCode, const QByteArray &data, char kind)
{
    QByteArray frame(29, '\0');
    std::memcpy(frame.data(), "KPMV", 4);
    // A request too short to hold a serial leaves these four bytes zero.
    if (request.size() >= 12)
        std::memcpy(frame.data() + 8, request.constData() + 8, 4);
    frame[18] = kind;
    frame[28] = char(returnCode);
    frame.append(data);
    // The length counts from byte 18 and is stored high byte first. With the data "ok" the frame
    // has 31 bytes and the field holds 13.
    const int len = int(frame.size()) - 18;
    frame[16] = char((len >> 8) & 0xff);
    frame[17] = char(len & 0xff);
    // The CRC is computed last because it covers the length, kind and return code set above. It
    // starts at byte 8, behind its own field, and stops at byte 254 at the latest: a 31-byte frame
    // has 23 bytes covered, and a 400-byte frame 247.
    const int end = std::min<int>(int(frame.size()), 255);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(frame.constData() + 8), uInt(end - 8));
    for (int i = 0; i < 4; ++i)
        frame[4 + i] = char((crc >> (24 - 8 * i)) & 0xff);
    return frame;
}

std::vector<QByteArray> FilePackets(const QByteArray &content, int payloadPerPacket, bool endWithQ)
{
    // The payload length has to fit its 16-bit field, and at least one byte per packet is needed
    // for the loop to advance.
    payloadPerPacket = std::max(1, std::min(payloadPerPacket, 0xffff));
    std::vector<QByteArray> packets;
    int offset = 0;
    do {
        // The last packet takes what is left: 10 bytes at 4 per packet give 4, 4 and 2. The loop
        // tests at its end, which is how empty content still yields one packet.
        const int n = std::min<int>(payloadPerPacket, int(content.size()) - offset);
        QByteArray p(33, '\0');
        std::memcpy(p.data(), "KPMV", 4);
        p[18] = 'q';
        // Low byte first, unlike the frame length at bytes 16 and 17: a payload of 300 is stored
        // as 0x2C, 0x01.
        p[29] = char(n & 0xff);
        p[30] = char((n >> 8) & 0xff);
        p.append(content.mid(offset, n));
        const int len = int(p.size()) - 18;
        p[16] = char((len >> 8) & 0xff);
        p[17] = char(len & 0xff);
        packets.push_back(p);
        offset += n;
    } while (offset < content.size());
    // Only the kind byte of the last packet changes. These packets leave the CRC field zero, so
    // nothing needs recomputing.
    if (endWithQ)
        packets.back()[18] = 'Q';
    return packets;
}

}  // namespace usbemu
