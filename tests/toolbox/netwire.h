#ifndef TESTS_TOOLBOX_NETWIRE_H
#define TESTS_TOOLBOX_NETWIRE_H

// What a printer sends back for the network settings page, built the way the
// printer lays it out.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace netwire {

inline QByteArray BE16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char((v >> 8) & 0xff);
    b[1] = char(v & 0xff);
    return b;
}

// A reply item of the plain protocol: the address source (0x4000, 0x4010)
// and the status item (0x6374) carry their length at +16, addresses at +12;
// the bytes in between are filler.
inline QByteArray PlainItem(int id, const QByteArray &value)
{
    const bool wide = id == 0x4000 || id == 0x4010 || id == 0x6374;
    return BE16(id) + QByteArray(wide ? 14 : 10, '\x11') + BE16(int(value.size())) + value;
}

// The payload cut into 64-byte packets, each behind a five-byte header that
// starts with 0xA5.
inline QByteArray PlainPackets(const QByteArray &payload)
{
    QByteArray out;
    for (int at = 0; at < payload.size(); at += 59)
        out += QByteArray::fromHex("a500000000") + payload.mid(at, 59);
    return out;
}

// A whole plain reply: six unexamined bytes, then the items.
inline QByteArray PlainReply(const QList<QByteArray> &items)
{
    QByteArray payload = QByteArray::fromHex("010203040506");
    for (const QByteArray &item : items)
        payload += item;
    return PlainPackets(payload);
}

// The settings reply for one bank (0x4000 or 0x4010).
inline QByteArray PlainSettings(int bank, const QByteArray &source, const QStringList &addresses)
{
    QList<QByteArray> items{PlainItem(bank, source)};
    for (int i = 0; i < addresses.size(); ++i)
        items << PlainItem(bank + 1 + i, addresses.at(i).toUtf8());
    return PlainReply(items);
}

// The data part of the family read: 16 bytes, the source text behind its
// length at 16, then each address with 12 bytes, its length and its text.
inline QByteArray FamilyData(const QByteArray &source, const QStringList &addresses)
{
    QByteArray data = QByteArray(16, '\x22') + BE16(int(source.size())) + source;
    for (const QString &address : addresses) {
        const QByteArray text = address.toUtf8();
        data += QByteArray(12, '\x33') + BE16(int(text.size())) + text;
    }
    return data;
}

inline const QStringList kAddresses{"192.168.1.20", "255.255.255.0", "192.168.1.1", "8.8.8.8",
                                    "8.8.4.4",      "10.0.0.5",      "10.0.0.6"};

}  // namespace netwire

#endif
