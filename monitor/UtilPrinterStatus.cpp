/*
 * Turns the raw bytes of a printer status record into an stPrinterState, for two record layouts.
 * BuildPrinterState and BuildPrinterState_ZQ each let a new UtilPrinterStatus parse the buffer,
 * then map its raw numbers and texts into a new state that is handed over only at the end. Both
 * walks move through the bytes with a RecordCursor, so no length from the record is used before it
 * has been compared with what is left. The standard layout is a fixed sequence of fields followed
 * by a supply list, while the ZQ layout is a list of typed items.
 */
#include "UtilPrinterStatus.h"

#include "UtilStatusIdParser.h"

#include <cstring>

namespace {

// Walks a record with every read checked against its length first.
class RecordCursor
{
public:
    // The start position may lie beyond the record: with len 10 and pos 12, Has refuses every
    // size, even 0, so the first read fails and no byte is touched.
    RecordCursor(const unsigned char *buf, unsigned long len, unsigned long pos)
        : m_buf(buf), m_len(len), m_pos(pos)
    {
    }

    // True when `size` more bytes lie within the record.
    bool Has(unsigned long size) const { return m_pos <= m_len && size <= m_len - m_pos; }
    unsigned long Pos() const { return m_pos; }

    // On failure the position stays where it was, as in Read and ReadText.
    bool Skip(unsigned long size)
    {
        if (!Has(size))
            return false;
        m_pos += size;
        return true;
    }

    // Reads a big-endian number: the bytes 0x12 0x34 give 0x1234. When it fails, value keeps its
    // old content. A size above 8 would push the first bytes out of the 64-bit result.
    bool Read(unsigned long size, uint64_t &value)
    {
        if (!Has(size))
            return false;
        value = 0;
        for (unsigned long i = 0; i < size; ++i)
            value = (value << 8) | m_buf[m_pos + i];
        m_pos += size;
        return true;
    }

    // A text field: up to its first zero byte, at most capacity - 1 bytes
    // kept; the position advances by the full length.
    bool ReadText(unsigned long length, char *out, size_t capacity)
    {
        if (!Has(length))
            return false;
        // One byte of out is kept back for the closing zero. A length of 300 with capacity 256
        // keeps 255 bytes, yet the position still moves by 300, so the next field is read from its
        // proper place. A length of 0 gives an empty text.
        const unsigned long keep = length < capacity - 1 ? length : capacity - 1;
        const unsigned char *text = m_buf + m_pos;
        const void *zero = std::memchr(text, 0, keep);
        const size_t copied = zero ? static_cast<const unsigned char *>(zero) - text : keep;
        std::memcpy(out, text, copied);
        out[copied] = '\0';
        m_pos += length;
        return true;
    }

    const unsigned char *Here() const { return m_buf + m_pos; }

private:
    const unsigned char *m_buf;
    unsigned long m_len;
    unsigned long m_pos;
};

// Appends to what codes already holds. If the record announces 5 codes but has bytes for 3, three
// are appended before the result is false, so a caller must drop the whole parse on failure.
bool ReadCodes(RecordCursor &cursor, uint64_t count, std::vector<uint64_t> &codes)
{
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t code = 0;
        if (!cursor.Read(2, code))
            return false;
        codes.push_back(code);
    }
    return true;
}

// A ZQ error or warning flag: one of the value's first two bytes is not zero
// (a shorter value counts its missing bytes as zero).
bool FlagOf(const unsigned char *value, unsigned long n)
{
    return (n > 0 && value[0] != 0) || (n > 1 && value[1] != 0);
}

// The search stops at capacity, because a field filled to its last byte has no closing zero.
QString TextOf(const char *field, size_t capacity)
{
    const void *zero = std::memchr(field, 0, capacity);
    const size_t length = zero ? static_cast<const char *>(zero) - field : capacity;
    return QString::fromUtf8(field, static_cast<qsizetype>(length));
}

// Maps up to count codes from index first, stopping at the end of the vector. The standard layout
// passes 0 and the full count. The ZQ layout passes one item's index with a count of 0 or 1: codes
// {0, 0x1106} with first 1 and count 1 give {6}. An empty vector gives an empty list.
QList<int> MappedCodes(const std::vector<uint64_t> &codes, size_t first, size_t count)
{
    QList<int> mapped;
    for (size_t i = first; i < codes.size() && i < first + count; ++i)
        mapped.append(GetErrorStatusEnum(codes[i]));
    return mapped;
}

}  // namespace

