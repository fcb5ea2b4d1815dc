/*
 * Registers the compiled-in resources and reads the style sheet from them; the reader registers
 * them itself first, so it needs no earlier call.
 */
#include "clientresources.h"

#include <QFile>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(scanner_app);
}

void InitScannerAppResources()
{
    initResources();
}

QString ScannerAppStyleSheet()
{
    InitScannerAppResources();
    QFile file(QStringLiteral(":/new/style/scanner-app.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}
