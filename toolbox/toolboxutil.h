#ifndef TOOLBOX_TOOLBOXUTIL_H
#define TOOLBOX_TOOLBOXUTIL_H

#include <QSize>

// What the toolbox pages share beyond BaseForm.

// Requests and replies live in zero-filled areas of this size.
inline constexpr int kExchangeBufferSize = 1024;
// Command frames are built with room for this many bytes.
inline constexpr unsigned long kCmdCapacity = 512;

// Product ids of the ZQ family, the two rows of the model table.
inline bool IsZQFamilyPid(int pid)
{
    return pid == 0x30A1 || pid == 0x30A2;
}

// Height of a picture shown `width` pixels wide: width divided by the
// picture's width-to-height ratio, truncated. A picture without size gives
// `fallback`, so a missing resource never divides by zero.
inline int PictureHeightForWidth(const QSize &picture, int width, int fallback)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return fallback;
    const double ratio = double(picture.width()) / double(picture.height());
    return int(double(width) / ratio);
}

#endif
