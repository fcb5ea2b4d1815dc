// The bytes of the network settings page: the plain item protocol and the
// data parts of the family's command frames.
#include "netform.h"

#include "CommonDef.h"
#include "NPACmd.h"
#include "toolboxutil.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr int kNetworkCapMask = 0x0C;

const unsigned char kStatusRequest[14] = {0xA5, 0x00, 0x0B, 0x50, 0xE0, 0xB2, 0x02,
                                          0x00, 0x00, 0x01, 0x00, 0x01, 0x63, 0x74};

// The ids start at offset 12 with two bytes each, so their low bytes stand at 13, 15 and so on up
// to 27; ReadRequest relies on that.
const unsigned char kReadRequest[28] = {0xA5, 0x00, 0x19, 0x50, 0xE0, 0xB2, 0x02, 0x00, 0x00, 0x01,
                                        0x00, 0x08, 0x40, 0x00, 0x40, 0x01, 0x40, 0x02, 0x40, 0x03,
                                        0x40, 0x04, 0x40, 0x05, 0x40, 0x06, 0x40, 0x07};

// WriteSendData patches this template at fixed offsets, so inserting or removing a byte means
// adjusting both offset tables below and the source byte at 13.
const unsigned char kWriteRequest[75] = {
    0xA5, 0x00, 0x48, 0x50, 0xE0, 0xB2, 0x03, 0x00, 0x09,
    0x40, 0x00, 0x00, 0x01, 0x01,
    0x40, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x40, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x40, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x40, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x40, 0x05, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x40, 0x06, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x40, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x40, 0x0F, 0x00, 0x01, 0x00,
};
// Where the low bytes of the nine ids of the write stand, and where the
// seven addresses go.
const int kWriteIdLowOffsets[9] = {10, 15, 23, 31, 39, 47, 55, 63, 71};
// The address items are 8 bytes long and start at 14: two id bytes, two length bytes, then the
// address. The first address is therefore at 14 + 4 = 18 and the next at 26.
const int kWriteAddressOffsets[7] = {18, 26, 34, 42, 50, 58, 66};

constexpr int kPacketSize = 64;
constexpr int kPacketHeader = 5;
constexpr unsigned char kPlainMagic = 0xA5;
constexpr int kPayloadSkip = 6;       // payload bytes before the first item
constexpr int kMaxValueLength = 399;  // a value lands in a 400-byte text area

constexpr int kStatusItem = 0x6374;

int ReadBE16(const unsigned char *p)
{
    return (p[0] << 8) | p[1];
}

// The value of a reply item: `lengthAt` and `valueAt` are offsets from the
// item's start. False when the item reaches past the area or is too long.
bool TakeValue(const unsigned char *area, int areaSize, int item, int lengthAt, int valueAt,
               QString &value, int &length)
{
    // The length field must lie inside the area before it is read, and the value is checked again
    // once its length is known.
    if (item + lengthAt + 2 > areaSize)
        return false;
    length = ReadBE16(area + item + lengthAt);
    if (length > kMaxValueLength || item + valueAt + length > areaSize)
        return false;
    // One byte more than the longest value, so the text always ends in a zero.
    char text[kMaxValueLength + 1] = {};
    std::memcpy(text, area + item + valueAt, size_t(length));
    // `length` still counts the bytes after a zero, and the caller needs that full count to find
    // the next item.
    value = QString::fromUtf8(text);   // up to the first zero byte
    return true;
}

}  // namespace

const QString &NetForm::RowField(const stIPInfo &info, int row)
{
    // The order is fixed by the protocol: row 0 belongs to item id 0x4001, row 6 to 0x4007.
    // Parsing and writing both index by it.
    const QString *const fields[ROW_COUNT] = {&info.ip,   &info.mask,  &info.gateway, &info.dns1,
                                              &info.dns2, &info.wins1, &info.wins2};
    return *fields[row];
}

QString &NetForm::RowField(stIPInfo &info, int row)
{
    // Casting the const away is sound because the object passed in is not const.
    return const_cast<QString &>(RowField(static_cast<const stIPInfo &>(info), row));
}

bool NetForm::isNetworkSupported(const QString &model)
{
    // The first row whose name occurs in the model text decides, even if a later one would fit
    // better, so the table order matters. Either bit of the mask is enough, and an unlisted model
    // counts as unsupported.
    for (const stModelCap &row : models_cap_table) {
        if (model.contains(QLatin1String(row.name), Qt::CaseInsensitive))
            return (row.bits & kNetworkCapMask) != 0;
    }
    return false;
}

int NetForm::StatusRequest(unsigned char *frame)
{
    std::memcpy(frame, kStatusRequest, sizeof kStatusRequest);
    return int(sizeof kStatusRequest);
}

