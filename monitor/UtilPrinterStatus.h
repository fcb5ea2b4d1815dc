#ifndef MONITOR_UTILPRINTERSTATUS_H
#define MONITOR_UTILPRINTERSTATUS_H

#include "PrinterStatusDef.h"

#include <cstdint>
#include <vector>

// Largest status record the monitor reads; longer files are cut.
inline constexpr unsigned long kStatusRecordMax = 2048;

// One parsed status record (either layout), before the raw numbers are mapped.
// The records are written by another driver component: every length in them
// is checked against the record before it is used.
class UtilPrinterStatus
{
public:
    std::vector<uint64_t> vecErrorCode;
    std::vector<uint64_t> vecWarningCode;
    char szVenderName[256] = {};
    char szProductName[256] = {};
    char szPrinterSerialNumber[256] = {};
    char szFWVersion[256] = {};
    uint64_t dwStatusValue = 0;
    uint64_t dwNumberOfError = 0;
    uint64_t dwNumberOfWarning = 0;
    char szSupplySerialNumber[64] = {};
    uint64_t dwTonerTypeValue = 0;
    uint64_t dwSupplyValue[8] = {};
    // ZQ layout: the position in vecErrorCode / vecWarningCode of the item
    // whose flag holds, so the code shown is the one that raised the flag.
    size_t uErrorFlagItem = 0;
    size_t uWarningFlagItem = 0;

    // 1 when the standard record is complete, 0 when it ends before a field does.
    int parseRecvBuf(const unsigned char *buf, unsigned long len);
    // 1 when the item walk ends normally, 0 when a value passes the record's end.
    int parseRecvBuf_ZQ(const unsigned char *buf, unsigned long len);

    // Big-endian value for n of 2 to 4 bytes; otherwise the first byte (0 for n = 0).
    static uint64_t byteToDWORD(const unsigned char *bytes, unsigned long n);
    void setSuppliesData(unsigned long type, const unsigned char *value, unsigned long n);
};

// The record turned into a printer state (texts decoded, codes mapped,
// fail count 0). False, with `state` untouched, when the record is incomplete.
bool BuildPrinterState(const unsigned char *buf, unsigned long len, stPrinterState &state);
bool BuildPrinterState_ZQ(const unsigned char *buf, unsigned long len, stPrinterState &state);

#endif
