/*
 * Measures the whole desktop and derives from it the scale factor and the centred position that
 * the forms use. The factor grows with the virtual width, so two 1920-pixel screens side by side
 * give 2, just as one 3840-pixel screen does. Nothing is cached: each call asks Qt again, so the
 * application object must exist first.
 */
#include "MonitorScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
constexpr int kBaseDesktopWidth = 1920;
}

QRect DesktopGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the rectangle is empty; its width of 0 then leads
    // DesktopScaleFactor to 1.
    return screen ? screen->virtualGeometry() : QRect();
}

float DesktopScaleFactor()
{
    const int width = DesktopGeometry().width();
    if (width <= kBaseDesktopWidth)
        return 1.0f;
    // Divided in double and narrowed once: a width of 2560 gives about 1.3333, with which
    // ScaledLength turns 100 into 133.
    return static_cast<float>(width / static_cast<double>(kBaseDesktopWidth));
}

int ScaledLength(int length, float factor)
{
    return static_cast<int>(static_cast<float>(length) * factor);
}

void CentreOnDesktop(QWidget *widget)
{
    const QRect desktop = DesktopGeometry();
    // A 400 x 300 widget on a 1920 x 1080 desktop goes to (760, 390). The widget must already have
    // its final size.
    widget->move((desktop.width() - widget->width()) / 2, (desktop.height() - widget->height()) / 2);
}