int NetForm::ReadRequest(int ifaceFlag, unsigned char *frame)
{
    std::memcpy(frame, kReadRequest, sizeof kReadRequest);
    // Flag 0 asks for the second set of ids: adding 0x10 to each low byte turns 0x4000 to 0x4007
    // into 0x4010 to 0x4017.
    if (ifaceFlag == 0) {
        for (int offset = 13; offset < int(sizeof kReadRequest); offset += 2)
            frame[offset] = (unsigned char)(frame[offset] + 0x10);
    }
    return int(sizeof kReadRequest);
}

bool NetForm::FormatRecvData(const unsigned char *reply, int length, unsigned char *target,
                             int capacity, int *outLength)
{
    if (!reply || length <= 6 || reply[0] != kPlainMagic)
        return false;
    // Joins the packets by dropping the 5-byte header at each multiple of 64. A reply of 128 bytes
    // with both headers present yields 59 + 59 = 118 bytes.
    int copied = 0;
    for (int offset = 0; offset < length; ++offset) {
        // The magic byte counts only at a packet start; elsewhere it is data. A packet that starts
        // with another byte is copied whole.
        if (offset % kPacketSize == 0 && reply[offset] == kPlainMagic) {
            // Skips four bytes here, and the loop's own increment skips the fifth.
            offset += kPacketHeader - 1;
            continue;
        }
        if (copied >= capacity)
            return false;
        target[copied++] = reply[offset];
    }
    if (outLength)
        *outLength = copied;
    return true;
}

bool NetForm::ParseRecvData(const unsigned char *reply, int length, stIPInfo &info)
{
    // Zero-filled, so an item looked for past the payload reads as id 0 and is refused. That also
    // covers a payload too short to hold one item, since the loop body runs at least once.
    unsigned char area[kExchangeBufferSize] = {};
    int payload = 0;
    if (!FormatRecvData(reply, length, area, int(sizeof area), &payload))
        return false;

    // Values are stored as they are met, so a false return can leave `info` partly changed.
    int offset = kPayloadSkip;
    do {
        if (offset + 2 > int(sizeof area))
            return false;
        const int id = ReadBE16(area + offset);
        QString value;
        int valueLength = 0;
        // The ids with 0x10 added are the same items in the other id set. This kind has its length
        // at 16 and its text at 18, so "DHCP" moves the offset by 18 + 4 = 22.
        if (id == 0x4000 || id == 0x4010) {
            if (!TakeValue(area, int(sizeof area), offset, 16, 18, value, valueLength))
                return false;
            if (value == QLatin1String("DHCP"))
                info.source = 0;
            else if (value == QLatin1String("Static"))
                info.source = 1;
            else
                return false;
            offset += 18 + valueLength;
        } else if ((id >= 0x4001 && id <= 0x4007) || (id >= 0x4011 && id <= 0x4017)) {
            if (!TakeValue(area, int(sizeof area), offset, 12, 14, value, valueLength))
                return false;
            if (!IsIPValid(value))
                return false;
            // The low digit selects the row: 0x4013 gives 3 - 1 = 2, the gateway.
            RowField(info, (id & 0x0F) - 1) = value;
            offset += 14 + valueLength;
        } else if (id == kStatusItem) {
            if (!TakeValue(area, int(sizeof area), offset, 16, 18, value, valueLength))
                return false;
            // Only whether the text is empty matters, not what it says.
            info.ifaceFlag = value.isEmpty() ? 0 : 1;
            offset += 18 + valueLength;
        } else {
            return false;
        }
    } while (offset < payload);
    return true;
}

