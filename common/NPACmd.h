#ifndef COMMON_NPACMD_H
#define COMMON_NPACMD_H

#include <string>

// The command frame of the ZQ printer family: magic "KPMV", a big-endian
// CRC-32 from byte 8 on, the serial, the length and the four command bytes.
namespace NPA {

// CRC-32 (IEEE 802.3, as zlib computes it) of n bytes, stored at out[0..3]
// most significant byte first.
void GetCRC(const unsigned char *data, unsigned long n, unsigned char *out);

// The file-read reply is a stream of file-data packets: the reply header,
// the return code at 28, the payload length little-endian at 29-30 and the
// payload from byte 33. Packets carry no checked CRC or serial.
// Payload of one packet of n bytes, never reaching past n; false when the
// packet has no payload bytes.
bool GetFilePacketPayload(const unsigned char *packet, unsigned long n,
                          const unsigned char *&payload, unsigned long &size);
// True for the last packet of the stream ('Q' at byte 18).
bool IsLastFilePacket(const unsigned char *packet, unsigned long n);

// One request under construction. Set capacity (512 everywhere), then
// GenerateCmd, optional SetCmdProtocolType, SetCmdPathLength + SetCmdPath or
// SetCmdData, then SetCmdLength and SetCmdCRC; send buf[0 .. length-1].
class CCmd
{
public:
    CCmd() = default;
    ~CCmd();
    CCmd(const CCmd &) = delete;
    CCmd &operator=(const CCmd &) = delete;

    unsigned char *buf = nullptr;  // the frame, owned
    unsigned long capacity = 0;    // buffer size for the next GenerateCmd
    unsigned long length = 0;      // frame length, set by SetCmdLength
    unsigned long cursor = 0;      // write position
    unsigned char sn[4] = {};      // serial of this request, checked in the reply

    bool GenerateCmd(unsigned char a, unsigned char b, unsigned char c, unsigned char d);
    void SetCmdProtocolType(unsigned char type);
    void SetCmdPathLength(const std::string &path);
    void SetCmdPath(const std::string &path);
    void SetCmdData(const unsigned char *data, unsigned long n);
    void SetCmdLength();
    void SetCmdCRC();

private:
    // Bytes really allocated; writes never pass it, even if capacity is
    // changed after GenerateCmd.
    unsigned long Room() const;
    unsigned long m_allocated = 0;
};

// The checker of one reply. Copy the received bytes into recvBuf, then call
// CheckResult with their count and, when it holds, GetData. Data handed out
// points into this object and lives as long as it.
class CParse
{
public:
    CParse(const CCmd &cmd, unsigned long n);
    ~CParse();
    CParse(const CParse &) = delete;
    CParse &operator=(const CParse &) = delete;

    unsigned char *recvBuf = nullptr;  // n bytes for the reply, owned
    unsigned char *dataBuf = nullptr;  // joined data of a multi-part reply, owned
    unsigned long capacity = 0;
    unsigned long received = 0;        // the count given to CheckResult
    const CCmd *cmd = nullptr;         // the request answered, not owned

    bool CheckResult(unsigned long n);
    bool GetData(unsigned char *&data, unsigned long &size);
    bool GetDataForMutil(unsigned char *&data, unsigned long &size);

private:
    // The received bytes that may be read: within the reply buffer.
    bool HasReply() const;
};

}  // namespace NPA

#endif
