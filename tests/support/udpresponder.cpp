/*
 * Answers UDP datagrams on a loopback address from a background thread, with replies computed by a
 * callback. The constructor binds one socket to the given address and a second to the address
 * after it, and starts the thread only when both binds and the stop pipe succeed. The thread
 * sleeps in poll on the first socket and the pipe, logs each request under the mutex and then
 * sends what the callback returned. The destructor writes to the pipe, joins the thread and only
 * then closes the descriptors.
 */
#include "udpresponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <vector>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

bool IsLoopback(const QString &address, in_addr &out)
{
    return inet_pton(AF_INET, address.toLatin1().constData(), &out) == 1 &&
           (ntohl(out.s_addr) >> 24) == 127;
}

int BoundSocket(in_addr address, unsigned short port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

struct UdpResponder::Impl
{
    QString address;
    QString otherAddress;
    Handler handler;
    int fd = -1;
    int otherFd = -1;
    int stopPipe[2] = {-1, -1};
    std::thread thread;
    mutable std::mutex mutex;
    QList<QByteArray> requests;

    void Run()
    {
        // Larger than any UDP payload over IPv4, so recvfrom never cuts a request.
        std::vector<char> buf(65536);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            // Checked before the request socket, so a stop wins over datagrams still waiting.
            if (fds[1].revents)
                return;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0,
                                       reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 0)
                continue;
            const QByteArray request(buf.data(), int(n));
            {
                // The request is logged before the handler runs, so a client that has its reply
                // already finds the request in Requests(). The handler itself runs without the
                // lock.
                std::lock_guard<std::mutex> lock(mutex);
                requests.append(request);
            }
            const UdpResponse r = handler ? handler(request) : UdpResponse::Silent();
            for (const QByteArray &extra : r.fromOtherSender) {
                SleepMs(r.otherSenderDelayMs);
                sendto(otherFd, extra.constData(), size_t(extra.size()), 0,
                       reinterpret_cast<sockaddr *>(&from), fromLen);
            }
            if (r.noReply)
                continue;
            SleepMs(r.delayMs);
            sendto(fd, r.reply.constData(), size_t(r.reply.size()), 0,
                   reinterpret_cast<sockaddr *>(&from), fromLen);
        }
    }
};

UdpResponder::UdpResponder(const QString &address, Handler handler, unsigned short port)
    : d(new Impl)
{
    d->address = address;
    d->handler = std::move(handler);
    in_addr a{};
    if (!IsLoopback(address, a)) {
        std::fprintf(stderr, "udpresponder: %s is not a loopback address\n", qPrintable(address));
        return;
    }
    in_addr other = a;
    other.s_addr = htonl(ntohl(a.s_addr) + 1);
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &other, text, sizeof text);
    d->otherAddress = QString::fromLatin1(text);
    d->fd = BoundSocket(a, port);
    d->otherFd = BoundSocket(other, 0);
    if (d->fd < 0 || d->otherFd < 0 || pipe2(d->stopPipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "udpresponder: cannot bind %s:%u\n", qPrintable(address), port);
        return;
    }
    d->thread = std::thread([this] { d->Run(); });
}

UdpResponder::~UdpResponder()
{
    if (d->thread.joinable()) {
        const char stop = 1;
        (void)!write(d->stopPipe[1], &stop, 1);
        d->thread.join();
    }
    for (int fd : {d->fd, d->otherFd, d->stopPipe[0], d->stopPipe[1]})
        if (fd >= 0)
            close(fd);
}

bool UdpResponder::IsListening() const
{
    return d->thread.joinable();
}

QString UdpResponder::Address() const
{
    return d->address;
}

QString UdpResponder::OtherSenderAddress() const
{
    return d->otherAddress;
}

QList<QByteArray> UdpResponder::Requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

QString UdpResponder::UniqueLoopbackAddress()
{
    static std::atomic<int> counter{0};
    const int n = counter++;
    const unsigned pid = unsigned(getpid());
    return QStringLiteral("127.%1.%2.%3")
        .arg(1 + (pid >> 8) % 250)
        .arg(pid & 0xff)
        .arg(1 + 2 * (n % 120));
}