bool NetForm::ParseRecvData_NetInfo_ZQ(const unsigned char *data, int length, stIPInfo &info)
{
    // The data as it lies in the caller's zero-filled area.
    unsigned char area[kExchangeBufferSize] = {};
    // A negative length counts as 0, and anything beyond the area is cut off.
    const int dataLength = std::clamp(length, 0, int(sizeof area));
    if (data && dataLength > 0)
        std::memcpy(area, data, size_t(dataLength));

    // Items are taken by position here, without looking at their ids. A bad field makes the result
    // false but does not stop the parse, so the valid addresses still reach `info`.
    bool result = true;
    // Once one text leaves the area, the start of the next is unknown, so all later texts come
    // back empty.
    bool pastArea = false;
    // One text: length at item + lengthAt, text right after it.
    auto takeText = [&](int item, int lengthAt, int &next) -> QString {
        if (pastArea || item + lengthAt + 2 > int(sizeof area)) {
            pastArea = true;
            result = false;
            return QString();
        }
        const int n = ReadBE16(area + item + lengthAt);
        const int textAt = item + lengthAt + 2;
        if (textAt + n > int(sizeof area)) {
            pastArea = true;
            result = false;
            return QString();
        }
        // Text beyond the received data but inside the area reads as zeros: the result is false,
        // yet the position still advances.
        if (textAt + n > dataLength)
            result = false;
        next = textAt + n;
        // Takes exactly n bytes, zeros included, so "Static" followed by a zero byte would not
        // equal "Static" below.
        return QString::fromUtf8(reinterpret_cast<const char *>(area + textAt), n);
    };

    int position = 0;
    const QString source = takeText(0, 16, position);
    QString addresses[ROW_COUNT];
    for (QString &address : addresses)
        address = takeText(position, 12, position);

    info.ifaceFlag = 0;
    // Any source text other than "Static" gives 0.
    info.source = source == QLatin1String("Static") ? 1 : 0;
    for (int row = 0; row < ROW_COUNT; ++row) {
        if (IsIPValid(addresses[row]))
            RowField(info, row) = addresses[row];
        else
            result = false;
    }
    return result;
}

bool NetForm::FormatIPData(const QString &address, unsigned char *frame, int offset)
{
    // A refused address leaves the frame's four bytes as they were, which are zeros in the write
    // template.
    if (!IsIPValid(address))
        return false;
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        frame[offset + i] = (unsigned char)parts.at(i).toInt(nullptr, 10);
    return true;
}

bool NetForm::WriteSendData(const stIPInfo &info, unsigned char *frame, int *outLength)
{
    std::memcpy(frame, kWriteRequest, sizeof kWriteRequest);
    // Same shift as in ReadRequest, here also for the last item: 0x400F becomes 0x401F.
    if (info.ifaceFlag == 0) {
        for (int offset : kWriteIdLowOffsets)
            frame[offset] = (unsigned char)(frame[offset] + 0x10);
    }
    frame[13] = (unsigned char)info.source;
    bool ok = true;
    // FormatIPData stands before `&& ok` so that it runs for each row even after one has failed.
    // The length below is reported in that case too.
    for (int row = 0; row < ROW_COUNT; ++row)
        ok = FormatIPData(RowField(info, row), frame, kWriteAddressOffsets[row]) && ok;
    if (outLength)
        *outLength = int(sizeof kWriteRequest);
    return ok;
}

void NetForm::AddIpToData(const QString &address, unsigned char *data, int &position)
{
    const QStringList parts = address.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Without exactly four parts nothing is appended and `position` stays.
    if (parts.size() != 4)
        return;
    for (const QString &part : parts) {
        bool ok = false;
        const int number = part.toInt(&ok, 10);
        if (ok && number >= 0 && number <= 255 && position < 255)
            data[position++] = (unsigned char)number;
    }
}

bool NetForm::WriteSendData_ZQ(const stIPInfo &info, unsigned char *frame, int *outLength)
{
    unsigned char data[256] = {};
    data[0] = info.ifaceFlag != 0 ? 1 : 2;
    const unsigned char head[] = {0x40, 0x00, 0x00, 0x01, (unsigned char)(info.source == 1 ? 1 : 3),
                                  0x40, 0x01, 0x00, 0x04};
    std::memcpy(data + 1, head, sizeof head);
    // One flag byte plus the nine bytes of `head`, which ends with the id and length of the first
    // address.
    int position = 10;
    AddIpToData(info.ip, data, position);
    // The first address is already in, so the loop starts at the mask. The id's low byte is row +
    // 1, the reverse of the lookup in ParseRecvData.
    for (int row = ROW_MASK; row < ROW_COUNT; ++row) {
        const unsigned char item[] = {0x40, (unsigned char)(row + 1), 0x00, 0x04};
        // The 256-byte area always has room: seven items take 62 bytes.
        std::memcpy(data + position, item, sizeof item);
        position += int(sizeof item);
        AddIpToData(RowField(info, row), data, position);
    }

    NPA::CCmd cmd;
    cmd.capacity = kCmdCapacity;
    // On failure neither `frame` nor `outLength` has been touched.
    if (!cmd.GenerateCmd(5, 0, 4, 2))
        return false;
    // Data first, then the length, and the CRC last, once the other parts are in place.
    cmd.SetCmdData(data, (unsigned long)position);
    cmd.SetCmdLength();
    cmd.SetCmdCRC();
    // `frame` has no size parameter, so the caller must have room for cmd.length bytes.
    std::memcpy(frame, cmd.buf, cmd.length);
    if (outLength)
        *outLength = int(cmd.length);
    return true;
}
