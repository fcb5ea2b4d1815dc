#ifndef MONITOR_MONITORSCREEN_H
#define MONITOR_MONITORSCREEN_H

#include <QRect>

class QWidget;

// The desktop as the monitor's windows size themselves by: the virtual
// geometry that spans every screen.
QRect DesktopGeometry();

// Desktops wider than 1920 pixels scale the forms by width / 1920 (held in
// single precision, as the layouts were measured); 1 otherwise.
float DesktopScaleFactor();

// `length` times `factor` in single precision, truncated toward zero.
int ScaledLength(int length, float factor);

// Centres a top-level widget on the desktop (integer halves).
void CentreOnDesktop(QWidget *widget);

#endif
