#ifndef CLIENTRESOURCES_H
#define CLIENTRESOURCES_H

// The scanner application's resources (pictures, style sheet) are compiled
// into the client library; a static library's resources must be registered
// by the program before use.

#include <QString>

// Registers the pictures and the style sheet; safe to call more than once.
void InitScannerAppResources();
// The application style sheet (":/new/style/scanner-app.qss").
QString ScannerAppStyleSheet();

#endif
