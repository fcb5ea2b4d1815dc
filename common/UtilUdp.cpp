/*
 * Checks a dotted address and carries out one request and reply over a fresh UDP socket.
 * UDPSendRecvData validates the text, converts it, sends, and then loops on receive until the
 * printer answers or one fixed deadline passes. Before each receive the socket time-out is
 * shortened to the time left, so foreign datagrams and interrupted calls cannot stretch the wait.
 * The call blocks its thread meanwhile, and the socket is closed on every way out.
 */
#include "UtilUdp.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

// The dotted address as a network-order IPv4 address. Each number is read
// as decimal: inet_aton would take "010" as octal 8 and inet_pton refuses it.
in_addr_t DecimalAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    uint32_t host = 0;
    for (const QString &part : parts)
        host = (host << 8) | uint32_t(part.toUInt(nullptr, 10));
    return htonl(host);
}

bool SetReceiveTimeout(int fd, std::chrono::milliseconds left)
{
    // A zero timeval would mean "wait for ever".
    if (left < std::chrono::milliseconds(1))
        left = std::chrono::milliseconds(1);
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 µs; tv_usec has to stay below one million.
    tv.tv_sec = time_t(left.count() / 1000);
    tv.tv_usec = suseconds_t((left.count() % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace

bool IsIPValid(const QString &text)
{
    // The last alternative covers 0 to 199 with leading zeros, such as "007". "256" fits none of
    // the three, and the anchoring stops "25" from matching with the 6 left over.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)")));
    return re.match(text).hasMatch();
}

int UDPSendRecvData(const QString &ip, const unsigned char *request, int length,
                    unsigned char *reply, int size, int *received)
{
    // Set before the first return, so every error code leaves -1 here.
    if (received)
        *received = -1;
    if (!IsIPValid(ip))
        return -1;

    sockaddr_in printer{};
    printer.sin_family = AF_INET;
    printer.sin_port = htons(kUDPPrinterPort);
    printer.sin_addr.s_addr = DecimalAddress(ip);

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -2;

    const ssize_t sent = sendto(fd, request, size_t(length < 0 ? 0 : length), 0,
                                reinterpret_cast<const sockaddr *>(&printer), sizeof printer);
    if (sent < length) {
        close(fd);
        return -3;
    }

    using Clock = std::chrono::steady_clock;
    // A steady clock, so setting the system time does not move the deadline.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kUDPTimeoutMs);
    // Only this first call can report -4; a failure inside the loop ends the wait as if no reply
    // had come.
    if (!SetReceiveTimeout(fd, std::chrono::milliseconds(kUDPTimeoutMs))) {
        close(fd);
        return -4;
    }

    // Datagrams land here first, so one from another sender never overwrites
    // the caller's buffer.
    const size_t capacity = (reply && size > 0) ? size_t(size) : 0;
    // At least one byte keeps data() valid. Without a reply buffer the capacity is 0, so n is 0
    // and the copy below never touches reply.
    std::vector<unsigned char> buffer(capacity ? capacity : 1);
    for (;;) {
        // The cast rounds down, so less than 1 ms left counts as 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !SetReceiveTimeout(fd, left))
            break;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(fd, buffer.data(), capacity, 0,
                                   reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;   // time-out (or a socket error): no reply
        }
        // Only the address is compared, so the printer may answer from any port.
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != printer.sin_addr.s_addr)
            continue;   // another sender: dropped, the deadline stands
        // A datagram longer than size arrives cut to size, and that shortened length is what gets
        // reported.
        std::copy(buffer.begin(), buffer.begin() + n, reply);
        if (received)
            *received = int(n);
        break;
    }
    close(fd);
    return 0;
}
