#ifndef MONITOR_UTILSTATUSIDPARSER_H
#define MONITOR_UTILSTATUSIDPARSER_H

#include <cstdint>

// Printer states; each value is the row of the same number in
// c_strStatusLanguageText.
enum enPrinterStatus : int32_t {
    PRINTER_STATUS_UNKNOWN = 0,
    PRINTER_STATUS_VERSION_MISMATCH = 1,
    PRINTER_STATUS_OFFLINE = 2,
    PRINTER_STATUS_READY = 3,
    PRINTER_STATUS_INITIALIZE = 4,
    PRINTER_STATUS_BUSY = 5,
    PRINTER_STATUS_CANCELING_JOB = 6,
    PRINTER_STATUS_ERROR = 7,
    PRINTER_STATUS_PRINTING = 8,
    PRINTER_STATUS_SCANNING = 9,
    PRINTER_STATUS_COPYING = 10,
    PRINTER_STATUS_REPORTING = 11,
};
inline constexpr int kPrinterStatusCount = 12;

// Error and warning kinds (shared); each value is the row of the same number
// in c_strErrorDescText and c_strErrorSolutionText.
enum enErrorStatus : int32_t {
    ERROR_STATUS_UNKNOWN = 0,
    ERROR_STATUS_FIXER = 1,
    ERROR_STATUS_LASER_DAMAGE = 2,
    ERROR_STATUS_NO_SCANNER = 3,
    ERROR_STATUS_PRINTER_BREAKDOWN = 4,
    ERROR_STATUS_HIGH_TEMPERATURE = 5,
    ERROR_STATUS_FRONT_COVER_OPEN = 6,
    ERROR_STATUS_TONER_LOW = 11,
    ERROR_STATUS_PAPER_TRAY_EMPTY = 30,
    ERROR_STATUS_PRINTER_BREAKDOWN_SCAN = 42,
    ERROR_STATUS_NETSEC_ON = 49,
};
inline constexpr int kErrorStatusCount = 50;

// The raw numbers of a status record turned into the enumerations. Pure and
// reentrant: the status workers call them from their own threads.
int32_t GetPrinterStatusEnum(uint64_t raw);
int32_t GetPrinterStatusEnum_ZQ(uint64_t raw);
int32_t GetErrorStatusEnum(uint64_t code);
int32_t GetTonerTypeEnum(uint64_t value);

#endif
