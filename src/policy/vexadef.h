#ifndef VEXA_VEXADEF_H
#define VEXA_VEXADEF_H

// The scan vocabulary shared by the engine and the scanner window. The
// enumerations are stored as plain integers in scanApp.conf, so their values
// are part of that file's format and must never be renumbered. They have a
// fixed underlying type because any integer can arrive from that file: a cast
// of an unknown value must stay a defined value that callers can refuse.

#include <cstdint>
#include <string>

namespace vexa {

// Output file format.
enum vexa_image_format : int {
    vexa_image_jpg = 0,
    vexa_image_png = 1,
    vexa_image_bmp = 2,
    vexa_image_tif = 3,  // multi-page: every page in one file
    vexa_image_pdf = 4,  // multi-page
    vexa_image_ofd = 5,  // multi-page
};

// Colour of output pages. Note: a scan job's `mode` numbers them the other way
// round (0 black and white, 1 gray, 2 colour).
enum vexa_color_format : int {
    vexa_color_color = 0,
    vexa_color_gray = 1,
    vexa_color_mono = 2,  // one bit per pixel
};

enum vexa_medium_type : int {
    vexa_medium_paper = 0,
    vexa_medium_idcard = 1,
};

// Unit in which the profile keeps the paper size.
enum vexa_paper_unit : int {
    vexa_unit_mm = 0,
    vexa_unit_cm = 1,
    vexa_unit_inch = 2,
};

// Built-in presets (see vexa::scanner::get_def_policy).
enum vexa_policy_type : int {
    vexa_policy_picture = 0,
    vexa_policy_document = 1,
};

// Scan sources are plain integers: 0 flatbed, 1 document feeder, 2 automatic.

inline constexpr int32_t paper_max_width = 216;       // millimetres
inline constexpr int32_t paper_max_height_fb = 297;   // millimetres, flatbed
inline constexpr int32_t paper_max_height_adf = 356;  // millimetres, document feeder

inline constexpr int32_t MEDIAN_MIN_VALUE = 1;
inline constexpr int32_t MEDIAN_MAX_VALUE = 50;
inline constexpr int32_t MEDIAN_DEFAULT_VALUE = 3;

inline constexpr int32_t DPI_MIN_VALUE = 75;
inline constexpr int32_t DPI_MAX_VALUE = 1200;
inline constexpr int32_t DPI_DEF_VALUE = 200;

// "CONTRACT" is the historical spelling of contrast, kept by the page operations too.
inline constexpr int32_t CONTRACT_MIN_VALUE = -100;
inline constexpr int32_t CONTRACT_MAX_VALUE = 100;
inline constexpr int32_t CONTRACT_DEF_VALUE = 0;

inline constexpr int32_t BRIGHTNESS_MIN_VALUE = -100;
inline constexpr int32_t BRIGHTNESS_MAX_VALUE = 100;
inline constexpr int32_t BRIGHTNESS_DEF_VALUE = 0;

// Gamma in tenths: 10 is 1.0, no change.
inline constexpr int32_t GAMMA_MIN_VALUE = 1;
inline constexpr int32_t GAMMA_MAX_VALUE = 50;
inline constexpr int32_t GAMMA_DEF_VALUE = 10;

inline constexpr int32_t QUALITY_MIN_VALUE = 0;
inline constexpr int32_t QUALITY_MAX_VALUE = 100;
inline constexpr int32_t QUALITY_DEF_VALUE = 70;

// Dots per metre for one dot per inch.
inline constexpr double METER_PER_INCH = 39.37;

// The OCR engine and its language data under the install root. Functions, not
// constants, because the install root is given by installroot.h alone.
std::string OCR_BIN();
std::string OCR_DATA();

int pixel_to_mm(int pixels, int dpi);
int mm_to_pixel(int mm, int dpi);
std::string bytes_to_string(uint64_t bytes);

}  // namespace vexa

#endif
