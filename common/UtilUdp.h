#ifndef COMMON_UTILUDP_H
#define COMMON_UTILUDP_H

#include <QString>

// UDP exchange with a network printer: one request datagram to port 9300 and
// one reply datagram from the printer's address within 2 s.

inline constexpr unsigned short kUDPPrinterPort = 9300;
inline constexpr int kUDPTimeoutMs = 2000;

// True when the whole text is a dotted IPv4 address: four decimal numbers
// from 0 to 255 of one to three digits each, leading zeros allowed.
bool IsIPValid(const QString &text);

// Sends `request` as one datagram to `ip`:9300 and waits for the reply.
// Results: 0 (exchange done; *received is the reply's length, or -1 when no
// reply came within 2 s), -1 address not valid, -2 no socket, -3 request not
// sent whole, -4 time-out not set. The numbers of the address are read as
// decimal ("010" is 10). The 2 s are one deadline for the whole wait:
// datagrams from other senders are dropped and do not extend it.
int UDPSendRecvData(const QString &ip, const unsigned char *request, int length,
                    unsigned char *reply, int size, int *received);

#endif
