#include "apputils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

std::pair<int, int> def_vexa_papers[3] = {{210, 297}, {176, 250}, {209, 297}};

namespace {

// The leading decimal number of the text, as C's atof would read it in the
// "C" locale, except that "nan", "inf" and hexadecimal numbers count as no
// number (0), and so does a value beyond the range of a double.
double leadingNumber(const std::string& text)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Only digits or a point may start the number; this turns away "inf",
    // "nan" and a second sign.
    if (p >= end || !((*p >= '0' && *p <= '9') || *p == '.'))
        return 0.0;
    double value = 0.0;
    // General format reads "0x1A" as 0 followed by text: no hexadecimal.
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

// A value cut to an integer, held to the int range first.
std::string wholeNumber(double value)
{
    const double clamped =
        std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    return std::to_string(int(clamped));
}

// printf's "%.0Nf" without the locale and within the 256-byte buffer of the
// stored text; a number too long for it gives the empty string.
std::string fixedDecimals(double value, int decimals)
{
    char buffer[256];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return std::string();
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string _mm_to_cm(const std::string& value)
{
    return fixedDecimals(leadingNumber(value) / 10.0, 2);
}

std::string _mm_to_inch(const std::string& value)
{
    return fixedDecimals(leadingNumber(value) * 0.0393701, 3);
}

std::string _cm_to_mm(const std::string& value)
{
    return wholeNumber(leadingNumber(value) * 10.0);
}

std::string _cm_to_inch(const std::string& value)
{
    return fixedDecimals(leadingNumber(value) * 0.3937008, 3);
}

std::string _inch_to_mm(const std::string& value)
{
    return wholeNumber(leadingNumber(value) * 25.4);
}

std::string _inch_to_cm(const std::string& value)
{
    return wholeNumber(leadingNumber(value) * 2.54);
}

std::string unit_convert(const std::string& value, vexa::vexa_paper_unit from, vexa::vexa_paper_unit to)
{
    using namespace vexa;
    if (from == to)
        return value;
    if (from == vexa_unit_mm && to == vexa_unit_cm)
        return _mm_to_cm(value);
    if (from == vexa_unit_mm && to == vexa_unit_inch)
        return _mm_to_inch(value);
    if (from == vexa_unit_cm && to == vexa_unit_mm)
        return _cm_to_mm(value);
    if (from == vexa_unit_cm && to == vexa_unit_inch)
        return _cm_to_inch(value);
    if (from == vexa_unit_inch && to == vexa_unit_mm)
        return _inch_to_mm(value);
    if (from == vexa_unit_inch && to == vexa_unit_cm)
        return _inch_to_cm(value);
    return std::string();
}
