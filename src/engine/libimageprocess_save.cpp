#include "libimageprocess.h"

// Placeholder bodies so the page list links; replaced by the export module.

namespace vexa {

bool Libimageprocess::save(QString)
{
    return false;
}

bool Libimageprocess::saveImages(QString, int, vexa_color_format)
{
    return false;
}

bool Libimageprocess::saveImagesToJPG(QString, int, vexa_color_format)
{
    return false;
}

bool Libimageprocess::saveImagesToPNG(QString, int, vexa_color_format)
{
    return false;
}

bool Libimageprocess::saveImagesToBMP(QString, int, vexa_color_format)
{
    return false;
}

bool Libimageprocess::saveImagesToSingleFile(QString, const char *, int, vexa_color_format)
{
    return false;
}

bool Libimageprocess::saveImagesToTIF(QString, int, vexa_color_format)
{
    return false;
}

bool Libimageprocess::saveImagesToPDF(QString, int, vexa_color_format)
{
    return false;
}

bool Libimageprocess::saveImagesToOFD(QString, int, vexa_color_format)
{
    return false;
}

}  // namespace vexa
