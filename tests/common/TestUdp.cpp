/*
 * Tests the IPv4 address check and the single UDP request and reply exchange. A UdpResponder plays
 * the printer on a loopback address of its own; its callback decides what is answered, when, and
 * whether another sender interferes. Exchange wraps UDPSendRecvData and folds its return value and
 * received count into one number that the tests compare. The timing tests measure the two second
 * reply window from outside.
 */
#include "UtilUdp.h"
#include "udpresponder.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// Returns the received count when the call succeeds, else the return value minus 100, so a return
// of -1 becomes -101 and cannot be mistaken for the count -1 that means no reply. The count starts
// at -2, which would show that the call never set it.
int Exchange(const QString &ip, const QByteArray &request, QByteArray &reply, int capacity = 256)
{
    std::vector<unsigned char> buf(size_t(capacity), 0);
    int received = -2;
    const int rv = UDPSendRecvData(ip, reinterpret_cast<const unsigned char *>(request.constData()),
                                   int(request.size()), buf.data(), capacity, &received);
    reply = received > 0 ? QByteArray(reinterpret_cast<char *>(buf.data()), received) : QByteArray();
    return rv == 0 ? received : -100 + rv;
}

}  // namespace

class TestUdp : public QObject
{
    Q_OBJECT
private slots:
    // A part may have one to three digits with a value up to 255. "0004" is refused for its length
    // although its value would fit.
    void addressCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.10" << true;
        QTest::newRow("extremes") << "0.0.0.0" << true;
        QTest::newRow("all 255") << "255.255.255.255" << true;
        QTest::newRow("leading zeros") << "010.001.000.255" << true;
        QTest::newRow("octet 256") << "192.168.1.256" << false;
        QTest::newRow("three parts") << "192.168.1" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        QTest::newRow("blank before") << " 192.168.1.10" << false;
        QTest::newRow("blank after") << "192.168.1.10 " << false;
        QTest::newRow("four digits") << "1.2.3.0004" << false;
        QTest::newRow("letters") << "a.b.c.d" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("empty part") << "1..3.4" << false;
        // A digit that Unicode counts as one but ASCII does not, so a check built on
        // QChar::isDigit would let it through.
        QTest::newRow("non-ASCII digit") << QStringLiteral("192.168.1.\u0661") << false;
        // In a regular expression "$" also matches before a final newline, so a pattern ended that
        // way would accept this text.
        QTest::newRow("trailing newline") << "192.168.1.10\n" << false;
    }

    void addressCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsIPValid(text), valid);
    }

    void invalidAddressSendsNothing()
    {
        QByteArray reply;
        QCOMPARE(Exchange("127.0.0.256", "x", reply), -101);
    }

    void replyComesBack()
    {
        UdpResponder printer(UdpResponder::UniqueLoopbackAddress(), [](const QByteArray &req) {
            return UdpResponse::Reply("re:" + req);
        });
        QVERIFY(printer.IsListening());
        QByteArray reply;
        // 7 is the three bytes of "re:" plus the four of the request.
        QCOMPARE(Exchange(printer.Address(), QByteArray::fromHex("a5000102"), reply), 7);
        QCOMPARE(reply, "re:" + QByteArray::fromHex("a5000102"));
        QCOMPARE(printer.Requests(), QList<QByteArray>{QByteArray::fromHex("a5000102")});
    }

    void longReplyIsCutToTheBuffer()
    {
        UdpResponder printer(UdpResponder::UniqueLoopbackAddress(), [](const QByteArray &) {
            return UdpResponse::Reply(QByteArray(100, 'z'));
        });
        QByteArray reply;
        // The datagram carries 100 bytes and the buffer holds 10. The count must be what was
        // stored, not what was sent.
        QCOMPARE(Exchange(printer.Address(), "x", reply, 10), 10);
        QCOMPARE(reply, QByteArray(10, 'z'));
    }

    // The numbers are decimal: "010" is the printer at .10, not .8 (octal).
    void leadingZerosAreDecimal()
    {
        // A last number of 8 or more reads differently (or not at all) in
        // octal once padded, whatever the other numbers are.
        QString address;
        // Drawn again until the last number is at least 8. With 10 the padded "010" would be 8 in
        // octal, and "008" is no octal number at all.
        do
            address = UdpResponder::UniqueLoopbackAddress();
        while (address.section('.', 3).toInt() < 8);
        QStringList parts = address.split('.');
        for (QString &p : parts)
            p = p.rightJustified(3, '0');
        // The responder listens on the plain address while the request goes to the padded one, so
        // an answer proves that both name the same host.
        UdpResponder printer(address, [](const QByteArray &) { return UdpResponse::Reply("here"); });
        QByteArray reply;
        QCOMPARE(Exchange(parts.join('.'), "x", reply), 4);
        QCOMPARE(reply, QByteArray("here"));
    }

    // 1200 ms is well inside the two second window, so the call must still be waiting.
    void lateReplyWithinTheWindow()
    {
        UdpResponder printer(UdpResponder::UniqueLoopbackAddress(), [](const QByteArray &) {
            UdpResponse r = UdpResponse::Reply("late");
            r.delayMs = 1200;
            return r;
        });
        QByteArray reply;
        QCOMPARE(Exchange(printer.Address(), "x", reply), 4);
        QCOMPARE(reply, QByteArray("late"));
    }

    // Takes 2 s: the printer stays silent.
    void noReplyIsNotAFailure()
    {
        UdpResponder printer(UdpResponder::UniqueLoopbackAddress(),
                             [](const QByteArray &) { return UdpResponse::Silent(); });
        QElapsedTimer timer;
        timer.start();
        QByteArray reply;
        // The return value is 0 and the count -1: silence is told apart from an error.
        QCOMPARE(Exchange(printer.Address(), "x", reply), -1);
        // The bounds leave 100 ms for timer inaccuracy below two seconds and 900 ms for a busy
        // machine above.
        QVERIFY(timer.elapsed() >= 1900);
        QVERIFY(timer.elapsed() < 2900);
        QCOMPARE(printer.Requests().size(), 1);
    }

    // Takes 2 s: other senders' datagrams are dropped and do not restart the
    // window, so a printer reply after it is not taken.
    void otherSendersNeitherAnswerNorExtendTheWait()
    {
        UdpResponder printer(UdpResponder::UniqueLoopbackAddress(), [](const QByteArray &) {
            UdpResponse r = UdpResponse::Reply("too late");
            r.fromOtherSender = {"noise1", "noise2", "noise3", "noise4"};
            r.otherSenderDelayMs = 500;
            r.delayMs = 600;
            return r;
        });
        QElapsedTimer timer;
        timer.start();
        QByteArray reply;
        // Taking a noise datagram would give 6 and taking "too late" would give 8, so -1 excludes
        // both.
        QCOMPARE(Exchange(printer.Address(), "x", reply), -1);
        QVERIFY(timer.elapsed() < 2900);
    }

    // The stranger's eight bytes must be dropped without ending the wait; the printer's seven
    // arrive inside the same window.
    void otherSenderBeforeThePrinterIsSkipped()
    {
        UdpResponder printer(UdpResponder::UniqueLoopbackAddress(), [](const QByteArray &) {
            UdpResponse r = UdpResponse::Reply("printer");
            r.fromOtherSender = {"stranger"};
            r.delayMs = 100;
            return r;
        });
        QByteArray reply;
        QCOMPARE(Exchange(printer.Address(), "x", reply), 7);
        QCOMPARE(reply, QByteArray("printer"));
    }

    void responderRefusesNonLoopback()
    {
        // An address from a range reserved for documentation, so no real host is meant by it.
        UdpResponder printer("192.0.2.1", [](const QByteArray &) { return UdpResponse::Silent(); });
        QVERIFY(!printer.IsListening());
    }
};

QTEST_GUILESS_MAIN(TestUdp)
#include "TestUdp.moc"
