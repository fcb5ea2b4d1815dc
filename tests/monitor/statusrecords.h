#ifndef TESTS_MONITOR_STATUSRECORDS_H
#define TESTS_MONITOR_STATUSRECORDS_H

// Builders of the two status record layouts the monitor reads, for tests and
// the benchmark. Integers are big-endian.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <cstdint>

namespace statusrecords {

inline void appendBE(QByteArray &out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct SupplyItem
{
    uint16_t type;
    QByteArray value;
};

struct StandardRecord
{
    QByteArray vendor;
    QByteArray product;
    QByteArray serial;
    uint8_t status = 0;
    QByteArray firmware;
    QByteArray further;
    QList<uint16_t> errors;
    QList<uint16_t> warnings;
    QList<SupplyItem> supplies;

    QByteArray bytes() const
    {
        QByteArray out(12, '\x5A');  // header bytes nobody reads
        appendBE(out, vendor.size(), 2);
        out += vendor;
        appendBE(out, product.size(), 2);
        out += product;
        appendBE(out, serial.size(), 2);
        out += serial;
        appendBE(out, 0, 2);
        appendBE(out, status, 1);
        appendBE(out, firmware.size(), 1);
        out += firmware;
        appendBE(out, further.size(), 1);
        out += further;
        appendBE(out, errors.size(), 1);
        for (uint16_t code : errors)
            appendBE(out, code, 2);
        appendBE(out, warnings.size(), 1);
        for (uint16_t code : warnings)
            appendBE(out, code, 2);
        appendBE(out, 0, 5);
        appendBE(out, supplies.size(), 1);
        for (const SupplyItem &item : supplies) {
            appendBE(out, item.type, 2);
            appendBE(out, item.value.size(), 1);
            out += item.value;
        }
        return out;
    }
};

// Remaining toner in hundredths of a percent, as a 4-byte supply item.
inline SupplyItem toner(uint32_t hundredths)
{
    QByteArray value;
    appendBE(value, hundredths, 4);
    return {0x1000, value};
}

// A standard record with a state byte, the remaining toner and optionally
// error codes and a firmware text.
inline QByteArray statusRecord(uint8_t status, uint32_t tonerHundredths, const QList<uint16_t> &errors = {},
                               const QByteArray &firmware = QByteArray())
{
    StandardRecord r;
    r.status = status;
    r.errors = errors;
    r.firmware = firmware;
    r.supplies = {toner(tonerHundredths)};
    return r.bytes();
}

// A ZQ-family record: 36 header bytes, the item count, then the items as
// given (type, length, value). `count` < 0 takes the number of items.
inline QByteArray zqRecord(const QList<QPair<uint16_t, QByteArray>> &items, int count = -1)
{
    QByteArray out(36, '\x11');
    appendBE(out, count < 0 ? items.size() : count, 1);
    for (const auto &item : items) {
        appendBE(out, item.first, 2);
        appendBE(out, item.second.size(), 1);
        out += item.second;
    }
    return out;
}

}  // namespace statusrecords

#endif
