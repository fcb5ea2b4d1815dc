#ifndef FWUPDATE_FWUPDATETASK_H
#define FWUPDATE_FWUPDATETASK_H

#include <QString>

// The raw firmware download: the image's bytes, unchanged, to the printer's
// bulk OUT endpoint 0x01 in blocks of at most kFWBlockSize.

inline constexpr int kFWBlockSize = 1024 * 1024;
// A stalled printer must not freeze the window for ever; a healthy one takes
// a 1 MiB block in well under a second.
inline constexpr unsigned int kFWBlockTimeoutMs = 60000;

// One complete attempt: libusb start, device search by the ids and the
// serial of `port`, interface, open, claim, the send loop, clean-up.
// 0 success; -1 init; -2 search; -3 interface/endpoint; -4 open; -5 claim;
// -7 a block failed, was short or timed out. *sent receives the bytes the
// printer took, so the caller can tell whether anything reached it.
int FWUpdateTask(int vid, int pid, const QString &port, const char *data, int length,
                 long long *sent = nullptr, unsigned int blockTimeoutMs = kFWBlockTimeoutMs);

#endif