// The bytes 0x1D 0x4C give 0x1D4C, which is 7500. Five or more bytes are not refused; they yield
// the first byte alone.
uint64_t UtilPrinterStatus::byteToDWORD(const unsigned char *bytes, unsigned long n)
{
    if (n >= 2 && n <= 4) {
        uint64_t value = 0;
        for (unsigned long i = 0; i < n; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }
    return n == 0 ? 0 : bytes[0];
}

// Types 0x1000 to 0x1004 fill slots 0 to 4 and types 0x1100 to 0x1102 fill slots 5 to 7.
// BuildPrinterState reads the slots by number, so a change here must be made there too. A repeated
// type keeps the later value, an absent one leaves its slot as it was, and an unlisted type is
// ignored.
void UtilPrinterStatus::setSuppliesData(unsigned long type, const unsigned char *value, unsigned long n)
{
    switch (type) {
    case 0x0000: {
        // A value of 64 bytes or more leaves no zero at the end of the array, so it must be read
        // with a length limit, as TextOf does. Clearing it first removes the tail of an earlier,
        // longer value.
        const unsigned long keep = n < sizeof szSupplySerialNumber ? n : sizeof szSupplySerialNumber;
        std::memset(szSupplySerialNumber, 0, sizeof szSupplySerialNumber);
        std::memcpy(szSupplySerialNumber, value, keep);
        return;
    }
    case 0x0001: dwTonerTypeValue = byteToDWORD(value, n); return;
    case 0x1000: dwSupplyValue[0] = byteToDWORD(value, n); return;
    case 0x1001: dwSupplyValue[1] = byteToDWORD(value, n); return;
    case 0x1002: dwSupplyValue[2] = byteToDWORD(value, n); return;
    case 0x1003: dwSupplyValue[3] = byteToDWORD(value, n); return;
    case 0x1004: dwSupplyValue[4] = byteToDWORD(value, n); return;
    case 0x1100: dwSupplyValue[5] = byteToDWORD(value, n); return;
    case 0x1101: dwSupplyValue[6] = byteToDWORD(value, n); return;
    case 0x1102: dwSupplyValue[7] = byteToDWORD(value, n); return;
    default: return;
    }
}

// Call this on a new object: the code vectors are appended to and never cleared. Fields are read
// strictly in record order, since each one starts where the previous one ended, and a failure
// leaves the earlier fields filled in.
int UtilPrinterStatus::parseRecvBuf(const unsigned char *buf, unsigned long len)
{
    RecordCursor cursor(buf, len, 12);
    uint64_t length = 0;
    uint64_t count = 0;
    uint64_t type = 0;
    if (!cursor.Read(2, length) || !cursor.ReadText(length, szVenderName, sizeof szVenderName))
        return 0;
    if (!cursor.Read(2, length) || !cursor.ReadText(length, szProductName, sizeof szProductName))
        return 0;
    if (!cursor.Read(2, length) || !cursor.ReadText(length, szPrinterSerialNumber, sizeof szPrinterSerialNumber))
        return 0;
    if (!cursor.Skip(2) || !cursor.Read(1, dwStatusValue))
        return 0;
    // From here on the length prefixes are one byte wide, where the three texts above have
    // two-byte prefixes.
    if (!cursor.Read(1, length) || !cursor.ReadText(length, szFWVersion, sizeof szFWVersion))
        return 0;
    if (!cursor.Read(1, length) || !cursor.Skip(length))
        return 0;
    if (!cursor.Read(1, dwNumberOfError) || !ReadCodes(cursor, dwNumberOfError, vecErrorCode))
        return 0;
    if (!cursor.Read(1, dwNumberOfWarning) || !ReadCodes(cursor, dwNumberOfWarning, vecWarningCode))
        return 0;
    if (!cursor.Skip(1) || !cursor.Skip(2) || !cursor.Skip(2) || !cursor.Read(1, count))
        return 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (!cursor.Read(2, type) || !cursor.Read(1, length))
            return 0;
        // The pointer is taken before Skip moves past the value, and it is used only once Skip has
        // confirmed that all length bytes exist.
        const unsigned char *value = cursor.Here();
        if (!cursor.Skip(length))
            return 0;
        setSuppliesData(type, value, length);
    }
    return 1;
}

