/*
 * Builds the request frames sent to the printer and takes its replies apart, without doing any
 * transfer itself. A CCmd is filled step by step in one buffer: the cursor moves on as path or
 * data is added, then the length is stored and the CRC last, since it covers everything from byte
 * 8 on. CParse keeps a pointer to that request, because a reply must carry the same serial; once
 * CheckResult has noted the received count, GetData hands out the data. File packets are read by
 * two free functions that need neither class.
 */
#include "NPACmd.h"

#include "UtilLog.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <zlib.h>

namespace {

constexpr unsigned long kHeaderSize = 28;    // request header; a reply's return code sits here
constexpr unsigned long kReplyDataOffset = 29;
constexpr unsigned long kBlockSize = 256;    // multi-part replies come in 256-byte blocks
constexpr unsigned long kCrcEnd = 255;       // a reply's CRC never covers byte 255 or later
const unsigned char kMagic[4] = {'K', 'P', 'M', 'V'};

unsigned long ReadBE16(const unsigned char *p)
{
    return (static_cast<unsigned long>(p[0]) << 8) | p[1];
}

void WriteBE32(unsigned char *p, unsigned long value)
{
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

}  // namespace

namespace NPA {

void GetCRC(const unsigned char *data, unsigned long n, unsigned char *out)
{
    // zlib's CRC of no bytes is 0, which gives the four zero bytes wanted.
    WriteBE32(out, crc32_z(0UL, data, n));
}

bool GetFilePacketPayload(const unsigned char *packet, unsigned long n,
                          const unsigned char *&payload, unsigned long &size)
{
    // The smaller of the claimed length and the bytes present wins: a packet of 512 bytes that
    // claims 500 yields 479, one that claims 100 yields 100.
    constexpr unsigned long kPayloadOffset = 33;
    payload = nullptr;
    size = 0;
    if (!packet || n <= kPayloadOffset)
        return false;
    const unsigned long claimed = packet[29] | (static_cast<unsigned long>(packet[30]) << 8);
    size = claimed < n - kPayloadOffset ? claimed : n - kPayloadOffset;
    payload = packet + kPayloadOffset;
    return size > 0;
}

bool IsLastFilePacket(const unsigned char *packet, unsigned long n)
{
    return packet && n > 18 && packet[18] == 'Q';
}

// ---- CCmd ----

CCmd::~CCmd()
{
    delete[] buf;
}

// With no buffer yet the result is 0, so the setters that test it refuse to write before
// GenerateCmd has run.
unsigned long CCmd::Room() const
{
    return buf ? (capacity < m_allocated ? capacity : m_allocated) : 0;
}

// Replaces any earlier frame, so one CCmd can be used again; when it returns false the old frame
// is left as it was. The new buffer is zeroed, and the CRC and length fields stay 0 until their
// setters run.
bool CCmd::GenerateCmd(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    if (capacity < kHeaderSize)
        return false;

    delete[] buf;
    buf = new unsigned char[capacity]();
    m_allocated = capacity;
    length = 0;

    std::memcpy(buf, kMagic, sizeof kMagic);
    // The serial is the clock's seconds cut to 32 bits, as unsigned long may be wider; CheckResult
    // expects these four bytes back.
    WriteBE32(sn, static_cast<unsigned long>(std::time(nullptr)) & 0xFFFFFFFFUL);
    std::memcpy(buf + 8, sn, sizeof sn);
    buf[18] = 'P';
    buf[19] = 0xA1;
    buf[20] = 1;
    buf[21] = a;
    buf[22] = b;
    buf[23] = c;
    buf[24] = d;
    buf[25] = 0x56;
    buf[26] = 0x00;
    buf[27] = 0x01;
    cursor = kHeaderSize;
    return true;
}

void CCmd::SetCmdProtocolType(unsigned char type)
{
    if (Room() < 21) {
        std::puts("Buffer size is too small to modify the 21st byte!");
        return;
    }
    buf[20] = type;
}

// Byte 28 takes the length and the cursor steps from 28 to 29, where SetCmdPath puts the text.
// Called first, it keeps the cursor at the true end of the path.
void CCmd::SetCmdPathLength(const std::string &path)
{
    if (cursor + 1 > Room() || 29 > Room()) {
        std::puts("Buffer size is too small to modify the 29th byte!");
        return;
    }
    buf[28] = static_cast<unsigned char>(path.size());
    cursor += 1;
}

void CCmd::SetCmdPath(const std::string &path)
{
    // The path always goes to byte 29; both limits keep it inside the buffer.
    const unsigned long n = path.size();
    if (cursor + n > Room() || 29 + n > Room()) {
        std::puts("Buffer size is too small to store the file path!");
        return;
    }
    std::memcpy(buf + 29, path.data(), n);
    cursor += n;
}

// Appends at the cursor, which is byte 28 straight after GenerateCmd. Data that does not fit is
// dropped without a message; the last test catches a sum that wraps round.
void CCmd::SetCmdData(const unsigned char *data, unsigned long n)
{
    if (n == 0 || !data || cursor + n > Room() || cursor + n < cursor)
        return;
    std::memcpy(buf + cursor, data, n);
    cursor += n;
}

void CCmd::SetCmdLength()
{
    if (!buf || cursor < 18)
        return;
    // The stored length counts from byte 18: a 10-character path gives a frame of 28 + 1 + 10 = 39
    // bytes and the value 21, high byte first.
    length = cursor;
    buf[16] = static_cast<unsigned char>((length - 18) >> 8);
    buf[17] = static_cast<unsigned char>(length - 18);
}

// Has to come last, as a later change to length, path or data would leave the sum stale. Before
// SetCmdLength the length is 0 and nothing is written.
void CCmd::SetCmdCRC()
{
    if (buf && length > 8 && length <= m_allocated)
        GetCRC(buf + 8, length - 8, buf + 4);
}

// ---- CParse ----

CParse::CParse(const CCmd &request, unsigned long n)
    : recvBuf(new unsigned char[n ? n : 1]()), capacity(n), cmd(&request)
{
}

CParse::~CParse()
{
    delete[] recvBuf;
    delete[] dataBuf;
}

// The upper bound is tested again here because received keeps the count CheckResult was given,
// even one it refused.
bool CParse::HasReply() const
{
    return recvBuf && received >= kReplyDataOffset && received <= capacity;
}

// The size test comes first because the later ones read up to byte 28 and subtract 8 from the
// count. GetData does not repeat the CRC and serial tests, so a caller has to stop when this
// returns false.
bool CParse::CheckResult(unsigned long n)
{
    received = n;
    // A count beyond the buffer would make every later read pass its end.
    if (n < kReplyDataOffset || !recvBuf || n > capacity) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "Invalid memory or memory size.");
        return false;
    }
    if (std::memcmp(recvBuf, kMagic, sizeof kMagic) != 0) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "Invalid header of the frame.");
        return false;
    }
    unsigned char crc[4];
    // A 300-byte reply is summed over bytes 8 to 254, a 100-byte one over bytes 8 to 99.
    GetCRC(recvBuf + 8, (n < kCrcEnd ? n : kCrcEnd) - 8, crc);
    if (std::memcmp(crc, recvBuf + 4, sizeof crc) != 0) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "CRC is incorrect.");
        return false;
    }
    if (std::memcmp(recvBuf + 8, cmd->sn, sizeof cmd->sn) != 0) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "SN is incorrect.");
        return false;
    }
    if (recvBuf[28] != 0) {
        WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "return value is NOT 0!");
        return false;
    }
    return true;
}

