#ifndef APPUTILS_H
#define APPUTILS_H

// Paper sizes the window offers and the conversion of a length between
// millimetres, centimetres and inches.

#include <string>
#include <utility>

#include "vexadef.h"

// Width and height in millimetres: row 0 A4, row 1 B5, row 2 the custom size
// (209 x 297 until the profile or the advanced page sets it). The row number
// is the profile's paper type. Only row 2 changes, on the GUI thread.
extern std::pair<int, int> def_vexa_papers[3];

// A length held as text (a decimal number, as the profile stores it) from one
// unit into another. The text's leading number is read ("0" when there is
// none); with the same unit on both sides the text comes back unchanged, and
// with a unit that is not millimetre, centimetre or inch the result is empty.
// Reading and writing never depend on the locale: a comma-decimal desktop
// still reads "8.27" and writes "21.00".
std::string unit_convert(const std::string& value, vexa::vexa_paper_unit from, vexa::vexa_paper_unit to);

std::string _mm_to_cm(const std::string& value);    // "%.02f"
std::string _mm_to_inch(const std::string& value);  // "%.03f"
std::string _cm_to_mm(const std::string& value);    // whole millimetres, cut
std::string _cm_to_inch(const std::string& value);  // "%.03f"
std::string _inch_to_mm(const std::string& value);  // whole millimetres, cut
std::string _inch_to_cm(const std::string& value);  // whole centimetres, cut

#endif
