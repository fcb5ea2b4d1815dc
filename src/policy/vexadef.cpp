/*
 * Looks up the OCR paths through InstallRoot on each call, and converts lengths and byte counts in
 * integer arithmetic, so results are cut off, not rounded.
 */
#include "vexadef.h"

#include "installroot.h"

#include <cstdio>

namespace vexa {

std::string OCR_BIN()
{
    return InstallRoot::OcrEngineProgramStd();
}

std::string OCR_DATA()
{
    return InstallRoot::OcrDataDirStd();
}

// 254 / 10 stands for 25.4 mm per inch: 1654 pixels at 200 dpi give 420116 / 200 = 2100, then 210
// mm. The 64-bit product cannot overflow.
int pixel_to_mm(int pixels, int dpi)
{
    return dpi > 0 ? static_cast<int>(static_cast<int64_t>(pixels) * 254 / dpi / 10) : 0;
}

int mm_to_pixel(int mm, int dpi)
{
    return static_cast<int>(static_cast<int64_t>(mm) * dpi * 10 / 254);
}

// Below 1024 the plain count is shown; 1536 gives whole 1 and hundredths 512 * 100 / 1024 = 50, so
// "1.50KB". The unit stops at TB.
std::string bytes_to_string(uint64_t bytes)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    char text[64];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%dByte", static_cast<int>(bytes));
        return text;
    }
    int unit = 0;
    uint64_t scale = 1024;
    while (unit < 3 && bytes >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    const uint64_t whole = bytes / scale;
    const uint64_t hundredths = (bytes % scale) * 100 / scale;
    std::snprintf(text, sizeof text, "%d.%02d%s", static_cast<int>(whole), static_cast<int>(hundredths),
                  units[unit]);
    return text;
}

}  // namespace vexa
