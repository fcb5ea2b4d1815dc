/*
 * Maps the raw states and codes of both record layouts to the monitor's enumerations by table
 * lookup. A number outside the tables becomes the unknown value, so each result is a valid row of
 * the text tables, which the window indexes without a further check.
 */
#include "UtilStatusIdParser.h"

#include <iterator>

namespace {

// Standard raw state 0..19.
constexpr int32_t kStatusTable[20] = {3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 9, 10, 11};
// ZQ raw state 2..18, indexed by raw - 2.
constexpr int32_t kStatusTableZQ[17] = {2, 3, 4, 5, 6, 0, 8, 9, 10, 0, 0, 0, 0, 0, 0, 0, 11};

// A block of codes that share one kind; a single code has first equal to last.
struct CodeRange
{
    uint32_t first;
    uint32_t last;
    int32_t kind;
};

// Both ends included; the ranges do not overlap.
constexpr CodeRange kErrorCodes[] = {
    {0x1200, 0x1200, 1},  {0x1203, 0x1203, 2},  {0x2200, 0x2200, 3},
    {0x0100, 0x0101, 4},  {0x0200, 0x0200, 4},  {0x0202, 0x0202, 4},  {0x1108, 0x1108, 4},
    {0x1201, 0x1202, 4},  {0x1204, 0x1207, 4},  {0x1209, 0x120B, 4},  {0x1211, 0x1211, 4},
    {0x1213, 0x121F, 4},  {0x1212, 0x1212, 5},  {0x1106, 0x1106, 6},  {0x1109, 0x110C, 10},
    {0x110D, 0x110D, 11}, {0x110E, 0x110E, 12}, {0x1123, 0x1123, 12}, {0x112F, 0x112F, 12},
    {0x11EE, 0x11EF, 12}, {0x110F, 0x110F, 13}, {0x11EA, 0x11EA, 14}, {0x1110, 0x1110, 17},
    {0x1121, 0x1121, 18}, {0x1111, 0x1111, 19}, {0x1125, 0x1125, 19}, {0x1122, 0x1122, 20},
    {0x1124, 0x1124, 20}, {0x1112, 0x1114, 21}, {0x1126, 0x1126, 22}, {0x1128, 0x1129, 22},
    {0x1115, 0x1115, 23}, {0x1127, 0x1127, 23}, {0x1130, 0x1130, 24}, {0x1140, 0x1140, 25},
    {0x2100, 0x2100, 26}, {0x2102, 0x2102, 27}, {0x2103, 0x2103, 28}, {0x1132, 0x1132, 29},
    {0x11A0, 0x11A0, 30}, {0x11A1, 0x11A1, 31}, {0x11A2, 0x11A2, 32}, {0x1133, 0x1133, 33},
    {0x11B0, 0x11B8, 34}, {0x11C0, 0x11C6, 35}, {0x11D0, 0x11D6, 36}, {0x11E0, 0x11E3, 37},
    {0x0110, 0x0110, 38}, {0x4211, 0x4211, 39}, {0x4213, 0x4213, 40}, {0x4214, 0x4214, 41},
    {0x4100, 0x4100, 42}, {0x4200, 0x4201, 42}, {0x4210, 0x4210, 42}, {0x4212, 0x4212, 42},
    {0x4F00, 0x4F00, 42}, {0xE100, 0xE100, 43}, {0x5000, 0x5000, 44}, {0x11F0, 0x11F0, 45},
    {0x11F1, 0x11F1, 46}, {0x1302, 0x1302, 47}, {0x1303, 0x1303, 48}, {0x11F2, 0x11F2, 49},
};

}  // namespace

// Raw 16 gives 8, printing; raw 20 is past the table and gives unknown, as do the zero entries 4
// to 15.
int32_t GetPrinterStatusEnum(uint64_t raw)
{
    return raw < std::size(kStatusTable) ? kStatusTable[raw] : PRINTER_STATUS_UNKNOWN;
}

int32_t GetPrinterStatusEnum_ZQ(uint64_t raw)
{
    // Only 2 to 18 pass. Raw 10 reads entry 8 and gives 10, copying.
    if (raw < 2 || raw - 2 >= std::size(kStatusTableZQ))
        return PRINTER_STATUS_UNKNOWN;
    return kStatusTableZQ[raw - 2];
}

// A linear search: 0x110A lies in 0x1109 to 0x110C and gives 10, while 0x1208 falls into a gap and
// gives unknown. The full 64-bit code is compared, so a large value is not cut down to a matching
// one.
int32_t GetErrorStatusEnum(uint64_t code)
{
    for (const CodeRange &range : kErrorCodes) {
        if (code >= range.first && code <= range.last)
            return range.kind;
    }
    return ERROR_STATUS_UNKNOWN;
}

// The argument has no effect: every toner type maps to 0.
int32_t GetTonerTypeEnum(uint64_t)
{
    return 0;
}
