// Both status record layouts over arbitrary bytes (the records are written
// by another component; the monitor reads at most 2048 bytes of one). A
// parse either fails or yields a state the window can show without leaving
// its text tables.
#include "UtilPrinterStatus.h"
#include "UtilStatusIdParser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool CodesInTable(const QList<int> &codes)
{
    for (int code : codes) {
        if (code < 0 || code >= kErrorStatusCount)
            return false;
    }
    return true;
}

void Check(const stPrinterState &state, bool zq)
{
    Require(state.enCurrentStatus >= 0 && state.enCurrentStatus < kPrinterStatusCount);
    Require(state.enCurrentStatus != PRINTER_STATUS_OFFLINE || zq);
    Require(state.iNumberOfError == state.listErrorCode.size());
    Require(state.iNumberOfWarning == state.listWarningCode.size());
    Require(CodesInTable(state.listErrorCode) && CodesInTable(state.listWarningCode));
    // Each kept byte decodes to at most one UTF-16 unit.
    Require(state.strVenderName.size() <= 255 && state.strProductName.size() <= 255);
    Require(state.strPrinterSerialNumber.size() <= 255 && state.strFWVersion.size() <= 255);
    Require(state.strSupplySerialNumber.size() <= 64);
    Require(state.iFailCount == 0);
    if (zq) {
        Require(state.listErrorCode.size() <= 1 && state.listWarningCode.size() <= 1);
        Require(state.dwRemainingToner <= 255 && state.strVenderName.isEmpty());
    }
}

// The same record in a buffer of exactly its length: ASan then sees a read
// past the record's end, which the zero-filled worker buffer would hide. The
// parse must agree with the one over the worker's buffer.
template <typename Build>
void CheckExact(Build build, const uint8_t *data, unsigned long len, bool parsed, const stPrinterState &state)
{
    std::unique_ptr<unsigned char[]> exact(new unsigned char[len]);
    if (len > 0)
        std::memcpy(exact.get(), data, len);
    stPrinterState again;
    again.iFailCount = 7;
    Require(build(exact.get(), len, again) == parsed);
    Require(again.enCurrentStatus == state.enCurrentStatus && again.dwRemainingToner == state.dwRemainingToner);
    Require(again.listErrorCode == state.listErrorCode && again.listWarningCode == state.listWarningCode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const unsigned long len = size < kStatusRecordMax ? static_cast<unsigned long>(size) : kStatusRecordMax;
    // The worker's own buffer: zero-filled, exactly the record's bytes read.
    static unsigned char buf[kStatusRecordMax];
    std::memset(buf, 0, sizeof buf);
    if (len > 0)
        std::memcpy(buf, data, len);

    stPrinterState standard;
    standard.iFailCount = 7;
    const bool standardParsed = BuildPrinterState(buf, len, standard);
    if (standardParsed)
        Check(standard, false);
    else
        Require(standard.iFailCount == 7);
    CheckExact(BuildPrinterState, data, len, standardParsed, standard);

    stPrinterState zq;
    zq.iFailCount = 7;
    const bool zqParsed = BuildPrinterState_ZQ(buf, len, zq);
    if (zqParsed)
        Check(zq, true);
    else
        Require(zq.iFailCount == 7);
    CheckExact(BuildPrinterState_ZQ, data, len, zqParsed, zq);
    return 0;
}