bool CParse::GetData(unsigned char *&data, unsigned long &size)
{
    data = nullptr;
    size = 0;
    if (!HasReply())
        return false;

    if (recvBuf[18] == 'q' && received >= kBlockSize) {
        unsigned char *joined = nullptr;
        unsigned long joinedSize = 0;
        if (!GetDataForMutil(joined, joinedSize) || !joined || joinedSize == 0)
            return false;
        data = joined;
        size = joinedSize;
        return true;
    }

    // The length counts from byte 18, so 11 of it are bytes 18 to 28, ahead of the data. A value
    // of 21 means 10 data bytes and needs 39 received.
    const unsigned long l = ReadBE16(recvBuf + 16);
    if (l <= 11 || kReplyDataOffset + (l - 11) > received)
        return false;
    data = recvBuf + kReplyDataOffset;
    size = l - 11;
    return true;
}

bool CParse::GetDataForMutil(unsigned char *&data, unsigned long &size)
{
    data = nullptr;
    size = 0;
    if (!HasReply())
        return false;

    // Allocated once and reused, so a second call overwrites the data handed out before. The
    // reply's capacity is enough, since the joined data stays shorter than the received bytes.
    if (!dataBuf)
        dataBuf = new unsigned char[capacity]();
    data = dataBuf;

    // Block 0; a length that does not fit gives nothing, which is no failure.
    const long l0 = static_cast<long>(ReadBE16(recvBuf + 16)) - 11;
    if (l0 >= 0 && kReplyDataOffset + static_cast<unsigned long>(l0) <= received) {
        std::memcpy(dataBuf, recvBuf + kReplyDataOffset, static_cast<unsigned long>(l0));
        size = static_cast<unsigned long>(l0);
    }
    if (received <= kBlockSize)
        return true;

    // Data in these blocks starts one byte earlier than in block 0, hence 10 instead of 11 off the
    // length. With full blocks, 600 received bytes give 227 + 228 + 60 = 515 bytes of data.
    for (unsigned long k = 1;; ++k) {
        const unsigned long block = kBlockSize * k;
        // The header of the block (length at +16, kind at +18, data from +28)
        // must have arrived before any of it is read.
        long lk = -1;
        if (block + kHeaderSize <= received)
            lk = static_cast<long>(ReadBE16(recvBuf + block + 16)) - 10;
        if (lk < 0 || size + static_cast<unsigned long>(lk) >= received
            || block + kHeaderSize + static_cast<unsigned long>(lk) > received) {
            WriteStringLog(__FILE__, __LINE__, __FUNCTION__, "recv data size is greater then buff size.");
            return false;
        }
        std::memcpy(dataBuf + size, recvBuf + block + kHeaderSize, static_cast<unsigned long>(lk));
        size += static_cast<unsigned long>(lk);
        // Ends at the block that holds the last received byte, or sooner at one whose kind is not
        // 'q'.
        if (received <= kBlockSize * (k + 1) || recvBuf[block + 18] != 'q')
            return true;
    }
}

}  // namespace NPA
