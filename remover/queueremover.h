#ifndef REMOVER_QUEUEREMOVER_H
#define REMOVER_QUEUEREMOVER_H

#include "CommonDef.h"

#include <QList>
#include <QString>

// Lists the CUPS queues with `lpstat -v` and deletes this driver's USB and
// socket queues with `lpadmin -x`. Nothing is reported; callers exit with 0.

// One line of `lpstat -v` output as a queue record: true with the name, the
// connection type (1 USB, 2 socket), the port and the URI filled in; false
// for a line that names no USB or socket queue.
bool ParseLpstatLine(const QString &line, stPrinterInfo &info);

// The queues of `lpstat -v`, in output order; with `driverCheck` only those
// whose PPD file names a model of the model table (enType then holds it).
QList<stPrinterInfo> GetPrinterInfo(bool driverCheck);

// Removes every queue of this driver, one `lpadmin -x NAME` at a time.
void DeletePrinter();

// True when the folder exists or was created with its parents.
bool MakePathExist(const QString &path);

#endif
