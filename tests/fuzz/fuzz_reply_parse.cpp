// Reply checker and data joiner over arbitrary bytes. The first input byte
// steers the harness: bit 0 writes the magic, bit 1 the request's serial,
// bit 2 a correct CRC (so the fuzzer gets past the checks it cannot guess),
// bit 3 claims one byte more than the buffer holds.
#include "NPACmd.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

void Touch(const unsigned char *data, unsigned long size)
{
    volatile unsigned char sum = 0;
    for (unsigned long i = 0; i < size; ++i)
        sum = static_cast<unsigned char>(sum + data[i]);
    (void)sum;
}

bool Inside(const unsigned char *p, unsigned long size, const unsigned char *base, unsigned long room)
{
    return base && p >= base && p + size <= base + room;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize)
{
    if (inputSize < 1 || inputSize > 4096)
        return 0;
    const uint8_t flags = input[0];
    const unsigned long n = static_cast<unsigned long>(inputSize - 1);

    NPA::CCmd cmd;
    cmd.capacity = 512;
    cmd.GenerateCmd(5, 0, 3, 1);
    cmd.SetCmdLength();
    cmd.SetCmdCRC();

    NPA::CParse parse(cmd, n);
    if (n > 0)
        std::memcpy(parse.recvBuf, input + 1, n);
    if ((flags & 1) && n >= 4)
        std::memcpy(parse.recvBuf, "KPMV", 4);
    if ((flags & 2) && n >= 12)
        std::memcpy(parse.recvBuf + 8, cmd.sn, 4);
    if ((flags & 4) && n >= 9) {
        const unsigned long end = n < 255 ? n : 255;
        const unsigned long crc = crc32(0, parse.recvBuf + 8, static_cast<uInt>(end - 8));
        parse.recvBuf[4] = static_cast<unsigned char>(crc >> 24);
        parse.recvBuf[5] = static_cast<unsigned char>(crc >> 16);
        parse.recvBuf[6] = static_cast<unsigned char>(crc >> 8);
        parse.recvBuf[7] = static_cast<unsigned char>(crc);
    }
    parse.CheckResult((flags & 8) ? n + 1 : n);

    // The data calls run whatever the check said: they must hold on their own.
    unsigned char *data = nullptr;
    unsigned long size = 0;
    if (parse.GetData(data, size)) {
        if (!Inside(data, size, parse.recvBuf, n) && !Inside(data, size, parse.dataBuf, n))
            std::abort();
        Touch(data, size);
    }
    if (parse.GetDataForMutil(data, size)) {
        if (!Inside(data, size, parse.dataBuf, n))
            std::abort();
        Touch(data, size);
    }

    const unsigned char *payload = nullptr;
    unsigned long payloadSize = 0;
    if (NPA::GetFilePacketPayload(input + 1, n, payload, payloadSize)) {
        if (!Inside(payload, payloadSize, input + 1, n))
            std::abort();
        Touch(payload, payloadSize);
    }
    NPA::IsLastFilePacket(input + 1, n);
    return 0;
}
