// The PPD driver match over arbitrary PPD file content.
#include "fuzz_support.h"

#include "CommonDef.h"
#include "UtilPrinterList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    FuzzSupport::WriteFile(FuzzSupport::PpdDir() + "/Fuzz_Queue.ppd", reinterpret_cast<const char *>(data), size);

    QString model;
    if (CheckDriverMatch(QStringLiteral("Fuzz_Queue"), model)) {
        // A match hands back one of the table's names, in any letter case.
        bool known = false;
        for (const stModelInfo &row : c_stModelInfoList)
            known = known || model.compare(row.makeModel, Qt::CaseInsensitive) == 0;
        if (!known)
            std::abort();
    }
    return 0;
}
