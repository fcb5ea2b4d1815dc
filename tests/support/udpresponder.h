#ifndef TESTS_SUPPORT_UDPRESPONDER_H
#define TESTS_SUPPORT_UDPRESPONDER_H

// A network printer on the loopback network for tests: a thread bound to
// one 127.0.0.0/8 address on UDP port 9300 that answers each request
// datagram with the reply its callback computes.
//
// Every test takes its own address from UniqueLoopbackAddress(), so tests
// that run in parallel never meet on the fixed port:
//   UdpResponder printer(UdpResponder::UniqueLoopbackAddress(),
//                        [](const QByteArray &req) { return UdpResponse::Reply("ok" + req); });
//   QVERIFY(printer.IsListening());
//   ... UDPSendRecvData(printer.Address(), ...) ...
//   QCOMPARE(printer.Requests().size(), 1);
// A response may come late (delayMs), not at all (noReply), or be preceded
// by datagrams from another loopback address (fromOtherSender), which a
// client must ignore. Addresses outside 127.0.0.0/8 are refused.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct UdpResponse
{
    QByteArray reply;
    bool noReply = false;
    int delayMs = 0;                     // wait before the reply
    QList<QByteArray> fromOtherSender;   // sent first, from another 127.x address
    int otherSenderDelayMs = 0;          // wait before each of those

    static UdpResponse Reply(const QByteArray &data) { UdpResponse r; r.reply = data; return r; }
    static UdpResponse Silent() { UdpResponse r; r.noReply = true; return r; }
};

class UdpResponder
{
public:
    using Handler = std::function<UdpResponse(const QByteArray &request)>;

    UdpResponder(const QString &address, Handler handler, unsigned short port = 9300);
    ~UdpResponder();
    UdpResponder(const UdpResponder &) = delete;
    UdpResponder &operator=(const UdpResponder &) = delete;

    bool IsListening() const;
    QString Address() const;
    // The address the other-sender datagrams come from.
    QString OtherSenderAddress() const;
    QList<QByteArray> Requests() const;

    // 127.a.b.c, distinct per process and per call (the other sender takes c + 1).
    static QString UniqueLoopbackAddress();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

#endif