// Items may come in any order, and a later item overrides an earlier one. Types 6 and 7 both write
// dwStatusValue, so the last valid one of the two decides the status.
int UtilPrinterStatus::parseRecvBuf_ZQ(const unsigned char *buf, unsigned long len)
{
    // 40 bytes hold the 37 before the first item plus one item header of 3. A shorter record, or
    // an item count of 0, still succeeds with all fields at their defaults; raw status 0 then maps
    // to unknown.
    if (len < 40 || buf[36] == 0)
        return 1;
    const unsigned count = buf[36];
    RecordCursor cursor(buf, len, 37);
    // The walk ends at the announced count or when fewer than 3 bytes remain, whichever comes
    // first. As Has(3) covers the header, the two reads below cannot fail.
    for (unsigned i = 0; i < count && cursor.Has(3); ++i) {
        uint64_t type = 0;
        uint64_t n = 0;
        cursor.Read(2, type);
        cursor.Read(1, n);
        const unsigned char *value = cursor.Here();
        if (!cursor.Skip(n))
            return 0;
        switch (type) {
        case 6:
            if (n == 1 && value[0] >= 1 && value[0] <= 4) {
                static constexpr uint64_t kMachine[] = {3, 4, 5, 12};
                dwStatusValue = kMachine[value[0] - 1];
            }
            break;
        case 7:
            if (n == 1 && value[0] >= 1 && value[0] <= 3) {
                // Job values 1, 2 and 3 become raw states 10, 8 and 9, which kStatusTableZQ turns
                // into copying, printing and scanning. The raw numbers must stay in step with that
                // table.
                static constexpr uint64_t kJob[] = {10, 8, 9};
                dwStatusValue = kJob[value[0] - 1];
            }
            break;
        case 9:
            vecErrorCode.push_back(byteToDWORD(value, n));
            // The count is set, not added up, so it is 0 or 1 and follows the last item of this
            // type. The index moves along with it, which lets MappedCodes pick exactly that code.
            dwNumberOfError = FlagOf(value, n) ? 1 : 0;
            uErrorFlagItem = vecErrorCode.size() - 1;
            break;
        case 12:
            vecWarningCode.push_back(byteToDWORD(value, n));
            dwNumberOfWarning = FlagOf(value, n) ? 1 : 0;
            uWarningFlagItem = vecWarningCode.size() - 1;
            break;
        case 29:
            // The percentage is the value's third byte; a shorter item carries none.
            if (n >= 3)
                dwSupplyValue[0] = value[2];
            break;
        default:
            break;
        }
    }
    return 1;
}

bool BuildPrinterState(const unsigned char *buf, unsigned long len, stPrinterState &state)
{
    UtilPrinterStatus parsed;
    if (parsed.parseRecvBuf(buf, len) == 0)
        return false;
    stPrinterState fresh;
    fresh.strPrinterSerialNumber = TextOf(parsed.szPrinterSerialNumber, sizeof parsed.szPrinterSerialNumber);
    fresh.enCurrentStatus = GetPrinterStatusEnum(parsed.dwStatusValue);
    fresh.strFWVersion = TextOf(parsed.szFWVersion, sizeof parsed.szFWVersion);
    fresh.strVenderName = TextOf(parsed.szVenderName, sizeof parsed.szVenderName);
    fresh.strProductName = TextOf(parsed.szProductName, sizeof parsed.szProductName);
    fresh.listErrorCode = MappedCodes(parsed.vecErrorCode, 0, parsed.dwNumberOfError);
    fresh.listWarningCode = MappedCodes(parsed.vecWarningCode, 0, parsed.dwNumberOfWarning);
    // The counts are taken from the mapped lists, so they agree with what a reader of the lists
    // will find.
    fresh.iNumberOfError = static_cast<int>(fresh.listErrorCode.size());
    fresh.iNumberOfWarning = static_cast<int>(fresh.listWarningCode.size());
    fresh.strSupplySerialNumber = TextOf(parsed.szSupplySerialNumber, sizeof parsed.szSupplySerialNumber);
    fresh.enSpplyType = GetTonerTypeEnum(parsed.dwTonerTypeValue);
    fresh.dwRemainingToner = parsed.dwSupplyValue[0];
    fresh.dwWasteToner = parsed.dwSupplyValue[1];
    fresh.dwOPCRotation = parsed.dwSupplyValue[2];
    fresh.dwNumberOfPages = parsed.dwSupplyValue[3];
    fresh.dwNumberOfPrint = parsed.dwSupplyValue[4];
    fresh.dwPrintDotsCount = parsed.dwSupplyValue[5];
    fresh.dwPrinterNumOfPages = parsed.dwSupplyValue[6];
    fresh.dwPrinterNumOfPrint = parsed.dwSupplyValue[7];
    fresh.iFailCount = 0;
    // Assigned last, so an early return cannot leave the caller with a half-filled state.
    state = fresh;
    return true;
}

bool BuildPrinterState_ZQ(const unsigned char *buf, unsigned long len, stPrinterState &state)
{
    UtilPrinterStatus parsed;
    if (parsed.parseRecvBuf_ZQ(buf, len) == 0)
        return false;
    stPrinterState fresh;
    fresh.enCurrentStatus = GetPrinterStatusEnum_ZQ(parsed.dwStatusValue);
    fresh.listErrorCode = MappedCodes(parsed.vecErrorCode, parsed.uErrorFlagItem, parsed.dwNumberOfError);
    fresh.listWarningCode = MappedCodes(parsed.vecWarningCode, parsed.uWarningFlagItem, parsed.dwNumberOfWarning);
    fresh.iNumberOfError = static_cast<int>(fresh.listErrorCode.size());
    fresh.iNumberOfWarning = static_cast<int>(fresh.listWarningCode.size());
    fresh.enSpplyType = GetTonerTypeEnum(0);
    // This layout delivers a whole percentage, while the standard one delivers hundredths; the
    // window scales the number according to the printer's name.
    fresh.dwRemainingToner = parsed.dwSupplyValue[0];
    fresh.iFailCount = 0;
    state = fresh;
    return true;
}
